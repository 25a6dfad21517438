#pragma once

#include <QString>

// Why the last workbook this thread set out to write could not be written,
// in the system's words (the file's errorString() at the moment it failed,
// such as "No space left on device"); empty when it did not fail for a
// reason the system gave. Every workbook writer returns only whether it
// wrote the file; the export flow asks here for the reason to show.
QString lastWorkbookError();
void setLastWorkbookError(const QString &reason);
