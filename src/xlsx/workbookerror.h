// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why the last workbook this thread set out to write could not be written,
// in the system's words (the file's errorString() at the moment it failed,
// such as "No space left on device"); empty when it did not fail for a
// reason the system gave. Every workbook writer returns only whether it
// wrote the file; the export flow asks here for the reason to show.
QString lastWorkbookError();
void setLastWorkbookError(const QString &reason);

class QFileDevice;
// Keeps the reason a write to `file` failed: Qt's own text where it says
// something, else the system's error number `code` (errno as the failing
// step left it: Qt reports a write that stops short, at a full disk or a
// file size limit, without a reason).
void setLastWorkbookError(const QFileDevice &file, int code);
