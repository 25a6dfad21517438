// SPDX-License-Identifier: GPL-3.0-or-later
#include "workbookerror.h"

#include <QFile>

namespace {

// Holds one failure reason per thread, so writers on different threads cannot overwrite each
// other's.
thread_local QString lastError;

} // namespace

QString lastWorkbookError()
{
    return lastError;
}

void setLastWorkbookError(const QString &reason)
{
    lastError = reason;
}

void setLastWorkbookError(const QFileDevice &file, int code)
{
    // Text matching an untouched QFile's says nothing specific, so code decides; code 0 keeps the
    // earlier reason.
    if (file.error() != QFileDevice::NoError && file.errorString() != QFile().errorString())
        setLastWorkbookError(file.errorString());
    else if (code != 0)
        setLastWorkbookError(qt_error_string(code));
}
