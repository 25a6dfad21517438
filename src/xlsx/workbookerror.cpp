#include "workbookerror.h"

namespace {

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
