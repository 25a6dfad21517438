#include "scriptedprompt.h"
#include "waitfor.h"
#include "widgetlookup.h"

#include "app/mainwindow.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/parampanel.h"
#include "pages/realtimepanel.h"
#include "pages/trendpanel.h"
#include "sim/simptyserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QString Program = QStringLiteral("kv7300");

QComboBox *combo(QWidget *w, const char *name)
{
    return w->findChild<QComboBox *>(QLatin1String(name));
}

QString linkText(QWidget *w)
{
    return w->findChild<QLabel *>(QStringLiteral("linkLabel"))->text();
}

template <typename Page>
QString pageInfo(QWidget *w)
{
    return w->findChild<Page *>()->template findChild<QLabel *>(QStringLiteral("infoBar"))->text();
}

QStringList logLines(QWidget *w)
{
    return w->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartDefaults();
    void outOfRangeSettingsIgnored();
    void connectWithoutPortWarns();
    void failedOpenSavesThePortTried();
    void firstRequestsAfterConnecting();
    void ratedValuesAtConnectAndFromParameterPage();
    void restartRestoresSettings();
    void portOptionListedWhileDeviceExists();
    void hangUpLeavesWindowDisconnectedAndResponsive();
    void logKeepsAtMost3000Lines();

private:
    MainWindow *makeWindow(const QStringList &extra = {});

    std::unique_ptr<SimPtyServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

void TestMainWindow::init()
{
    QSettings().clear();
    m_prompt.reset(new ScriptedPrompt);
    m_sim.reset(new SimPtyServer(11));
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
}

void TestMainWindow::cleanup()
{
    m_window.reset();
    m_sim.reset();
    m_prompt.reset();
}

MainWindow *TestMainWindow::makeWindow(const QStringList &extra)
{
    m_window.reset(new MainWindow(QStringList{ Program } + extra));
    return m_window.get();
}

void TestMainWindow::firstStartDefaults()
{
    MainWindow *w = makeWindow();
    QCOMPARE(w->size(), QSize(1360, 880));
    auto *nav = w->findChild<QListWidget *>("navList");
    QStringList entries;
    for (int i = 0; i < nav->count(); ++i)
        entries << nav->item(i)->text();
    QCOMPARE(entries, (QStringList{ "实时数据", "参数设置", "趋势图", "谐波分析", "波动试验", "突加/突卸", "整定试验", "通信日志" }));
    QCOMPARE(w->findChild<QStackedWidget *>()->count(), entries.size());
    QCOMPARE(nav->currentRow(), 0);
    QCOMPARE(w->findChild<QStackedWidget *>()->currentIndex(), 0);
    QCOMPARE(combo(w, "baudCombo")->currentData().toInt(), 19200);
    QCOMPARE(combo(w, "baudCombo")->count(), 4);

    // The port list is exactly the enumeration, or the one placeholder.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QComboBox *port = combo(w, "portCombo");
    if (ports.isEmpty()) {
        QCOMPARE(port->count(), 1);
        QCOMPARE(port->currentText(), QStringLiteral("未发现串口"));
        QCOMPARE(port->currentData().toString(), QString());
    } else {
        QCOMPARE(port->count(), ports.size());
        QCOMPARE(port->currentIndex(), 0);
        QCOMPARE(port->currentData().toString(), ports.first().portName());
    }
    QCOMPARE(linkText(w), QStringLiteral("未连接"));
    QVERIFY(buttonNamed<QPushButton>(w, QStringLiteral("连接")));
    QCOMPARE(pageInfo<RealtimePanel>(w), QStringLiteral("未连接"));
    QCOMPARE(combo(w, "langCombo")->currentIndex(), 0);
    QVERIFY(m_prompt->asked.isEmpty());
}

void TestMainWindow::outOfRangeSettingsIgnored()
{
    {
        QSettings s;
        s.setValue("ui/lastPage", 12);
        s.setValue("realtime/source", 5);
        s.setValue("param/lbmode", 7);
        s.setValue("dev/baud", 12345);
        s.setValue("dev/port", "/dev/kv7300-gone");
    }
    MainWindow *w = makeWindow();
    QCOMPARE(w->findChild<QListWidget *>("navList")->currentRow(), 0);
    QCOMPARE(w->findChild<QStackedWidget *>()->currentIndex(), 0);
    QCOMPARE(w->findChild<RealtimePanel *>()->findChild<QComboBox *>()->currentIndex(), 0);
    QCOMPARE(besideCaption<QLabel>(w->findChild<ParamPanel *>(), QStringLiteral("当前模式"))->text(),
             QStringLiteral("--"));
    QCOMPARE(combo(w, "baudCombo")->currentData().toInt(), 19200);
    // A saved port whose device is gone is not offered.
    QCOMPARE(combo(w, "portCombo")->findData(QStringLiteral("/dev/kv7300-gone")), -1);
}

void TestMainWindow::connectWithoutPortWarns()
{
    if (QSerialPortInfo::availablePorts().isEmpty()) {
        makeWindow({ QStringLiteral("--connect") });
    } else {
        // This machine lists ports; pick an item without a port by hand.
        QComboBox *port = combo(makeWindow(), "portCombo");
        port->addItem(QStringLiteral("(none)"), QString());
        port->setCurrentIndex(port->count() - 1);
        QTest::mouseClick(buttonNamed<QPushButton>(m_window.get(), QStringLiteral("连接")), Qt::LeftButton);
    }
    QCOMPARE(m_prompt->asked,
             QStringList{ QStringLiteral("warning|提示|没有可用串口, 请检查 USB 转串口连接后点“刷新”") });
    QVERIFY(!m_window->transport()->isOpen());
}

void TestMainWindow::failedOpenSavesThePortTried()
{
    const QString missing = QStringLiteral("/dev/kv7300-no-such-port");
    MainWindow *w = makeWindow({ QStringLiteral("--port"), missing, QStringLiteral("--connect") });
    QCOMPARE(m_prompt->asked,
             QStringList{ QStringLiteral("warning|连接失败|无法打开 %1, 请确认串口未被占用").arg(missing) });
    QVERIFY(!w->transport()->isOpen());
    QVERIFY(logLines(w).last().contains(QStringLiteral("打开 %1 失败: ").arg(missing)));
    QCOMPARE(QSettings().value("dev/port").toString(), missing);
    QCOMPARE(QSettings().value("dev/baud").toInt(), 19200);
}

void TestMainWindow::firstRequestsAfterConnecting()
{
    QList<quint8> onLine;
    connect(m_sim.get(), &SimPtyServer::frameReceived, this, [&](quint8 c, const QByteArray &) { onLine << c; });
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("--connect") });
    QVERIFY(w->transport()->isOpen());
    QVERIFY(waitFor([&] { return onLine.size() >= 4; }));
    // Data block, rated values, then the parameter page's two reads.
    QCOMPARE(onLine.mid(0, 4), (QList<quint8>{ 0x9A, 0x4A, 0x4A, 0x44 }));

    const QStringList lines = logLines(w);
    const int connected = lines.indexOf(QRegularExpression(".*  已连接 .* @ 19200 8N1"));
    const int firstTx = lines.indexOf(QRegularExpression(".*  TX> 55 01 9A F0"));
    QVERIFY(connected > 0);
    QVERIFY(firstTx >= 0 && firstTx < connected);
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  TX> ").match(lines.at(firstTx)).hasMatch());
    QVERIFY(waitFor([&] { return pageInfo<ParamPanel>(w) == QStringLiteral("参数读取完成"); }));
    QVERIFY(pageInfo<RealtimePanel>(w).startsWith(QStringLiteral("数据源 9AH · 69 项 · 更新于 ")));
    QCOMPARE(linkText(w), QStringLiteral("已连接  %1 @ 19200").arg(w->transport()->portName()));
    QVERIFY(!combo(w, "portCombo")->isEnabled());
    QVERIFY(buttonNamed<QPushButton>(w, QStringLiteral("断开")));
}

void TestMainWindow::ratedValuesAtConnectAndFromParameterPage()
{
    // The meter's rated values: 400 V / 60 Hz.
    for (auto cmd : { std::make_pair(quint8(0x5A), 400.0f), std::make_pair(quint8(0x5B), 60.0f) })
        m_sim->meter().feed(buildFrame(1, cmd.first, floatPayload(cmd.second)));
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
    QSignalSpy rated(w, &MainWindow::ratedValuesChanged);
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("连接")), Qt::LeftButton);
    // Once from the window's own read, once from the parameter page's.
    QVERIFY(waitFor([&] { return rated.count() == 2; }));
    for (const QList<QVariant> &args : rated) {
        QCOMPARE(args.at(0).toDouble(), 400.0);
        QCOMPARE(args.at(1).toDouble(), 60.0);
    }
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("读取全部参数")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return rated.count() == 3; }));
}

void TestMainWindow::restartRestoresSettings()
{
    {
        MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
        combo(w, "baudCombo")->setCurrentIndex(combo(w, "baudCombo")->findData(57600));
        QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("连接")), Qt::LeftButton);
        QVERIFY(w->transport()->isOpen());
        auto *nav = w->findChild<QListWidget *>("navList");
        nav->setCurrentRow(1);
        QCOMPARE(QSettings().value("ui/lastPage").toInt(), 1);
        auto *realtime = w->findChild<RealtimePanel *>();
        realtime->findChild<QComboBox *>()->setCurrentIndex(2);
        realtime->findChild<QSpinBox *>()->setValue(1200);
        fieldAfterCaption<QSpinBox>(w->findChild<TrendPanel *>(), QStringLiteral("采集周期"))->setValue(800);
        w->close();
        QVERIFY(!w->transport()->isOpen());
    }
    m_window.reset();

    MainWindow *w = makeWindow();
    QCOMPARE(combo(w, "portCombo")->currentData().toString(), m_sim->devicePath());
    QCOMPARE(combo(w, "baudCombo")->currentData().toInt(), 57600);
    QCOMPARE(w->findChild<QListWidget *>("navList")->currentRow(), 1);
    QCOMPARE(w->findChild<QStackedWidget *>()->currentIndex(), 1);
    auto *realtime = w->findChild<RealtimePanel *>();
    QCOMPARE(realtime->findChild<QComboBox *>()->currentIndex(), 2);
    QCOMPARE(realtime->findChild<QSpinBox *>()->value(), 1200);
    QCOMPARE(fieldAfterCaption<QSpinBox>(w->findChild<TrendPanel *>(), QStringLiteral("采集周期"))->value(), 800);
    QVERIFY(!w->transport()->isOpen());
}

void TestMainWindow::portOptionListedWhileDeviceExists()
{
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
    QComboBox *port = combo(w, "portCombo");
    QCOMPARE(port->currentData().toString(), m_sim->devicePath());
    QCOMPARE(port->findText(QStringLiteral("未发现串口")), -1);
    QVERIFY(!w->transport()->isOpen());

    QPushButton *refresh = buttonNamed<QPushButton>(w, QStringLiteral("刷新"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(port->currentData().toString(), m_sim->devicePath());

    // Once the device is gone, a refresh drops it.
    m_sim->hangUp();
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(port->findData(m_sim->devicePath()), -1);
}

void TestMainWindow::hangUpLeavesWindowDisconnectedAndResponsive()
{
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("--connect") });
    QVERIFY(waitFor([&] { return pageInfo<ParamPanel>(w) == QStringLiteral("参数读取完成"); }));
    auto *realtime = w->findChild<RealtimePanel *>();
    realtime->findChild<QCheckBox *>()->setChecked(true); // auto refresh keeps requests going

    m_sim->hangUp();
    QVERIFY(waitFor([&] { return !w->transport()->isOpen(); }));
    QCOMPARE(linkText(w), QStringLiteral("未连接"));
    QCOMPARE(pageInfo<RealtimePanel>(w), QStringLiteral("未连接"));
    QCOMPARE(pageInfo<ParamPanel>(w), QStringLiteral("未连接"));
    QVERIFY(buttonNamed<QPushButton>(w, QStringLiteral("连接")));
    QVERIFY(combo(w, "portCombo")->isEnabled());
    const QStringList lines = logLines(w);
    QCOMPARE(lines.filter(QStringLiteral("串口错误: ")).size(), 1);
    QVERIFY(lines.last().endsWith(QStringLiteral("  已断开")));
    QVERIFY(m_prompt->asked.isEmpty()); // said once, on the status lines, not in boxes

    // Still responsive: timers fire and the buttons work.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    QVERIFY(waitFor([&] { return fired; }, 2000));
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("刷新")), Qt::LeftButton);
    QCOMPARE(logLines(w).size(), lines.size());
}

void TestMainWindow::logKeepsAtMost3000Lines()
{
    MainWindow *w = makeWindow();
    for (int i = 0; i < 3100; ++i)
        emit w->transport()->logMessage(QStringLiteral("line %1").arg(i));
    const QStringList lines = logLines(w);
    QCOMPARE(lines.size(), 3000);
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  line 100$").match(lines.first()).hasMatch());
    QVERIFY(lines.last().endsWith(QStringLiteral("  line 3099")));

    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("清空日志")), Qt::LeftButton);
    QCOMPARE(w->findChild<QPlainTextEdit *>("logView")->toPlainText(), QString());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
