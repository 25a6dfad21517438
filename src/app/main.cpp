// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appicon.h"
#include "app/archivecommand.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/reportexportoption.h"
#include "app/stylesheet.h"
#include "text/uitext.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Every QSettings object of the program is keyed by these two names.
void setProgramNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Korvan仪器上位机-KV7300"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan仪器"));
}

} // namespace

int main(int argc, char *argv[])
{
    if (answerInfoOptions(argc, argv))
        return 0;
    if (refuseUsageErrors(argc, argv))
        return 2;
    if (wantsArchiveCommand(argc, argv)) {
        // No window and no display: the archive only.
        QCoreApplication app(argc, argv);
        setProgramNames();
        loadLanguage();
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runArchiveCommand(QCoreApplication::arguments(), out, err);
    }
    preferOffscreenForExport(argc, argv);
    QApplication app(argc, argv);
    setProgramNames();
    // Ties the windows to the desktop entry, for the icon on Wayland docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("kv7300"));
    QApplication::setWindowIcon(appWindowIcon());
    warnAboutArguments(QApplication::arguments());
    app.setStyleSheet(appStyleSheet());
    // Before any widget: texts are translated when widgets are built.
    loadLanguage();
    loadQtTranslation();

    MainWindow window(QApplication::arguments());
    window.show();
    return app.exec();
}
