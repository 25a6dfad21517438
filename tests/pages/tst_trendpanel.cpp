#include "pagerig.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "data/measurementitem.h"
#include "pages/trendpanel.h"
#include "plot/curvewidget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const int ReplyTimeout = 5000;

const QStringList defaultKeys { "U1", "U2", "U3", "I1", "I2", "I3", "P1", "SP", "F1" };

const QList<QColor> palette {
    QColor(227, 77, 89), QColor(30, 111, 255), QColor(34, 160, 107), QColor(242, 153, 74),
    QColor(142, 90, 247), QColor(0, 166, 184), QColor(212, 54, 155), QColor(107, 114, 128),
};

const QString stampPattern = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

int blockPosition(const QString &key)
{
    const QList<MeasurementItem> items = fullItemList();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).key == key)
            return i;
    }
    return -1;
}

MeasurementItem catalogueItem(const QString &key)
{
    return fullItemList().value(blockPosition(key));
}

// The value of an item in a logged reply; NaN when it lies beyond the
// 64 bytes the log keeps.
double loggedValue(const QByteArray &reply, const QString &key)
{
    const int at = Kv::DataStart + 4 * blockPosition(key);
    return at + 4 <= reply.size() ? double(floatAt(reply, at)) : qQNaN();
}

QString sixDecimals(double v)
{
    return QString::number(v, 'f', 6);
}

} // namespace

class TestTrendPanel : public QObject, public PageRig<TrendPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtFromTheCatalogue();
    void startRefused_data();
    void startRefused();
    void repliesBecomeSamples();
    void tickSkippedWhileTwoRequestsOutstanding_data();
    void tickSkippedWhileTwoRequestsOutstanding();
    void failedTickAddsNothing();
    void windowShowsTheNewest();
    void clearWhileRunning();
    void stopAndRestart();
    void exportReadBack();
    void exportRefusals();
    void settingsRestored_data();
    void settingsRestored();
    void disconnectStops();

private:
    void connectLink() { QVERIFY(m_link->connect()); }
    // Starts with a period the test outruns, so every tick is the test's own.
    void startSampling();
    // n ticks, each waited for; the U1 value of every reply is appended to
    // m_u1 (it is within the logged part of the reply).
    void collect(int n);
    void fireTick() { QVERIFY(QMetaObject::invokeMethod(timer(), "timeout")); }
    void waitForReply();

    int shownPoints() const;
    QPushButton *startButton() const;
    QSpinBox *spinBeside(const char *caption) const
    {
        return fieldAfterCaption<QSpinBox>(m_panel.get(), QString::fromUtf8(caption));
    }
    QListWidget *list() const { return m_panel->findChild<QListWidget *>(); }
    CurveWidget *chart() const { return m_panel->findChild<CurveWidget *>(); }
    QTimer *timer() const { return m_panel->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly); }
    QStringList tickedKeys() const;
    void setTicked(const QString &key, bool on);

    QTemporaryDir m_dir;
    QVector<double> m_u1;
    QStringList m_stamps;
};

void TestTrendPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
    m_u1.clear();
    m_stamps.clear();
}

void TestTrendPanel::cleanup()
{
    tearDown();
}

void TestTrendPanel::startSampling()
{
    spinBeside("采集周期")->setValue(10000);
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(startButton()->text(), QStringLiteral("停止采集"));
    waitForReply();
}

void TestTrendPanel::waitForReply()
{
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    m_u1.append(loggedValue(m_link->lastLoggedReply(), QStringLiteral("U1")));
    m_stamps.append(status().section(QStringLiteral(" · "), 3));
}

void TestTrendPanel::collect(int n)
{
    for (int i = 0; i < n && !QTest::currentTestFailed(); ++i) {
        fireTick();
        waitForReply();
    }
}

int TestTrendPanel::shownPoints() const
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^采集中 · (\\d+) 点 · 通道 (\\d+) 个 · %1$").arg(stampPattern))
            .match(status());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QPushButton *TestTrendPanel::startButton() const
{
    QPushButton *b = button("开始采集");
    return b ? b : button("停止采集");
}

QStringList TestTrendPanel::tickedKeys() const
{
    QStringList keys;
    for (int row = 0; row < list()->count(); ++row) {
        if (list()->item(row)->checkState() == Qt::Checked)
            keys << list()->item(row)->data(Qt::UserRole).toString();
    }
    return keys;
}

void TestTrendPanel::setTicked(const QString &key, bool on)
{
    for (int row = 0; row < list()->count(); ++row) {
        if (list()->item(row)->data(Qt::UserRole).toString() == key)
            list()->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void TestTrendPanel::builtFromTheCatalogue()
{
    makePanel();

    QStringList texts;
    QStringList keys;
    for (int row = 0; row < list()->count(); ++row) {
        texts << list()->item(row)->text();
        keys << list()->item(row)->data(Qt::UserRole).toString();
        QVERIFY(list()->item(row)->flags() & Qt::ItemIsUserCheckable);
    }
    QStringList expectedKeys;
    for (const MeasurementItem &item : fullItemList()) {
        if (!isHiddenItem(item.key))
            expectedKeys << item.key;
    }
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(keys.size(), 66);
    QCOMPARE(texts.at(0), QStringLiteral("A相电压 (V)"));
    QCOMPARE(texts.at(keys.indexOf("PF1")), QStringLiteral("A功率因数"));
    QCOMPARE(texts.at(keys.indexOf("T")), QStringLiteral("累计时间 (分钟)"));
    QCOMPARE(tickedKeys(), defaultKeys);

    QCOMPARE(chart()->series().size(), 9);
    QVERIFY(chart()->isRolling());
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点"));
    QCOMPARE(chart()->yTitle(), QStringLiteral("数值 (各通道单位见图例)"));
    QCOMPARE(chart()->x0(), 1.0);
    QCOMPARE(chart()->xStep(), 1.0);

    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(spinBeside("采集周期")->value(), 500);
    QCOMPARE(spinBeside("采集周期")->suffix(), QStringLiteral(" ms"));
    QCOMPARE(spinBeside("窗口点数")->value(), 300);
    // Building the page stores nothing.
    QCOMPARE(QSettings().allKeys(), QStringList());
}

void TestTrendPanel::startRefused_data()
{
    QTest::addColumn<bool>("withTransport");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("statusAfter");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("no transport") << false << false << QStringLiteral("未连接, 无法采集") << QStringList();
    QTest::newRow("port closed") << true << false << QStringLiteral("未连接, 无法采集") << QStringList();
    QTest::newRow("no channel ticked")
        << true << true << QStringLiteral("已连接, 可以开始采集")
        << QStringList { QStringLiteral("information|提示|请先勾选要采集的通道") };
}

void TestTrendPanel::startRefused()
{
    QFETCH(bool, withTransport);
    QFETCH(bool, connected);
    QFETCH(QString, statusAfter);
    QFETCH(QStringList, asked);

    makePanel(withTransport);
    if (connected) {
        connectLink();
        for (const QString &key : defaultKeys)
            setTicked(key, false);
        QVERIFY(startButton()->isEnabled());
        QTest::mouseClick(startButton(), Qt::LeftButton);
    } else {
        // The button is disabled then; the slot itself must refuse too.
        QVERIFY(!startButton()->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(m_panel.get(), "onStartStop"));
    }
    QCOMPARE(status(), statusAfter);
    QCOMPARE(m_answers.asked, asked);
    QCOMPARE(startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!timer()->isActive());
    QTest::qWait(50);
    QCOMPARE(m_link->framesOf(0x9A), 0);
}

void TestTrendPanel::repliesBecomeSamples()
{
    makePanel();
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以开始采集"));
    startSampling();
    QVERIFY(timer()->isActive());
    QCOMPARE(timer()->interval(), 10000);
    QCOMPARE(shownPoints(), 1);
    QVERIFY2(status().contains(QStringLiteral(" · 通道 9 个 · ")), qPrintable(status()));

    QList<CurveSeries> series = chart()->series();
    QCOMPARE(series.size(), 9);
    const QByteArray reply = m_link->lastLoggedReply();
    for (int i = 0; i < series.size(); ++i) {
        const MeasurementItem item = catalogueItem(defaultKeys.at(i));
        QCOMPARE(series.at(i).name, item.name);
        QCOMPARE(series.at(i).unit, item.unit);
        QCOMPARE(series.at(i).color, palette.at(i % 8));
        QCOMPARE(series.at(i).points.size(), 1);
        const double logged = loggedValue(reply, item.key);
        if (!qIsNaN(logged))
            QCOMPARE(series.at(i).points.at(0), logged);
    }
    QCOMPARE(series.at(8).color, QColor(227, 77, 89)); // F1, the ninth, wraps round
    QVERIFY(qAbs(series.at(8).points.at(0) - 50.0) < 0.1); // beyond the log: a plausible frequency
    QVERIFY(series.at(0).points.at(0) > 200);

    collect(2);
    QCOMPARE(shownPoints(), 3);
    QCOMPARE(m_link->framesOf(0x9A), 3);
    series = chart()->series();
    QCOMPARE(series.at(0).points, m_u1);
    for (const CurveSeries &s : series)
        QCOMPARE(s.points.size(), 3);
}

void TestTrendPanel::tickSkippedWhileTwoRequestsOutstanding_data()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("sent");

    QTest::newRow("one outstanding: the sample queues behind it") << 1 << true;
    QTest::newRow("two outstanding: the tick is dropped") << 2 << false;
}

void TestTrendPanel::tickSkippedWhileTwoRequestsOutstanding()
{
    QFETCH(int, queued);
    QFETCH(bool, sent);

    makePanel();
    connectLink();
    startSampling();
    const QString before = status();

    for (int i = 0; i < queued; ++i)
        m_link->transport.request(0x4A, QByteArray(), nullptr, nullptr);
    QCOMPARE(m_link->transport.pendingCount(), queued);
    fireTick();
    QCOMPARE(m_link->transport.pendingCount(), queued + (sent ? 1 : 0));

    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(m_link->framesOf(0x4A), queued);
    QCOMPARE(m_link->framesOf(0x9A), sent ? 2 : 1);
    QCOMPARE(shownPoints(), sent ? 2 : 1);
    if (!sent)
        QCOMPARE(status(), before);
    QCOMPARE(chart()->series().at(0).points.size(), sent ? 2 : 1);
}

void TestTrendPanel::failedTickAddsNothing()
{
    makePanel();
    connectLink();
    startSampling();
    // The failing read takes three time-outs, close to the 10 s period: keep
    // the page's own tick out of the way on a slow machine.
    timer()->start(24 * 3600 * 1000);
    m_link->meter().setSilent(0x9A);
    fireTick();
    // Three transmissions of about 2.7 s each.
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("采集失败")); }, 15000));
    QCOMPARE(status(), QStringLiteral("采集失败: 命令 9AH 无响应(已重试 2 次)"));
    QCOMPARE(chart()->series().at(0).points.size(), 1);
    QVERIFY(timer()->isActive());

    m_link->meter().setSilent(0x9A, false);
    collect(1);
    QCOMPARE(shownPoints(), 2);
}

void TestTrendPanel::windowShowsTheNewest()
{
    makePanel();
    connectLink();
    startSampling();
    collect(24);
    QCOMPARE(shownPoints(), 25);
    QCOMPARE(chart()->series().at(0).points, m_u1);

    // Narrowing the window redraws at once, from the whole history.
    spinBeside("窗口点数")->setValue(20);
    QCOMPARE(chart()->maxPoints(), 20);
    for (const CurveSeries &s : chart()->series())
        QCOMPARE(s.points.size(), 20);
    QCOMPARE(chart()->series().at(0).points, m_u1.mid(5));
    QCOMPARE(QSettings().value(QStringLiteral("trend/window")).toInt(), 20);

    collect(1);
    QCOMPARE(shownPoints(), 26);
    QCOMPARE(chart()->series().at(0).points, m_u1.mid(6));

    // Widening it brings back what the narrow window left out.
    spinBeside("窗口点数")->setValue(320);
    QCOMPARE(chart()->series().at(0).points, m_u1);

    exportTo(m_dir.filePath(QStringLiteral("window.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!workbookCell(book, QStringLiteral("A27")).isEmpty());
    QVERIFY(workbookCell(book, QStringLiteral("A28")).isEmpty());
}

void TestTrendPanel::clearWhileRunning()
{
    makePanel();
    connectLink();
    startSampling();
    collect(2);
    QCOMPARE(shownPoints(), 3);

    QTest::mouseClick(button("清空"), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已清空采集数据"));
    QCOMPARE(chart()->series().size(), 9); // the legend stays
    for (const CurveSeries &s : chart()->series())
        QVERIFY(s.points.isEmpty());
    QVERIFY(timer()->isActive());
    QCOMPARE(startButton()->text(), QStringLiteral("停止采集"));

    m_u1.clear();
    collect(1);
    QCOMPARE(shownPoints(), 1);
    QCOMPARE(chart()->series().at(0).points, m_u1);
}

void TestTrendPanel::stopAndRestart()
{
    makePanel();
    connectLink();
    startSampling();
    collect(4);
    // The period takes effect at the next start only.
    spinBeside("采集周期")->setValue(3000);
    QCOMPARE(timer()->interval(), 10000);

    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已停止采集, 共 5 点"));
    QCOMPARE(startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!timer()->isActive());

    // Started and stopped before the first reply is in: the reply still counts.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(timer()->interval(), 3000);
    QCOMPARE(m_link->transport.pendingCount(), 1);
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已停止采集, 共 5 点"));
    waitForReply();
    QCOMPARE(shownPoints(), 6);
    QCOMPARE(chart()->series().at(0).points, m_u1);
    QVERIFY(!timer()->isActive());
}

void TestTrendPanel::exportReadBack()
{
    makePanel();
    connectLink();
    startSampling();
    collect(2);
    // SU and PF1 join late, SP leaves (and takes its samples along).
    setTicked(QStringLiteral("SU"), true);
    setTicked(QStringLiteral("PF1"), true);
    setTicked(QStringLiteral("SP"), false);
    collect(2);
    QCOMPARE(shownPoints(), 5);
    QCOMPARE(m_stamps.size(), 5);
    for (const QString &stamp : qAsConst(m_stamps))
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(stampPattern)).match(stamp).hasMatch(),
                 qPrintable(stamp));
    QVERIFY(std::is_sorted(m_stamps.cbegin(), m_stamps.cend()));
    const QStringList keys = tickedKeys();
    QCOMPARE(keys, (QStringList { "U1", "U2", "U3", "SU", "I1", "I2", "I3", "P1", "PF1", "F1" }));
    QList<QVector<double>> expected;
    for (const CurveSeries &s : chart()->series())
        expected << s.points;
    QCOMPARE(expected.at(3).size(), 2);
    QCOMPARE(expected.at(0).size(), 5);

    exportTo(m_dir.filePath(QStringLiteral("trend.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;

    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject sheet = book.value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const auto cellAt = [&book](int row, int column) {
        return workbookValue(workbookCell(book, QStringLiteral("%1%2").arg(QChar('A' + column)).arg(row + 1)));
    };

    QStringList headers;
    for (int c = 0; c <= keys.size(); ++c)
        headers << cellAt(0, c).toString();
    QCOMPARE(headers,
             (QStringList { "时间", "A相电压(V)", "B相电压(V)", "C相电压(V)", "平均电压ΣU(V)", "A相电流(A)",
                            "B相电流(A)", "C相电流(A)", "A相有功(W)", "A功率因数", "A相频率(Hz)" }));
    QVERIFY(workbookCell(book, QStringLiteral("L1")).isEmpty());

    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.size(), keys.size() + 1);
    for (const QJsonValue &w : widths)
        QCOMPARE(w.toDouble(), 14.0);

    for (int r = 1; r <= 5; ++r) {
        // The time stamp each reply showed on the status line.
        QCOMPARE(cellAt(r, 0).toString(), m_stamps.at(r - 1));
        for (int c = 0; c < keys.size(); ++c) {
            const QVector<double> &points = expected.at(c);
            // Sample i goes with time stamp i; a late channel runs out early.
            const QVariant want =
                r - 1 < points.size() ? QVariant(sixDecimals(points.at(r - 1)).toDouble()) : QVariant(QString());
            QVERIFY2(sameValue(cellAt(r, c + 1), want),
                     qPrintable(QStringLiteral("row %1 %2: %3").arg(r).arg(keys.at(c), cellAt(r, c + 1).toString())));
        }
    }
    QVERIFY(workbookCell(book, QStringLiteral("A7")).isEmpty());
}

void TestTrendPanel::exportRefusals()
{
    makePanel();
    QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
    QCOMPARE(m_answers.asked, QStringList { QStringLiteral("information|提示|暂无采集数据") });

    connectLink();
    startSampling();
    checkExportRefused(m_dir.path(), QStringLiteral("写入 %1 失败"));
}

void TestTrendPanel::settingsRestored_data()
{
    QTest::addColumn<QVariant>("storedChannels");
    QTest::addColumn<QVariant>("storedInterval");
    QTest::addColumn<QVariant>("storedWindow");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("window");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << defaultKeys << 500 << 300;
    QTest::newRow("empty channel list keeps the defaults")
        << QVariant(QStringList()) << QVariant(800) << QVariant(1000) << defaultKeys << 800 << 1000;
    QTest::newRow("P1 only") << QVariant(QStringList { "P1" }) << QVariant(700) << QVariant(50)
                             << QStringList { "P1" } << 700 << 50;
    QTest::newRow("stored order does not matter, unknown keys ignored")
        << QVariant(QStringList { "F1", "SF", "nope", "U2" }) << QVariant(100) << QVariant(20)
        << QStringList { "U2", "F1" } << 100 << 20;
}

void TestTrendPanel::settingsRestored()
{
    QFETCH(QVariant, storedChannels);
    QFETCH(QVariant, storedInterval);
    QFETCH(QVariant, storedWindow);
    QFETCH(QStringList, ticked);
    QFETCH(int, interval);
    QFETCH(int, window);

    {
        QSettings settings;
        if (storedChannels.isValid())
            settings.setValue(QStringLiteral("trend/channels"), storedChannels);
        if (storedInterval.isValid())
            settings.setValue(QStringLiteral("trend/interval"), storedInterval);
        if (storedWindow.isValid())
            settings.setValue(QStringLiteral("trend/window"), storedWindow);
    }
    makePanel();
    m_panel->restoreTrendSettings();

    QCOMPARE(tickedKeys(), ticked);
    QCOMPARE(spinBeside("采集周期")->value(), interval);
    QCOMPARE(spinBeside("窗口点数")->value(), window);
    QCOMPARE(chart()->maxPoints(), window);
    QStringList names;
    for (const CurveSeries &s : chart()->series())
        names << s.name;
    QStringList expectedNames;
    for (const QString &key : ticked)
        expectedNames << catalogueItem(key).name;
    QCOMPARE(names, expectedNames);

    // Written back once, as shown.
    {
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("trend/channels")).toStringList(), ticked);
        QCOMPARE(settings.value(QStringLiteral("trend/interval")).toInt(), interval);
        QCOMPARE(settings.value(QStringLiteral("trend/window")).toInt(), window);
    }

    // Every later change is stored at once.
    setTicked(QStringLiteral("SQ"), true);
    QCOMPARE(QSettings().value(QStringLiteral("trend/channels")).toStringList().contains("SQ"), true);
    spinBeside("采集周期")->setValue(4000);
    QCOMPARE(QSettings().value(QStringLiteral("trend/interval")).toInt(), 4000);
    spinBeside("窗口点数")->setValue(2000);
    QCOMPARE(QSettings().value(QStringLiteral("trend/window")).toInt(), 2000);
}

void TestTrendPanel::disconnectStops()
{
    makePanel();
    connectLink();
    startSampling();
    collect(1);

    // A repeated connect notice does not interrupt a running acquisition.
    m_panel->setConnected(true);
    QCOMPARE(shownPoints(), 2);
    QVERIFY(timer()->isActive());

    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(!timer()->isActive());
    QCOMPARE(startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(chart()->series().at(0).points, m_u1); // collected samples stay

    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以开始采集"));
    QVERIFY(!timer()->isActive());
    QVERIFY(startButton()->isEnabled());
}

QTEST_MAIN(TestTrendPanel)
#include "tst_trendpanel.moc"
