// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The window icon: "appicon.ico" in the working directory when there is a
// readable one there (a site may put its own beside the program), else the
// icon built into the program, so a start from the desktop menu or any
// folder has it too.
QIcon appWindowIcon();
