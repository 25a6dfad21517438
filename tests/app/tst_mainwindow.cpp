// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedprompt.h"
#include "waitfor.h"
#include "widgetlookup.h"

#include "app/mainwindow.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/calibpanel.h"
#include "pages/flickerpanel.h"
#include "pages/parampanel.h"
#include "pages/realtimepanel.h"
#include "pages/recordpanel.h"
#include "pages/steppanel.h"
#include "pages/trendpanel.h"
#include "sim/simptyserver.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Checks the main window as a user would meet it: its defaults, saved settings, serial connection,
// page order, rated values and communication log. Each test starts with cleared settings, a prompt
// that records message boxes and a fresh simulated meter on a terminal of its own. It then builds
// the window with command line options, clicks buttons or changes fields, and reads the outcome
// back from labels, the log view, QSettings or the frames the meter received. Replies arrive
// through the event loop, so whatever depends on one is waited for, while effects of a click or of
// construction are compared at once.
const QString Program = QStringLiteral("kv7300");

// Looks a combo box up by object name at any depth below w; the result is null when there is none,
// and callers use it unchecked.
QComboBox *combo(QWidget *w, const char *name)
{
    return w->findChild<QComboBox *>(QLatin1String(name));
}

QString linkText(QWidget *w)
{
    return w->findChild<QLabel *>(QStringLiteral("linkLabel"))->text();
}

// The search starts at the page and not at the window, because more than one page has a label
// named infoBar. The template keyword is needed since Page is a dependent type.
template <typename Page>
QString pageInfo(QWidget *w)
{
    return w->findChild<Page *>()->template findChild<QLabel *>(QStringLiteral("infoBar"))->text();
}

// The status line of a test page.
template <typename Page>
QString testStatus(QWidget *w)
{
    return w->findChild<Page *>()->template findChild<QLabel *>(QStringLiteral("testStatus"))->text();
}

// The value label of a test page's card.
QString cardValue(QWidget *page, const QString &name)
{
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == name && label->objectName() != QLatin1String("metricValue"))
            return label->parentWidget()->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
    }
    return QStringLiteral("(no card)");
}

// Builds a meter reply holding one zero byte and then the four values in parameter order. They are
// narrowed to float here, which is why expected results further down are computed from 60.3f and
// 59.7f.
QByteArray extremesData(double umax, double umin, double fmax, double fmin)
{
    QByteArray data(1, '\0');
    for (double v : { umax, umin, fmax, fmin })
        data += floatPayload(float(v));
    return data;
}

// Oldest line first. An empty view still yields one entry, the empty string.
QStringList logLines(QWidget *w)
{
    return w->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

// QtTest runs the private slots as tests, with init() before and cleanup() after each one. The
// three members are the state the tests share, and they are rebuilt every time, so no test depends
// on another having run.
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
    void testPagesInPlace();
    void ratedValuesReachTestPages();
    void restartRestoresSettings();
    void portOptionListedWhileDeviceExists();
    void hangUpStartsReconnectingAndStaysResponsive();
    void logKeepsAtMost3000Lines();

private:
    MainWindow *makeWindow(const QStringList &extra = {});

    std::unique_ptr<SimPtyServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

void TestMainWindow::init()
{
    // Must come before any window is built, since the window reads its settings during
    // construction.
    QSettings().clear();
    // In place before the window, because --connect can raise a message box while the constructor
    // is still running.
    m_prompt.reset(new ScriptedPrompt);
    m_sim.reset(new SimPtyServer(11));
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
}

// The window goes first, so it does not outlive the terminal it may have open or the prompt that
// answers its boxes. Left to the members' own destruction order, the prompt would go before the
// window.
void TestMainWindow::cleanup()
{
    m_window.reset();
    m_sim.reset();
    m_prompt.reset();
}

// The window stays owned by m_window; the pointer is valid until the next call or reset. The new
// window is constructed before reset() deletes the old one, so a test that needs the old one gone
// beforehand has to reset m_window itself.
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
    // The order matters beyond the texts: the row number is also the index of the page in the
    // stack and the value stored as ui/lastPage.
    QCOMPARE(entries, (QStringList{ "实时数据", "参数设置", "趋势图", "谐波分析", "波动试验", "突加/突卸", "整定试验", "录波试验", "测试报告", "通信日志" }));
    QCOMPARE(w->findChild<QStackedWidget *>()->count(), entries.size());
    QCOMPARE(nav->currentRow(), 0);
    QCOMPARE(w->findChild<QStackedWidget *>()->currentIndex(), 0);
    QCOMPARE(combo(w, "baudCombo")->currentData().toInt(), 19200);
    QCOMPARE(combo(w, "baudCombo")->count(), 4);

    // The port list is exactly the enumeration, or the one placeholder.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // The test enumerates the ports itself and compares, so it works on machines with and without
    // serial ports, as long as none is plugged in between the two enumerations.
    QComboBox *port = combo(w, "portCombo");
    if (ports.isEmpty()) {
        QCOMPARE(port->count(), 1);
        QCOMPARE(port->currentText(), QStringLiteral("未发现串口"));
        // The placeholder carries no port name as its data; an item without one is what connecting
        // refuses with a warning.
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
    // A first start must not greet the user with a message box.
    QVERIFY(m_prompt->asked.isEmpty());
}

// Each stored value is one the window cannot honour, and each must fall back to its default
// without disturbing the others.
void TestMainWindow::outOfRangeSettingsIgnored()
{
    {
        QSettings s;
        // Ten pages give rows 0 to 9, so 12 points past the end and row 0 is expected instead.
        s.setValue("ui/lastPage", 12);
        s.setValue("realtime/source", 5);
        s.setValue("param/lbmode", 7);
        // Not one of the rates in the list, so the selection has to stay at 19200.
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

// Reaches the same refusal in two ways, depending on the machine: through --connect when no port
// exists, or through the button with an empty item chosen when some do.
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
    // Recorded boxes read kind|title|text. Comparing the whole list also proves that there was
    // exactly one box.
    QCOMPARE(m_prompt->asked,
             QStringList{ QStringLiteral("warning|提示|没有可用串口, 请检查 USB 转串口连接后点“刷新”") });
    QVERIFY(!m_window->transport()->isOpen());
}

// The attempt is made inside the constructor, so box, log and settings can be checked straight
// away. Port and baud rate are stored although the open failed.
void TestMainWindow::failedOpenSavesThePortTried()
{
    const QString missing = QStringLiteral("/dev/kv7300-no-such-port");
    MainWindow *w = makeWindow({ QStringLiteral("--port"), missing, QStringLiteral("--connect") });
    QCOMPARE(m_prompt->asked,
             QStringList{ QStringLiteral("warning|连接失败|无法打开 %1: 串口不存在").arg(missing) });
    QVERIFY(!w->transport()->isOpen());
    QVERIFY(logLines(w).last().contains(QStringLiteral("打开 %1 失败: ").arg(missing)));
    QCOMPARE(QSettings().value("dev/port").toString(), missing);
    QCOMPARE(QSettings().value("dev/baud").toInt(), 19200);
}

void TestMainWindow::firstRequestsAfterConnecting()
{
    QList<quint8> onLine;
    // Connected before the window exists, since --connect starts the first requests during
    // construction and a later connection could miss them.
    connect(m_sim.get(), &SimPtyServer::frameReceived, this, [&](quint8 c, const QByteArray &) { onLine << c; });
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("--connect") });
    QVERIFY(w->transport()->isOpen());
    // At least four, not exactly four: more requests may follow, and only the first four are
    // compared.
    QVERIFY(waitFor([&] { return onLine.size() >= 4; }));
    // Data block, rated values, then the parameter page's two reads.
    QCOMPARE(onLine.mid(0, 4), (QList<quint8>{ 0x9A, 0x4A, 0x4A, 0x44 }));

    const QStringList lines = logLines(w);
    // indexOf() with a regular expression has to match the whole line, hence the leading .* for
    // the time stamp.
    const int connected = lines.indexOf(QRegularExpression(".*  已连接 .* @ 19200 8N1"));
    const int firstTx = lines.indexOf(QRegularExpression(".*  TX> 55 01 9A F0"));
    QVERIFY(connected > 0);
    // The log grows downwards, so the smaller index is the earlier line: the first request is
    // logged before the line that reports the connection.
    QVERIFY(firstTx >= 0 && firstTx < connected);
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  TX> ").match(lines.at(firstTx)).hasMatch());
    // The parameter page reads last, so its completion also means that the data block requested
    // first has been dealt with and the realtime page can be checked without another wait.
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
    // No --connect here: the spy has to be attached before the click opens the link, so that
    // neither signal is missed.
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
    QSignalSpy rated(w, &MainWindow::ratedValuesChanged);
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("连接")), Qt::LeftButton);
    // Once from the window's own read, once from the parameter page's.
    QVERIFY(waitFor([&] { return rated.count() == 2; }));
    // Both reads must report the values fed to the meter, and not one of them a default.
    for (const QList<QVariant> &args : rated) {
        QCOMPARE(args.at(0).toDouble(), 400.0);
        QCOMPARE(args.at(1).toDouble(), 60.0);
    }
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("读取全部参数")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return rated.count() == 3; }));
}

void TestMainWindow::testPagesInPlace()
{
    // The last row there is, the log, is a page to come back to.
    const int lastRow = makeWindow()->findChild<QStackedWidget *>()->count() - 1;
    // The first window only served to count the pages. It is destroyed before the setting is
    // written, so it cannot store its own page over the value under test.
    m_window.reset();
    QSettings().setValue("ui/lastPage", lastRow);
    MainWindow *w = makeWindow();
    auto *stack = w->findChild<QStackedWidget *>();
    auto *nav = w->findChild<QListWidget *>("navList");
    QCOMPARE(stack->widget(4), w->findChild<FlickerPanel *>());
    QCOMPARE(stack->widget(5), w->findChild<StepPanel *>());
    QCOMPARE(stack->widget(6), w->findChild<CalibPanel *>());
    QCOMPARE(stack->widget(7), w->findChild<RecordPanel *>());
    QCOMPARE(nav->item(7)->text(), QStringLiteral("录波试验"));
    QCOMPARE(stack->widget(lastRow), w->findChild<QPlainTextEdit *>("logView")->parentWidget());
    QCOMPARE(nav->currentRow(), lastRow);
    QCOMPARE(stack->currentIndex(), lastRow);
    // The page is stored on every change of row, not just when the window closes.
    for (int row : { 4, 5, 6, 7 }) {
        nav->setCurrentRow(row);
        QCOMPARE(stack->currentIndex(), row);
        QCOMPARE(QSettings().value("ui/lastPage").toInt(), row);
    }
    QCOMPARE(testStatus<FlickerPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<StepPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<CalibPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<RecordPanel>(w), QStringLiteral("未连接"));
    QPushButton *readRecord = buttonNamed<QPushButton>(w->findChild<RecordPanel *>(), QStringLiteral("读取录波数据"));
    QVERIFY(!readRecord->isEnabled());

    // Every page is on the window's transport and told of the link.
    w->findChild<QComboBox *>("portCombo")->addItem(m_sim->devicePath(), m_sim->devicePath());
    w->findChild<QComboBox *>("portCombo")->setCurrentIndex(w->findChild<QComboBox *>("portCombo")->count() - 1);
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("连接")), Qt::LeftButton);
    QVERIFY(w->transport()->isOpen());
    QCOMPARE(testStatus<FlickerPanel>(w), QStringLiteral("已连接, 可以启动波动试验"));
    QCOMPARE(testStatus<StepPanel>(w), QStringLiteral("已连接, 可以启动突加 / 突卸试验"));
    QCOMPARE(testStatus<CalibPanel>(w), QStringLiteral("已连接, 可以启动整定试验"));
    QCOMPARE(testStatus<RecordPanel>(w), QStringLiteral("已连接, 可以启动/读取录波"));
    QVERIFY(readRecord->isEnabled());
    // Waits for the reads made at connecting to finish. Only then does recording begin, so that
    // onLine holds nothing but the requests of the four clicks below.
    QVERIFY(waitFor([&] { return pageInfo<ParamPanel>(w) == QStringLiteral("参数读取完成"); }));
    QList<quint8> onLine;
    connect(m_sim.get(), &SimPtyServer::frameReceived, this, [&](quint8 c, const QByteArray &) { onLine << c; });
    for (auto page : std::initializer_list<std::pair<QWidget *, const char *>> {
             { w->findChild<FlickerPanel *>(), "召测波动数据" },
             { w->findChild<StepPanel *>(), "读取曲线" },
             { w->findChild<CalibPanel *>(), "读取整定汇总" },
             { w->findChild<RecordPanel *>(), "读取录波数据" } })
        QTest::mouseClick(buttonNamed<QPushButton>(page.first, QString::fromUtf8(page.second)), Qt::LeftButton);
    // A longer limit than the default, because the record alone has 30000 points.
    QVERIFY(waitFor([&] { return w->transport()->pendingCount() == 0; }, 20000));
    // Requests queue up in click order. 7A appears twice, once for the load step page's curve and
    // once for the record page.
    QCOMPARE(onLine, (QList<quint8> { 0x61, 0x7A, 0x74, 0x7A }));
    QVERIFY(testStatus<RecordPanel>(w).startsWith(QStringLiteral("录波读取完成: 30000 点")));

    // The pages are told of the disconnection within the click, so the texts are compared without
    // waiting.
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("断开")), Qt::LeftButton);
    QCOMPARE(testStatus<FlickerPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<StepPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<CalibPanel>(w), QStringLiteral("未连接"));
    QCOMPARE(testStatus<RecordPanel>(w), QStringLiteral("未连接"));
    QVERIFY(!readRecord->isEnabled());
}

// The rated values of the connect-time read and of every parameter read
// reach the modulation, setting and load step pages, which then show
// their held results against them without a new read.
void TestMainWindow::ratedValuesReachTestPages()
{
    for (auto cmd : { std::make_pair(quint8(0x5A), 400.0f), std::make_pair(quint8(0x5B), 60.0f) })
        m_sim->meter().feed(buildFrame(1, cmd.first, floatPayload(cmd.second)));
    // These replies are fixed so that the results come out in round numbers: 420 and 380 lie 5 %
    // either side of 400 V, 63 and 57 lie 5 % either side of 60 Hz.
    m_sim->meter().setReplyData(0x61, extremesData(401, 399, 60.3, 59.7));
    m_sim->meter().setReplyData(0x74, extremesData(420, 380, 63, 57));
    MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
    QSignalSpy rated(w, &MainWindow::ratedValuesChanged);
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("连接")), Qt::LeftButton);
    // The pages must hold 400 V and 60 Hz before their results are read; otherwise the first
    // comparisons would be made against other rated values.
    QVERIFY(waitFor([&] { return rated.count() == 2; }));

    auto *flicker = w->findChild<FlickerPanel *>();
    auto *step = w->findChild<StepPanel *>();
    auto *calib = w->findChild<CalibPanel *>();
    QTest::mouseClick(buttonNamed<QPushButton>(flicker, QStringLiteral("召测波动数据")), Qt::LeftButton);
    QTest::mouseClick(buttonNamed<QPushButton>(calib, QStringLiteral("读取整定汇总")), Qt::LeftButton);
    QTest::mouseClick(buttonNamed<QPushButton>(step, QStringLiteral("启动试验")), Qt::LeftButton);
    QTest::mouseClick(buttonNamed<QPushButton>(step, QStringLiteral("读取曲线")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return w->transport()->pendingCount() == 0; }));
    // About 0.6 Hz of 60 Hz gives 1.000; the same held reading against 50 Hz gives 1.200 further
    // down.
    QCOMPARE(cardValue(flicker, QStringLiteral("稳态频率带 βf")), QString::number((60.3f - 59.7f) / 60.0 * 100, 'f', 3));
    QCOMPARE(cardValue(calib, QStringLiteral("电压整定范围 上升/下降")), QStringLiteral("+5.00 / -5.00"));
    QCOMPARE(cardValue(calib, QStringLiteral("频率整定范围 上升/下降")), QStringLiteral("+5.00 / -5.00"));
    // The step curve comes from the simulation and not from a fixed reply, so the expected
    // deviation is computed from the result the page holds.
    const float umin = step->result().TJ_Umin;
    // After a read the deviation stands below the first status line. The first section() drops
    // that line, the second keeps the text up to the four spaces that separate the entries.
    QCOMPARE(testStatus<StepPanel>(w).section(QLatin1Char('\n'), 1).section(QStringLiteral("    "), 0, 0),
             QStringLiteral("突加 瞬态偏差:  电压 %1%").arg(QString::number((umin - 400.0) / 400 * 100, 'f', 2)));

    // A parameter read on the parameter page after the meter's rated
    // values changed.
    for (auto cmd : { std::make_pair(quint8(0x5A), 380.0f), std::make_pair(quint8(0x5B), 50.0f) })
        m_sim->meter().feed(buildFrame(1, cmd.first, floatPayload(cmd.second)));
    // Only the parameters are read again. Whatever changes on the test pages from here on comes
    // from results they already hold.
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("读取全部参数")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return rated.count() == 3; }));
    QCOMPARE(cardValue(flicker, QStringLiteral("稳态频率带 βf")), QString::number((60.3f - 59.7f) / 50.0 * 100, 'f', 3));
    // Against 380 V the highest voltage of 420 is 40 / 380 = 10.53 % above, and the lowest of 380
    // is level with the rated value, which gives 0.00 after the fixed minus sign.
    QCOMPARE(cardValue(calib, QStringLiteral("电压整定范围 上升/下降")),
             QStringLiteral("+%1 / -0.00").arg(QString::number((420 - 380.0) / 380 * 100, 'f', 2)));
    // Against 50 Hz the rise is 13 / 50 = 26 %. The lowest frequency, 57, is also above the rated
    // value, so the drop (50 - 57) / 50 is itself -14 % and is printed behind the fixed minus
    // sign.
    QCOMPARE(cardValue(calib, QStringLiteral("频率整定范围 上升/下降")), QStringLiteral("+26.00 / --14.00"));
    // Judged again without a read, the deviation is on the first status line, so no line has to be
    // skipped this time.
    QCOMPARE(testStatus<StepPanel>(w).section(QStringLiteral("    "), 0, 0),
             QStringLiteral("突加 瞬态偏差:  电压 %1%").arg(QString::number((umin - 380.0) / 380 * 100, 'f', 2)));
}

void TestMainWindow::restartRestoresSettings()
{
    {
        MainWindow *w = makeWindow({ QStringLiteral("--port"), m_sim->devicePath() });
        // Chosen by data and not by row, and different from the default 19200, so that a restored
        // value can be told from an unset one.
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
        auto *step = w->findChild<StepPanel *>();
        buttonNamed<QRadioButton>(step, QStringLiteral("突卸试验"))->setChecked(true);
        step->findChild<QComboBox *>()->setCurrentIndex(2);
        const QList<QComboBox *> calib = w->findChild<CalibPanel *>()->findChildren<QComboBox *>();
        calib.at(0)->setCurrentIndex(1);
        calib.at(1)->setCurrentIndex(1);
        // Moves on from row 1, which has already been stored, so row 6 after the restart can only
        // come from a later save.
        nav->setCurrentRow(6);
        // Written again when the window closes.
        for (const char *key : { "step/down", "step/quantity", "calib/phase", "calib/kind", "ui/lastPage" })
            QSettings().remove(QLatin1String(key));
        // Closing has to write the removed keys back and also close the link, both before close()
        // returns.
        w->close();
        QVERIFY(!w->transport()->isOpen());
    }
    // The old window has to be gone before the next one is built; makeWindow() on its own would
    // let the two overlap.
    m_window.reset();

    MainWindow *w = makeWindow();
    // No --port this time: the path comes from the settings. It is offered because the simulated
    // meter, and with it the device, still exists.
    QCOMPARE(combo(w, "portCombo")->currentData().toString(), m_sim->devicePath());
    QCOMPARE(combo(w, "baudCombo")->currentData().toInt(), 57600);
    QCOMPARE(w->findChild<QListWidget *>("navList")->currentRow(), 6);
    QCOMPARE(w->findChild<QStackedWidget *>()->currentWidget(), w->findChild<CalibPanel *>());
    auto *step = w->findChild<StepPanel *>();
    QVERIFY(buttonNamed<QRadioButton>(step, QStringLiteral("突卸试验"))->isChecked());
    QCOMPARE(step->findChild<QComboBox *>()->currentIndex(), 2);
    const QList<QComboBox *> calib = w->findChild<CalibPanel *>()->findChildren<QComboBox *>();
    QCOMPARE(calib.at(0)->currentIndex(), 1);
    QCOMPARE(calib.at(1)->currentIndex(), 1);
    auto *realtime = w->findChild<RealtimePanel *>();
    QCOMPARE(realtime->findChild<QComboBox *>()->currentIndex(), 2);
    QCOMPARE(realtime->findChild<QSpinBox *>()->value(), 1200);
    QCOMPARE(fieldAfterCaption<QSpinBox>(w->findChild<TrendPanel *>(), QStringLiteral("采集周期"))->value(), 800);
    // A restored port is only selected; without --connect the link stays closed.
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
    // A refresh rebuilds the list but must keep the chosen port while its device is still there.
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(port->currentData().toString(), m_sim->devicePath());

    // Once the device is gone, a refresh drops it. Another process may get
    // the freed terminal number at once; the device then exists again.
    const QString path = m_sim->devicePath();
    // The link was not opened in this test, so the refresh alone has to notice that the device is
    // gone.
    m_sim->hangUp();
    QTest::mouseClick(refresh, Qt::LeftButton);
    if (QFileInfo::exists(path))
        QSKIP("the terminal number was taken again by another process");
    QCOMPARE(port->findData(path), -1);
}

void TestMainWindow::hangUpStartsReconnectingAndStaysResponsive()
{
    // By a name of the test's own: a terminal number freed by the hang-up
    // may go to another process at once, and the tries would find it.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kv7300"));
    // The link's name is the port the window knows. Deleting it makes the port vanish for good,
    // whatever becomes of the terminal number behind it.
    QVERIFY(QFile::link(m_sim->devicePath(), link));
    MainWindow *w = makeWindow({ QStringLiteral("--port"), link, QStringLiteral("--connect") });
    QVERIFY(waitFor([&] { return pageInfo<ParamPanel>(w) == QStringLiteral("参数读取完成"); }));
    auto *realtime = w->findChild<RealtimePanel *>();
    realtime->findChild<QCheckBox *>()->setChecked(true); // auto refresh keeps requests going

    m_sim->hangUp();
    // Needed besides the hang-up: a link left behind could lead the tries to a terminal that took
    // over the old number.
    QFile::remove(link);
    QVERIFY(waitFor([&] { return !w->transport()->isOpen(); }));
    QVERIFY(w->transport()->isReconnecting());
    QCOMPARE(linkText(w), QStringLiteral("正在重连  %1").arg(link));
    QCOMPARE(combo(w, "portCombo")->currentData().toString(), link);
    QCOMPARE(pageInfo<ParamPanel>(w), QStringLiteral("未连接"));
    // The button ends the tries; the port stays as it is meanwhile.
    QVERIFY(buttonNamed<QPushButton>(w, QStringLiteral("断开")));
    QVERIFY(!combo(w, "portCombo")->isEnabled());
    const QStringList lines = logLines(w);
    // The auto refresh keeps asking for data, yet the loss may be logged just once.
    QCOMPARE(lines.filter(QStringLiteral("连接中断 (")).size(), 1);
    // The trend page may add a line of its own after the loss, so either ending is accepted.
    QVERIFY(lines.last().endsWith(QStringLiteral("正在重连…")) || lines.last().contains(QStringLiteral("趋势")));
    QVERIFY(m_prompt->asked.isEmpty()); // said once, on the status lines, not in boxes

    // Still responsive: timers fire and the buttons work; the tries do not
    // fill the log.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    QVERIFY(waitFor([&] { return fired; }, 2000));
    QTest::mouseClick(buttonNamed<QPushButton>(w, QStringLiteral("刷新")), Qt::LeftButton);
    // The condition is never met on purpose: waitFor() then keeps the event loop running for the
    // whole time, long enough for a further try to fall due.
    waitFor([] { return false; }, KvTransport::ReconnectIntervalMs + 500);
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

// Supplies main() with a QApplication, which widgets need. The moc file has to be included below
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
