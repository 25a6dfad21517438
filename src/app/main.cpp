#include <QApplication>
#include <QMainWindow>

#include "app/uitext.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvan仪器上位机-KV7300"));
    QApplication::setOrganizationName(QStringLiteral("Korvan仪器"));
    loadLanguage();

    QMainWindow window;
    window.setWindowTitle(uiText("Korvan KV7300 电参数测试仪 上位机"));
    window.resize(1360, 880);
    window.show();
    return app.exec();
}
