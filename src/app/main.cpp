#include "app/mainwindow.h"
#include "app/reportexportoption.h"
#include "app/stylesheet.h"
#include "app/uitext.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    preferOffscreenForExport(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvan仪器上位机-KV7300"));
    QApplication::setOrganizationName(QStringLiteral("Korvan仪器"));
    // Looked up in the working directory; without it the window has no icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral("appicon.ico")));
    app.setStyleSheet(appStyleSheet());
    // Before any widget: texts are translated when widgets are built.
    loadLanguage();

    MainWindow window(QApplication::arguments());
    window.show();
    return app.exec();
}
