#include "app/appicon.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/reportexportoption.h"
#include "app/stylesheet.h"
#include "app/uitext.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (answerInfoOptions(argc, argv))
        return 0;
    if (refuseUsageErrors(argc, argv))
        return 2;
    preferOffscreenForExport(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvan仪器上位机-KV7300"));
    QApplication::setOrganizationName(QStringLiteral("Korvan仪器"));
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
