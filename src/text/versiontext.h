// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// "kv7300 <version>": how the program names itself in --version, the
// archive's entries and whatever else records which build wrote something.
QString versionText();
