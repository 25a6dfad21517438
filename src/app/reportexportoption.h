// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// "--export-report PATH": the report workbook is written to PATH and the
// program quits by itself. The path that follows the first
// "--export-report"; empty when the option is absent or the last argument.
QString reportExportPath(const QStringList &arguments);

// Called first in main, before the application object exists: a report
// export where no display can be reached (a build server, a shell over
// SSH) runs on Qt's offscreen platform instead of failing to start. A
// platform chosen explicitly (QT_QPA_PLATFORM, -platform) is kept.
void preferOffscreenForExport(int argc, char **argv);

// Whether a window system looks reachable from the environment.
bool displayAvailable();
