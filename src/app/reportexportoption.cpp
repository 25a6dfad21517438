// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportexportoption.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

// Settles, before the application object exists, where a command-line export writes its report and
// whether Qt must run without a screen. QT_QPA_PLATFORM is changed only if a path was given, no
// platform was chosen and no display was found.
QString reportExportPath(const QStringList &arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--export-report"));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

bool displayAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        // An absolute value is the socket itself; a name such as "wayland-0" is looked up in
        // XDG_RUNTIME_DIR.
        const QString socket = wayland.startsWith('/')
            ? QString::fromLocal8Bit(wayland)
            : QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR") + '/' + wayland);
        if (QFileInfo::exists(socket))
            return true;
    }
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    if (display.isEmpty())
        return false;
    // A local X display (":1", ":1.0", "unix:1") has its socket in
    // /tmp/.X11-unix; a left-over DISPLAY without a server is no display.
    // A remote one (SSH forwarding, "localhost:10.0") is taken on trust.
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    const QString host = display.left(colon);
    if (colon < 0 || !(host.isEmpty() || host == QLatin1String("unix")))
        return true;
    // Drops the screen number: ":1.0" gives "1" and so the socket X1.
    const QString number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0);
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
#else
    return true;
#endif
}

void preferOffscreenForExport(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (reportExportPath(arguments).isEmpty())
        return;
    // A platform chosen by the user wins over the detection.
    if (!qgetenv("QT_QPA_PLATFORM").isEmpty() || arguments.contains(QStringLiteral("-platform")))
        return;
    // Takes effect only if set before QApplication is constructed.
    if (!displayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
