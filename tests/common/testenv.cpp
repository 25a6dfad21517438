// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Every test process keeps its settings in a private temporary directory,
// so no test ever reads or writes the user's real settings store.
static void isolateSettings()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    // Test-mode data locations lie below HOME: a private one keeps every
    // process's data folder (the trend journals) its own too.
    qputenv("HOME", dir.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan仪器-test"));
    QCoreApplication::setApplicationName(QStringLiteral("kv7300-test"));
}
Q_COREAPP_STARTUP_FUNCTION(isolateSettings)
