// SPDX-License-Identifier: GPL-3.0-or-later
#include "cjkscan.h"
#include "scriptedprompt.h"
#include "waitfor.h"
#include "widgetlookup.h"
#include "xlsxreadback.h"

#include "app/mainwindow.h"
#include "prompt/modaldialog.h"
#include "text/uitext.h"
#include "link/kvtransport.h"
#include "link/portenumerator.h"
#include "pages/realtimepanel.h"
#include "pages/recordpanel.h"
#include "pages/trendpanel.h"
#include "plot/curvewidget.h"
#include "report/reportpanel.h"
#include "sim/simptyserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int ReplyTimeout = 10000;
// The tries come every 2 s: a meter back under its name is connected
// again within 3 s.
constexpr int ReconnectBound = 3000;

// A port list the test writes; the window reads it as it would the
// system's.
class ListedPorts : public PortEnumerator
{
public:
    explicit ListedPorts(std::shared_ptr<QList<SerialPortEntry>> ports) : m_ports(std::move(ports)) {}
    QList<SerialPortEntry> ports() const override { return *m_ports; }

private:
    std::shared_ptr<QList<SerialPortEntry>> m_ports;
};

// The meter pages, with what each says once connected when nothing of it
// was cut off (the parameter page: the end of the read the connection
// makes).
struct IdleText
{
    const char *page;
    const char *text;
};
const IdleText IdleTexts[] = {
    { "ParamPanel", "参数读取完成" },
    { "HarmonicPanel", "已连接, 可以启动谐波分析" },
    { "FlickerPanel", "已连接, 可以启动波动试验" },
    { "StepPanel", "已连接, 可以启动突加 / 突卸试验" },
    { "CalibPanel", "已连接, 可以启动整定试验" },
    { "RecordPanel", "已连接, 可以启动/读取录波" },
    { "ReportPanel", "已连接 · 加负载后选中该档, 点「导入到选中档」(双击那一行也行)" },
};

QStringList portNames(const QComboBox *combo)
{
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemData(i).toString();
    return names;
}

} // namespace

// A day-long run against an adapter that is pulled and plugged back: the
// simulated meter hangs up its terminal, and a second one appears under
// the same name (a symbolic link, as udev gives an adapter a stable name).
class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void trendRunGoesOnAcrossTheGap();
    void disconnectStopsTheTries();
    void recordReadCutOffFailsOnce();
    void cutOffRequestSaidThroughTheReconnect_data();
    void cutOffRequestSaidThroughTheReconnect();
    void guidedRunCutOffSaysWhy();
    void portListFollowsTheHardware();

private:
    void openWindow();
    // The adapter pulled: the terminal hangs up and its name goes.
    void pull();
    // A new meter under the old name; the window is connected again.
    void plugBack();
    template <typename Page>
    Page *page() const { return m_window->findChild<Page *>(); }
    QWidget *pageOfClass(const char *className) const;
    int framesOf(int command) const;
    void showPage(QWidget *page);
    QString info(QWidget *page) const;
    QStringList logLines() const;
    int trendSamples() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<SimPtyServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
    QString m_link;
};

void TestReconnect::init()
{
    QSettings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    m_dir.reset(new QTemporaryDir);
    m_prompt.reset(new ScriptedPrompt);
    m_link = m_dir->filePath(QStringLiteral("kv7300"));
    m_sim.reset(new SimPtyServer(3));
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
    QVERIFY(QFile::link(m_sim->devicePath(), m_link));
}

void TestReconnect::cleanup()
{
    ModalDialog::setHandler(nullptr);
    m_window.reset();
    setEnglishUi(false);
    m_sim.reset();
    m_prompt.reset();
    m_dir.reset();
}

void TestReconnect::openWindow()
{
    m_window.reset(new MainWindow({ QStringLiteral("kv7300"), QStringLiteral("--port"), m_link }));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(buttonNamed<QPushButton>(m_window.get(), uiText("连接")), Qt::LeftButton);
    KvTransport *t = m_window->transport();
    QVERIFY(waitFor([t] { return t->isOpen() && t->pendingCount() == 0; }, ReplyTimeout));
}

void TestReconnect::pull()
{
    m_sim->hangUp();
    QFile::remove(m_link);
    KvTransport *t = m_window->transport();
    QVERIFY(waitFor([t] { return t->isReconnecting(); }, ReplyTimeout));
}

void TestReconnect::plugBack()
{
    m_sim.reset(new SimPtyServer(4));
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
    QVERIFY(QFile::link(m_sim->devicePath(), m_link));
    KvTransport *t = m_window->transport();
    QVERIFY2(waitFor([t] { return t->isOpen(); }, ReconnectBound), "not connected again within 3 s");
}

void TestReconnect::showPage(QWidget *page)
{
    const int row = m_window->findChild<QStackedWidget *>()->indexOf(page);
    m_window->findChild<QListWidget *>(QStringLiteral("navList"))->setCurrentRow(row);
}

QWidget *TestReconnect::pageOfClass(const char *className) const
{
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        if (qstrcmp(w->metaObject()->className(), className) == 0)
            return w;
    }
    return nullptr;
}

int TestReconnect::framesOf(int command) const
{
    int n = 0;
    for (const SimMeter::Frame &f : m_sim->meter().receivedFrames())
        n += f.command == command;
    return n;
}

QString TestReconnect::info(QWidget *page) const
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("testStatus"));
    return label ? label->text() : page->findChild<QLabel *>(QStringLiteral("infoBar"))->text();
}

QStringList TestReconnect::logLines() const
{
    return m_window->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->toPlainText().split(QLatin1Char('\n'));
}

int TestReconnect::trendSamples() const
{
    static const QRegularExpression count(QStringLiteral("(\\d+) 点"));
    const QRegularExpressionMatch m = count.match(info(page<TrendPanel>()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void TestReconnect::trendRunGoesOnAcrossTheGap()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("trend/interval"), 200);
        // The live page reads the 10-item block, so its requests are told
        // apart from the trend's.
        settings.setValue(QStringLiteral("realtime/source"), 2);
        settings.setValue(QStringLiteral("realtime/interval"), 300);
        settings.setValue(QStringLiteral("realtime/auto"), true);
    }
    openWindow();
    auto *trend = page<TrendPanel>();
    showPage(trend);
    QTest::mouseClick(buttonNamed<QPushButton>(trend, QStringLiteral("开始采集")), Qt::LeftButton);
    QVERIFY(waitFor([this] { return trendSamples() >= 5; }, ReplyTimeout));

    pull();
    const int before = trendSamples();
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("连接中断 (设备已移除), 正在重连…"));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("linkLabel"))->text(),
             QStringLiteral("正在重连  %1").arg(m_link));
    QCOMPARE(info(trend), QStringLiteral("连接中断, 正在重连… · 已采 %1 点, 恢复后继续同一采集").arg(before));
    // The tries can be stopped: the button says so; the run can be ended.
    QVERIFY(buttonNamed<QPushButton>(m_window.get(), QStringLiteral("断开")));
    QVERIFY(buttonNamed<QPushButton>(trend, QStringLiteral("停止采集"))->isEnabled());
    // Away a while: nothing is made up for the gap.
    waitFor([] { return false; }, 1200);
    QCOMPARE(trendSamples(), before);

    plugBack();
    // The connect sequence again: the parameter block (rated values) ...
    QVERIFY(waitFor([this, before] { return trendSamples() >= before + 5; }, ReplyTimeout));
    int rated = 0;
    for (const SimMeter::Frame &f : m_sim->meter().receivedFrames())
        rated += f.command == 0x4A;
    QVERIFY(rated >= 1);
    // ... and the live page's auto refresh goes on by itself.
    QVERIFY(waitFor(
        [this] {
            int n = 0;
            for (const SimMeter::Frame &f : m_sim->meter().receivedFrames())
                n += f.command == 0x98;
            return n >= 3;
        },
        ReplyTimeout));
    QVERIFY(info(page<RealtimePanel>()).startsWith(QStringLiteral("数据源 98H")));
    QCOMPARE(m_window->statusBar()->currentMessage().left(6), QStringLiteral("已重新连接 "));

    // The same run, one chart: the curves break once, at the gap.
    QTest::mouseClick(buttonNamed<QPushButton>(trend, QStringLiteral("停止采集")), Qt::LeftButton);
    const int samples = trendSamples();
    const CurveSeries u1 = trend->findChild<CurveWidget *>()->series().first();
    QCOMPARE(u1.points.size(), samples + 1);
    for (int i = 0; i < u1.points.size(); ++i)
        QCOMPARE(std::isnan(u1.points.at(i)), i == before);

    // The log says when the gap began and ended.
    const QStringList lines = logLines();
    QCOMPARE(lines.filter(QStringLiteral("趋势采集中断: 最后一点为第 %1 点 (").arg(before)).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("趋势采集恢复: 第 %1 点 (").arg(before + 1)).size(), 1);

    // The export holds exactly the samples read; the gap is in the times.
    m_prompt->savePath = m_dir->filePath(QStringLiteral("trend.xlsx"));
    QTest::mouseClick(buttonNamed<QPushButton>(trend, QStringLiteral("导出 Excel")), Qt::LeftButton);
    QVERIFY(waitFor([this] { return QFile::exists(m_prompt->savePath); }, ReplyTimeout));
    QString error;
    const QJsonObject book = readWorkbook(m_prompt->savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!workbookCell(book, QStringLiteral("A%1").arg(samples + 1)).isEmpty());
    QVERIFY(workbookCell(book, QStringLiteral("A%1").arg(samples + 2)).isEmpty());
    QList<int> times;
    for (int row = 2; row <= samples + 1; ++row) {
        const QString text = workbookValue(workbookCell(book, QStringLiteral("A%1").arg(row))).toString();
        const QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY2(t.isValid(), qPrintable(text));
        times << t.msecsSinceStartOfDay();
    }
    // Row 2 + before is the first sample after the gap; it came more than
    // the time the meter was away after the one before.
    for (int i = 1; i < times.size(); ++i) {
        QVERIFY(times.at(i) > times.at(i - 1));
        if (i == before)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 1200, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
    }
}

void TestReconnect::disconnectStopsTheTries()
{
    openWindow();
    auto *trend = page<TrendPanel>();
    showPage(trend);
    QTest::mouseClick(buttonNamed<QPushButton>(trend, QStringLiteral("开始采集")), Qt::LeftButton);
    pull();

    QTest::mouseClick(buttonNamed<QPushButton>(m_window.get(), QStringLiteral("断开")), Qt::LeftButton);
    KvTransport *t = m_window->transport();
    QVERIFY(!t->isReconnecting());
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("linkLabel"))->text(), QStringLiteral("未连接"));
    QVERIFY(buttonNamed<QPushButton>(m_window.get(), QStringLiteral("连接")));
    QVERIFY(m_window->findChild<QComboBox *>(QStringLiteral("portCombo"))->isEnabled());
    QCOMPARE(info(trend), QStringLiteral("未连接"));
    QVERIFY(buttonNamed<QPushButton>(trend, QStringLiteral("开始采集")));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("已停止重连"));
    QCOMPARE(logLines().last().section(QStringLiteral("  "), 1), QStringLiteral("已断开"));

    // The meter back under its name: nobody asked for it, so it stays
    // closed through more than one period of tries.
    m_sim.reset(new SimPtyServer(4));
    QVERIFY(m_sim->open());
    QVERIFY(QFile::link(m_sim->devicePath(), m_link));
    waitFor([] { return false; }, KvTransport::ReconnectIntervalMs + 1000);
    QVERIFY(!t->isOpen());
    QVERIFY(m_sim->meter().receivedFrames().isEmpty());
}

void TestReconnect::recordReadCutOffFailsOnce()
{
    openWindow();
    // The record comes slowly, in small pieces: the plug is pulled half way.
    m_sim->setChunkSize(256);
    m_sim->setChunkPauseUs(2000);
    auto *record = page<RecordPanel>();
    showPage(record);
    QTest::mouseClick(buttonNamed<QPushButton>(record, QStringLiteral("读取录波数据")), Qt::LeftButton);
    QVERIFY(waitFor(
        [this] {
            const QList<SimMeter::Frame> frames = m_sim->meter().receivedFrames();
            return !frames.isEmpty() && frames.last().command == 0x7A;
        },
        ReplyTimeout));
    waitFor([] { return false; }, 100);
    pull();
    const QString failed = info(record);
    QVERIFY2(failed.startsWith(QStringLiteral("读取失败(")) && failed.contains(QStringLiteral("串口断开")),
             qPrintable(failed));

    plugBack();
    KvTransport *t = m_window->transport();
    QVERIFY(waitFor([t] { return t->pendingCount() == 0; }, ReplyTimeout));
    // Said until the next read; never read again by itself.
    QCOMPARE(info(record), failed);
    waitFor([] { return false; }, 500);
    for (const SimMeter::Frame &f : m_sim->meter().receivedFrames())
        QVERIFY(f.command != 0x7A);
    QVERIFY(buttonNamed<QPushButton>(record, QStringLiteral("读取录波数据"))->isEnabled());
}

void TestReconnect::cutOffRequestSaidThroughTheReconnect_data()
{
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<QString>("button");
    // The request the button sends first; left unanswered until the pull.
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("failFormat");
    QTest::addColumn<bool>("english");
    const QString read = QStringLiteral("读取中断: %1");
    QTest::newRow("load step curve") << "StepPanel" << "读取曲线" << 0x7A << read << false;
    QTest::newRow("load step start") << "StepPanel" << "启动试验" << 0x62 << "启动失败: %1" << false;
    QTest::newRow("setting summary") << "CalibPanel" << "读取整定汇总" << 0x74 << read << false;
    QTest::newRow("modulation") << "FlickerPanel" << "召测波动数据" << 0x61 << read << false;
    QTest::newRow("harmonics") << "HarmonicPanel" << "读取谐波和波形" << 0x73 << read << false;
    QTest::newRow("parameters") << "ParamPanel" << "读取全部参数" << 0x4A << read << false;
    QTest::newRow("report import") << "ReportPanel" << "导入到选中档" << 0x9A << read << false;
    QTest::newRow("load step curve, English") << "StepPanel" << "读取曲线" << 0x7A << read << true;
}

// A page whose request the pulled plug cut off says so, without hints that
// would be wrong then, and still says so once the meter is back, where the
// pages that were idle say they are connected.
void TestReconnect::cutOffRequestSaidThroughTheReconnect()
{
    QFETCH(QString, pageClass);
    QFETCH(QString, button);
    QFETCH(int, command);
    QFETCH(QString, failFormat);
    QFETCH(bool, english);
    setEnglishUi(english);
    openWindow();
    QWidget *cut = pageOfClass(qPrintable(pageClass));
    QVERIFY(cut);
    showPage(cut);
    // The import asks for a load row.
    page<ReportPanel>()->findChild<QTableWidget *>()->selectRow(0);
    auto *action = buttonNamed<QPushButton>(cut, uiText(qPrintable(button)));
    QVERIFY(action);
    KvTransport *t = m_window->transport();
    // Answered once: the page then holds a result, which the rated values
    // of the reconnect show again.
    QTest::mouseClick(action, Qt::LeftButton);
    QVERIFY(waitFor([t] { return t->pendingCount() == 0; }, ReplyTimeout));
    const QString answered = info(cut);

    m_sim->meter().setSilent(quint8(command));
    const int sent = framesOf(command);
    QTest::mouseClick(action, Qt::LeftButton);
    QVERIFY(waitFor([this, command, sent] { return framesOf(command) > sent; }, ReplyTimeout));
    pull();
    const QString notice = uiText(qPrintable(failFormat)).arg(uiText("串口断开"));
    QCOMPARE(info(cut), notice);

    plugBack();
    QVERIFY(waitFor([t] { return t->pendingCount() == 0; }, ReplyTimeout));
    QStringList lines { info(cut) };
    QCOMPARE(lines.last(), notice);
    for (const IdleText &idle : IdleTexts) {
        QWidget *other = pageOfClass(idle.page);
        if (other == cut)
            continue;
        lines << info(other);
        QCOMPARE(lines.last(), uiText(idle.text));
    }
    for (const QString &line : qAsConst(lines))
        QVERIFY2(!english || !CjkScan::hasCjk(line), qPrintable(line));

    // The next action there replaces it as usual.
    QTest::mouseClick(action, Qt::LeftButton);
    QVERIFY(waitFor([t] { return t->pendingCount() == 0; }, ReplyTimeout));
    QVERIFY2(info(cut) != notice && info(cut).left(4) == answered.left(4), qPrintable(info(cut)));
}

void TestReconnect::guidedRunCutOffSaysWhy()
{
    openWindow();
    auto *report = page<ReportPanel>();
    showPage(report);
    ModalDialog::setHandler([](QDialog &dialog) {
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("额定功率 kW"))
                qobject_cast<QLineEdit *>(label->buddy())->setText(QStringLiteral("100"));
        }
        dialog.accept();
        return dialog.result();
    });
    QTest::mouseClick(buttonNamed<QPushButton>(report, QStringLiteral("填写试验信息")), Qt::LeftButton);
    ModalDialog::setHandler(nullptr);
    const int sent = framesOf(0x9A);
    QTest::mouseClick(buttonNamed<QPushButton>(report, QStringLiteral("自动采集稳态")), Qt::LeftButton);
    QVERIFY(waitFor([this, sent] { return framesOf(0x9A) > sent; }, ReplyTimeout));
    pull();
    const QString notice = QStringLiteral("读取中断: 串口断开  ·  自动采集已停止: 记录 0 档");
    QCOMPARE(info(report), notice);

    plugBack();
    KvTransport *t = m_window->transport();
    QVERIFY(waitFor([t] { return t->pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(info(report), notice);
    // Not taken up again by itself: no reading every half second.
    const int connectReads = framesOf(0x9A);
    waitFor([] { return false; }, 1000);
    QCOMPARE(framesOf(0x9A), connectReads);
    QVERIFY(buttonNamed<QPushButton>(report, QStringLiteral("自动采集稳态"))->isEnabled());
}

void TestReconnect::portListFollowsTheHardware()
{
    auto ports = std::make_shared<QList<SerialPortEntry>>();
    *ports << SerialPortEntry { QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART") }
           << SerialPortEntry { QStringLiteral("ttyUSB1"), QString() };
    m_window.reset(new MainWindow({ QStringLiteral("kv7300") }));
    m_window->setPortEnumerator(std::make_unique<ListedPorts>(ports));
    auto *combo = m_window->findChild<QComboBox *>(QStringLiteral("portCombo"));
    QCOMPARE(portNames(combo), (QStringList{ "ttyUSB0", "ttyUSB1" }));
    QCOMPARE(combo->itemText(0), QStringLiteral("ttyUSB0  (FT232R USB UART)"));
    // The user picks the second adapter.
    combo->setCurrentIndex(1);
    emit combo->activated(1);

    // Another adapter plugged in: listed, the pick kept.
    ports->prepend(SerialPortEntry { QStringLiteral("ttyACM0"), QString() });
    QVERIFY(waitFor([combo] { return combo->count() == 3; }, 2000 + 1000));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("ttyUSB1"));

    // The picked one pulled: gone from the list; plugged back: picked again.
    ports->removeLast();
    QVERIFY(waitFor([combo] { return combo->findData(QStringLiteral("ttyUSB1")) < 0; }, 2000 + 1000));
    ports->append(SerialPortEntry { QStringLiteral("ttyUSB1"), QString() });
    QVERIFY(waitFor([combo] { return combo->findData(QStringLiteral("ttyUSB1")) >= 0; }, 2000 + 1000));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("ttyUSB1"));

    // Everything pulled: the placeholder.
    ports->clear();
    QVERIFY(waitFor([combo] { return combo->currentData().toString().isEmpty(); }, 2000 + 1000));
    QCOMPARE(combo->currentText(), QStringLiteral("未发现串口"));
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
