// SPDX-License-Identifier: GPL-3.0-or-later
#include "appicon.h"

#include <QFileInfo>

// The icons live in the core library's resources, which a static library
// only registers when asked.
static void registerIcons()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(appicon);
        return true;
    }();
    Q_UNUSED(done)
}

QIcon appWindowIcon()
{
    const QFileInfo local(QStringLiteral("appicon.ico"));
    if (local.isFile()) {
        const QIcon icon(local.absoluteFilePath());
        if (!icon.availableSizes().isEmpty())
            return icon;
    }
    registerIcons();
    QIcon icon;
    for (const int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/kv7300-%1.png").arg(size), QSize(size, size));
    return icon;
}
