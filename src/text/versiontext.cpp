// SPDX-License-Identifier: GPL-3.0-or-later
#include "versiontext.h"

#ifndef KV_VERSION
#error "KV_VERSION (the project version) must be defined by the build"
#endif

// Joins the name and KV_VERSION, which must be a string literal, at compile time.
QString versionText()
{
    return QStringLiteral("kv7300 " KV_VERSION);
}
