// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Display names of the codes the meter and its commands use. Record mode
// and reference phase accept either the index (0..) or the command code.
QString wiringModeName(quint8 code);
QString recordModeName(quint8 code);
QString refPhaseName(quint8 code);

// The wiring code each wiring command (0x35..0x38) switches the meter to.
quint8 wiringCodeForCommand(quint8 command);
