// SPDX-License-Identifier: GPL-3.0-or-later
#include "../xlsx/longbook.h"
#include "filesizelimit.h"
#include "pagerig.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "data/measurementitem.h"
#include "data/trendjournal.h"
#include "data/trendstore.h"
#include "pages/trendpanel.h"
#include "plot/curvewidget.h"
#include "xlsx/tablexlsx.h"

#include <QDir>
#include <QFile>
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
#include <cerrno>
#include <limits>
#include <memory>

namespace {

// Milliseconds allowed for the request queue to drain. It covers a reply that arrives, not a
// command that times out: failedTickAddsNothing() has to wait 15000 because its read goes through
// three transmissions.
const int ReplyTimeout = 5000;

// Kept in catalogue order, because tests compare it directly with tickedKeys(), which reads the
// list from top to bottom. The same index also picks the chart series and its colour.
const QStringList defaultKeys { "U1", "U2", "U3", "I1", "I2", "I3", "P1", "SP", "F1" };

// Series i takes entry i % 8, so the ninth series, at index 8, gets the first colour again.
const QList<QColor> palette {
    QColor(227, 77, 89), QColor(30, 111, 255), QColor(34, 160, 107), QColor(242, 153, 74),
    QColor(142, 90, 247), QColor(0, 166, 184), QColor(212, 54, 155), QColor(107, 114, 128),
};

// A bare fragment without anchors, meant to be put into larger patterns through %1. The caller
// adds ^ and $ where the whole text has to match.
const QString stampPattern = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

// The index in fullItemList() doubles as the position of the item's float in the 0x9A reply,
// hidden items included. Filtering the list here would shift the values behind the first item left
// out.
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
    // QList::value() returns a default-constructed item for an index out of range, so an unlisted
    // key gives an empty item instead of an assertion.
    return fullItemList().value(blockPosition(key));
}

// The value of an item in a logged reply; NaN when it lies beyond the
// 64 bytes the log keeps.
double loggedValue(const QByteArray &reply, const QString &key)
{
    // Four bytes per item: U2, at position 1, starts at DataStart + 4. The key has to be a listed
    // one, since -1 from blockPosition() would point in front of the data.
    const int at = Kv::DataStart + 4 * blockPosition(key);
    // The whole float must lie inside the logged bytes, hence at + 4 in the check. Callers test
    // for NaN and skip the comparison, as repliesBecomeSamples() does.
    return at + 4 <= reply.size() ? double(floatAt(reply, at)) : qQNaN();
}

QString sixDecimals(double v)
{
    // Rounds an expected sample the way exportReadBack() needs it for comparison with a cell:
    // 230.1234567 becomes "230.123457" before it is turned back into a number.
    return QString::number(v, 'f', 6);
}

// The boxes the page shows beyond PageRig's: the three-way choice and the
// progress of a long export or load, answered by script; the rest goes to
// the rig's prompt, into the same record of what was asked.
class TrendPrompt : public UserPrompt::Responder
{
public:
    // Keeps a reference and no copy, so the base prompt has to outlive this object, and answers
    // set on it later still take effect.
    explicit TrendPrompt(ScriptedPrompt &base) : m_base(base) {}

    QMessageBox::StandardButton message(UserPrompt::Kind kind, const QString &title, const QString &text) override
    {
        return m_base.message(kind, title, text);
    }
    QString saveFileName(const QString &caption, const QString &proposed, const QString &filter) override
    {
        return m_base.saveFileName(caption, proposed, filter);
    }
    int choice(const QString &title, const QString &text, const QStringList &buttons) override
    {
        // Recorded as "choice|title|text|button,button", the form offerText is written in. The
        // three-argument arg() substitutes in one pass, so a % sequence inside the title or text
        // is not expanded again.
        m_base.asked << QStringLiteral("choice|%1|%2|%3").arg(title, text, buttons.join(QLatin1Char(',')));
        return choiceAnswer;
    }
    // Returning false asks the running operation to stop. With cancelAt = 120, a call with done =
    // 119 still returns true and one with done = 120 returns false; a negative cancelAt lets
    // everything through.
    bool progress(const QString &label, qint64 done, qint64 total) override
    {
        // A label is noted at its first appearance, so the list gives the order in which the
        // operations began: loading comes first, a later export last. A label that comes back is
        // not moved to the end.
        if (!progressLabels.contains(label))
            progressLabels << label;
        // Stored before the answer is worked out, so the call that cancels is recorded as well.
        lastProgress = done;
        progressTotal = total;
        return cancelAt < 0 || done < cancelAt;
    }

    // QTest runs all test functions and data rows on one object, so what a row scripted would
    // otherwise still apply in the next one. init() calls this before each of them.
    void reset()
    {
        choiceAnswer = -1;
        cancelAt = -1;
        progressLabels.clear();
        lastProgress = progressTotal = 0;
    }

    // Index into the buttons offered: 0 loads, 1 discards, 2 leaves it for later. -1 stands for a
    // box closed without a choice.
    int choiceAnswer = -1;
    // The progress count from which progress() asks to stop; negative for no cancelling.
    qint64 cancelAt = -1;
    QStringList progressLabels;
    qint64 lastProgress = 0;
    qint64 progressTotal = 0;

private:
    // Not owned. It is the rig's m_answers, so forwarded boxes and choices end up in one list in
    // the order they were shown.
    ScriptedPrompt &m_base;
};

QStringList journalFiles()
{
    // Lock files do not match *.csv, but a damaged journal set aside does, since its name ends in
    // .csv too. Sorting by name lets tests compare whole lists.
    return QDir(TrendJournal::folder()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

QList<QByteArray> journalLines(const QString &name)
{
    QFile file(QDir(TrendJournal::folder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that ends with a line feed splits into one empty piece too many: "a\nb\n" gives "a",
    // "b" and "". Dropping that piece makes size() the number of lines, header included, while a
    // last line cut short is kept.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The full record TrendPrompt::choice() makes of the offer. %1 takes the time of the first tick
// and %2 the journal file's modification time, both down to the second.
const QString offerText = QStringLiteral(
    "choice|未完成的趋势采集|上次的趋势采集有未导出的数据 (开始于 %1, 最后记录于 %2)。\n"
    "载入后可查看并导出为 Excel; 丢弃将删除这份采集记录。|载入,丢弃,稍后");

// Local time, like the stamps in a journal without a zone. Date and time agree with the file name
// journalFound() uses.
const QDateTime RunStart(QDate(2024, 5, 1), QTime(8, 0, 0, 0));

// A journal a crashed run left behind: U1 and P1, `ticks` lines 100 ms
// apart from RunStart, then `tail` as it is.
QString crashedRun(int ticks, const QByteArray &tail = QByteArray())
{
    QString path;
    {
        // The inner scope ends the journal object before the file is reopened below, which leaves
        // a journal nobody owns, as after a crash. With ticks = 0 the file holds just its header.
        std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "P1"});
        if (!journal)
            return QString();
        for (int i = 0; i < ticks; ++i) {
            // Steps of 0.125 and 1 from these starts are exact in a float, so tests can compare
            // for equality: tick 2 gives 230.25 and 2998.5.
            const float v[] = {230.0f + 0.125f * i, 3000.5f - i};
            journal->append(RunStart.addMSecs(100 * i), v, 2);
        }
        path = journal->path();
    }
    QFile file(path);
    // An empty tail writes 0 bytes and passes the size check. A failure returns an empty path,
    // which callers have to check.
    if (!file.open(QIODevice::Append) || file.write(tail) != tail.size())
        return QString();
    return path;
}

// A journal file as it was found, whatever it holds, under the name the
// program gives its journals.
QString journalFound(const QByteArray &bytes)
{
    // init() removes the journal folder, so it has to be made again before a file can be placed in
    // it.
    QDir().mkpath(TrendJournal::folder());
    // The fixed name matters to journalsAsFound(), which looks for the copy set aside as
    // trend-20240501-080000-damaged-*.csv.
    const QString path = QDir(TrendJournal::folder()).filePath(QStringLiteral("trend-20240501-080000.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The journal's lines of `ticks` ticks of U1 and P1 from RunStart, with the
// line end `end` and the time as `timeFormat` writes it.
QByteArray runLines(int ticks, const char *end = "\n", const QString &timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
{
    QByteArray lines;
    // Ticks here are one second apart, not 100 ms as in crashedRun(). Tick 2 in the default format
    // reads "2024-05-01 08:00:02.000,232,2998.5". No header line is written; callers put their own
    // in front.
    for (int i = 0; i < ticks; ++i)
        lines += RunStart.addMSecs(1000 * i).toString(timeFormat).toLatin1() + ',' + QByteArray::number(230 + i) + ','
            + QByteArray::number(3000.5 - i) + end;
    return lines;
}

// The files in the journal folder, lock files included.
QStringList folderFiles()
{
    // Hidden files are asked for explicitly, because QDir leaves them out by default. Tests use
    // this to show that neither journal nor lock stays behind.
    return QDir(TrendJournal::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The header form used in a workbook, "A相电压(V)" without a space; the page's list shows "A相电压 (V)"
// with one. An item without a unit, such as PF1, is just its name.
QString caption(const QString &key)
{
    const MeasurementItem item = catalogueItem(key);
    return item.unit.isEmpty() ? item.name : QStringLiteral("%1(%2)").arg(item.name, item.unit);
}

} // namespace

// A test puts settings or journals in place, then calls makePanel(), connectLink(),
// startSampling() and collect(), and finally looks at the page, the journal folder or the exported
// workbook. QVERIFY and QCOMPARE inside a helper leave just that helper, so the caller goes on
// after a failure unless it asks QTest::currentTestFailed(). QObject has to stay the first base
// class for moc.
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
    void notFiniteSampleExportedAsDash();
    void settingsRestored_data();
    void settingsRestored();
    void disconnectStops();
    void journalFollowsTheRun();
    void lostLinkKeepsTheJournal();
    void exportedRunLeavesNoJournal();
    void unfinishedRunOffered_data();
    void unfinishedRunOffered();
    void cancelledExportKeepsPreviousFile();
    void failedJournalIsShown();
    void dayLongRunContinuesOnTheNextSheet();
    void journalsAsFound_data();
    void journalsAsFound();
    void unlistedChannelsStayWithTheirSamples();
    void twentyThousandChannelsLoadAndExport();

private:
    void connectLink() { QVERIFY(m_link->connect()); }
    // Starts with a period the test outruns, so every tick is the test's own.
    void startSampling();
    // n ticks, each waited for; the U1 value of every reply is appended to
    // m_u1 (it is within the logged part of the reply).
    void collect(int n);
    // timeout is a private signal of QTimer that outside code cannot emit, so it goes through the
    // meta-object system. The connected slot has run by the time this returns, and the timer's own
    // schedule is untouched.
    void fireTick() { QVERIFY(QMetaObject::invokeMethod(timer(), "timeout")); }
    void waitForReply();

    // The number of points on the status line, or -1 when the line does not have the exact form
    // shown during acquisition.
    int shownPoints() const;
    QPushButton *startButton() const;
    QSpinBox *spinBeside(const char *caption) const
    {
        // The caption reaches this function as UTF-8 bytes, hence fromUtf8().
        return fieldAfterCaption<QSpinBox>(m_panel.get(), QString::fromUtf8(caption));
    }
    QListWidget *list() const { return m_panel->findChild<QListWidget *>(); }
    CurveWidget *chart() const { return m_panel->findChild<CurveWidget *>(); }
    // Direct children only, so that a timer belonging to a widget inside the page cannot be taken
    // for the sampling timer.
    QTimer *timer() const { return m_panel->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly); }
    QStringList tickedKeys() const;
    void setTicked(const QString &key, bool on);

    // One folder for the whole run of the class, not one per test, so files from earlier tests and
    // rows are still in it. Tests use different file names or remove the old file first.
    QTemporaryDir m_dir;
    // Grows together with m_stamps, one entry per waitForReply(), so index i in both belongs to
    // the same reply. A test that clears the page's samples has to clear this list as well before
    // comparing.
    QVector<double> m_u1;
    QStringList m_stamps;
    // m_answers comes from a base class and so is constructed before this member, which makes it
    // valid to bind the reference here.
    TrendPrompt m_prompt{m_answers};
};

void TestTrendPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
    // A journal left by an earlier test or row would be offered to the next page as an unfinished
    // run.
    QVERIFY(QDir(TrendJournal::folder()).removeRecursively());
    m_prompt.reset();
    // From here on the page's boxes go to m_prompt, which answers choices and progress itself and
    // passes the rest to m_answers.
    UserPrompt::setResponder(&m_prompt);
    m_u1.clear();
    m_stamps.clear();
}

void TestTrendPanel::cleanup()
{
    tearDown();
}

void TestTrendPanel::startSampling()
{
    // The period has to be set before the click, because a running timer keeps the one it was
    // started with.
    spinBeside("采集周期")->setValue(10000);
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(startButton()->text(), QStringLiteral("停止采集"));
    // Starting sends a request at once, without waiting for a period, so one sample is in when
    // this returns.
    waitForReply();
}

void TestTrendPanel::waitForReply()
{
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    // Takes the last logged reply to be that of a 0x9A read. Tests that put other commands in the
    // queue therefore wait with waitFor() themselves and leave m_u1 alone.
    m_u1.append(loggedValue(m_link->lastLoggedReply(), QStringLiteral("U1")));
    // Field 3, counted from zero: "采集中", the points, the channels, then the time stamp. section()
    // runs to the end of the line, so a warning added behind the stamp would come along.
    m_stamps.append(status().section(QStringLiteral(" · "), 3));
}

void TestTrendPanel::collect(int n)
{
    // A failure inside fireTick() or waitForReply() returns from that helper alone. Without this
    // check the remaining ticks would each run into the reply timeout.
    for (int i = 0; i < n && !QTest::currentTestFailed(); ++i) {
        fireTick();
        waitForReply();
    }
}

int TestTrendPanel::shownPoints() const
{
    // Anchored at both ends, so a line with something added, such as the journal warning, does not
    // match. failedJournalIsShown() reads the points with section() for that reason.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^采集中 · (\\d+) 点 · 通道 (\\d+) 个 · %1$").arg(stampPattern))
            .match(status());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QPushButton *TestTrendPanel::startButton() const
{
    // The same button carries one of two texts depending on whether acquisition is running, so
    // whichever is present is returned.
    QPushButton *b = button("开始采集");
    return b ? b : button("停止采集");
}

QStringList TestTrendPanel::tickedKeys() const
{
    QStringList keys;
    // The result follows the order of the rows, not the order in which channels were ticked, and
    // so compares directly with lists in catalogue order.
    for (int row = 0; row < list()->count(); ++row) {
        if (list()->item(row)->checkState() == Qt::Checked)
            keys << list()->item(row)->data(Qt::UserRole).toString();
    }
    return keys;
}

void TestTrendPanel::setTicked(const QString &key, bool on)
{
    // Changes the check state of the item itself, so the page reacts as it does to the user's
    // tick. A key that is not in the list changes nothing and reports no error, so tests check the
    // result where it matters.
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
    // Stated as a number on purpose: the comparison above would still pass if items disappeared
    // from the catalogue and the page alike.
    QCOMPARE(keys.size(), 66);
    QCOMPARE(texts.at(0), QStringLiteral("A相电压 (V)"));
    QCOMPARE(texts.at(keys.indexOf("PF1")), QStringLiteral("A功率因数"));
    QCOMPARE(texts.at(keys.indexOf("T")), QStringLiteral("累计时间 (分钟)"));
    QCOMPARE(tickedKeys(), defaultKeys);

    // The default channels already have their series, and with them the legend, before any sample
    // exists.
    QCOMPARE(chart()->series().size(), 9);
    QVERIFY(chart()->isRolling());
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点"));
    QCOMPARE(chart()->yTitle(), QStringLiteral("数值 (各通道单位见图例)"));
    // The first sample is drawn at x = 1 and the next at x = 2, so the axis counts samples from
    // one.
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

// The last column is the complete list of boxes expected, so an empty list also requires that none
// is shown.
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
        // The default channels are ticked on a new page, so they have to be unticked to reach the
        // refusal that asks for a channel. The button stays enabled meanwhile.
        for (const QString &key : defaultKeys)
            setTicked(key, false);
        QVERIFY(startButton()->isEnabled());
        QTest::mouseClick(startButton(), Qt::LeftButton);
    } else {
        // The button is disabled then; the slot itself must refuse too.
        QVERIFY(!startButton()->isEnabled());
        // Calls the slot by name, which works past the disabled button. The name is looked up at
        // run time, so renaming the slot shows up as a failure here and not when compiling.
        QVERIFY(QMetaObject::invokeMethod(m_panel.get(), "onStartStop"));
    }
    QCOMPARE(status(), statusAfter);
    QCOMPARE(m_answers.asked, asked);
    QCOMPARE(startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!timer()->isActive());
    // Gives a request sent by mistake time to reach the meter; the count checked right after the
    // click would be 0 either way.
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
        // Items beyond the logged bytes give NaN, which equals nothing, so they are left out here.
        // F1 is one of them and gets a rough check below.
        if (!qIsNaN(logged))
            QCOMPARE(series.at(i).points.at(0), logged);
    }
    QCOMPARE(series.at(8).color, QColor(227, 77, 89)); // F1, the ninth, wraps round
    QVERIFY(qAbs(series.at(8).points.at(0) - 50.0) < 0.1); // beyond the log: a plausible frequency
    // Makes sure the equality checks above compared real readings and not zeros on both sides.
    QVERIFY(series.at(0).points.at(0) > 200);

    collect(2);
    QCOMPARE(shownPoints(), 3);
    // One read from starting and one for each of the two ticks.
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
    // The number of requests of another kind waiting when the tick comes; the limit lies between 1
    // and 2.
    QFETCH(int, queued);
    QFETCH(bool, sent);

    makePanel();
    connectLink();
    startSampling();
    // Kept to show that a dropped tick leaves no trace on the status line, neither a point nor an
    // error.
    const QString before = status();

    for (int i = 0; i < queued; ++i)
        m_link->transport.request(0x4A, QByteArray(), nullptr, nullptr);
    QCOMPARE(m_link->transport.pendingCount(), queued);
    fireTick();
    // Checked before the event loop can deliver a reply. One waiting request becomes two, while
    // two stay two because the tick sends nothing.
    QCOMPARE(m_link->transport.pendingCount(), queued + (sent ? 1 : 0));

    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(m_link->framesOf(0x4A), queued);
    // The first 0x9A frame is the one startSampling() caused; the second exists only if the tick
    // got through.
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
    // Run before the meter goes silent, so there is one good sample that the failed read must not
    // change.
    startSampling();
    // The failing read takes three time-outs, close to the 10 s period: keep
    // the page's own tick out of the way on a slow machine.
    timer()->start(24 * 3600 * 1000);
    // The meter no longer answers this command, so the read uses up its transmissions and fails on
    // the link's own timeout.
    m_link->meter().setSilent(0x9A);
    fireTick();
    // Three transmissions of about 2.7 s each.
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("采集失败")); }, 15000));
    // Two retries after the first attempt make the three transmissions, about 8 s in total, well
    // within the 15 s allowed above.
    QCOMPARE(status(), QStringLiteral("采集失败: 命令 9AH 无响应(已重试 2 次)"));
    QCOMPARE(chart()->series().at(0).points.size(), 1);
    // One failed read does not end the acquisition; the next tick, with the meter answering again,
    // adds a sample as usual.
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
    // One sample from starting plus 24 ticks.
    QCOMPARE(shownPoints(), 25);
    QCOMPARE(chart()->series().at(0).points, m_u1);

    // Narrowing the window redraws at once, from the whole history.
    spinBeside("窗口点数")->setValue(20);
    QCOMPARE(chart()->maxPoints(), 20);
    for (const CurveSeries &s : chart()->series())
        QCOMPARE(s.points.size(), 20);
    // 25 samples in a window of 20 leave out the first five, hence mid(5). After one more tick the
    // window starts at mid(6).
    QCOMPARE(chart()->series().at(0).points, m_u1.mid(5));
    QCOMPARE(QSettings().value(QStringLiteral("trend/window")).toInt(), 20);

    collect(1);
    QCOMPARE(shownPoints(), 26);
    QCOMPARE(chart()->series().at(0).points, m_u1.mid(6));

    // Widening it brings back what the narrow window left out.
    spinBeside("窗口点数")->setValue(320);
    // A window of 320 is wider than the 26 samples, so the whole history has to be back, including
    // the samples that were hidden.
    QCOMPARE(chart()->series().at(0).points, m_u1);

    exportTo(m_dir.filePath(QStringLiteral("window.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    // exportTo() checks with QTest macros of its own, which do not stop this function. Going on
    // after a failure would read a workbook that may not exist.
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 26 samples below one header row end in row 27, so row 28 has to be empty.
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

    // The expected values start anew with the page's own, so the next reply is the first and only
    // entry on both sides.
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
    // The period changed during the last run is taken up by this start.
    QCOMPARE(timer()->interval(), 3000);
    // The request is still waiting here, which makes sure the stop below really comes before the
    // reply.
    QCOMPARE(m_link->transport.pendingCount(), 1);
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已停止采集, 共 5 点"));
    waitForReply();
    // shownPoints() accepts only the line shown during acquisition, so the late reply has replaced
    // the stop message and raised the count from 5 to 6, while the timer stays off.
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
    // The stamps have a fixed width, so within a day their order as text is also their order in
    // time.
    QVERIFY(std::is_sorted(m_stamps.cbegin(), m_stamps.cend()));
    const QStringList keys = tickedKeys();
    QCOMPARE(keys, (QStringList { "U1", "U2", "U3", "SU", "I1", "I2", "I3", "P1", "PF1", "F1" }));
    QList<QVector<double>> expected;
    for (const CurveSeries &s : chart()->series())
        expected << s.points;
    // SU, at index 3 in catalogue order, was ticked after three samples and holds the two taken
    // since, while U1 at index 0 has all five.
    QCOMPARE(expected.at(3).size(), 2);
    QCOMPARE(expected.at(0).size(), 5);

    exportTo(m_dir.filePath(QStringLiteral("trend.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;

    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject sheet = book.value(QStringLiteral("sheets")).toArray().at(0).toObject();
    // Row and column count from zero here: (0, 0) is A1 and (1, 1) is B2. The helper of the same
    // name in journalsAsFound() counts rows from one. Both build a single column letter, so they
    // reach as far as Z.
    const auto cellAt = [&book](int row, int column) {
        return workbookValue(workbookCell(book, QStringLiteral("%1%2").arg(QChar('A' + column)).arg(row + 1)));
    };

    QStringList headers;
    // Column 0 is the time, so there is one column more than keys, hence <=.
    for (int c = 0; c <= keys.size(); ++c)
        headers << cellAt(0, c).toString();
    QCOMPARE(headers,
             (QStringList { "时间", "A相电压(V)", "B相电压(V)", "C相电压(V)", "平均电压ΣU(V)", "A相电流(A)",
                            "B相电流(A)", "C相电流(A)", "A相有功(W)", "A功率因数", "A相频率(Hz)" }));
    // Time and ten channels fill A to K, so L is the first column that must be empty.
    QVERIFY(workbookCell(book, QStringLiteral("L1")).isEmpty());

    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.size(), keys.size() + 1);
    for (const QJsonValue &w : widths)
        QCOMPARE(w.toDouble(), 14.0);

    for (int r = 1; r <= 5; ++r) {
        // The time stamp each reply showed on the status line.
        QCOMPARE(cellAt(r, 0).toString(), m_stamps.at(r - 1));
        for (int c = 0; c < keys.size(); ++c) {
            // For SU with two samples, r = 1 and 2 expect its values and r = 3 to 5 expect an
            // empty cell.
            const QVector<double> &points = expected.at(c);
            // Sample i goes with time stamp i; a late channel runs out early.
            const QVariant want =
                r - 1 < points.size() ? QVariant(sixDecimals(points.at(r - 1)).toDouble()) : QVariant(QString());
            QVERIFY2(sameValue(cellAt(r, c + 1), want),
                     qPrintable(QStringLiteral("row %1 %2: %3").arg(r).arg(keys.at(c), cellAt(r, c + 1).toString())));
        }
    }
    // The header and five samples take rows 1 to 6.
    QVERIFY(workbookCell(book, QStringLiteral("A7")).isEmpty());
}

// A NaN or an infinity the meter sends is written "—", as on the test
// pages, not "nan" or "inf".
void TestTrendPanel::notFiniteSampleExportedAsDash()
{
    // 276 bytes are 69 floats. Those not replaced below stay zero, and replacing four bytes by
    // four keeps the length, which the positions of the later items depend on.
    QByteArray data(276, '\0');
    data.replace(0, 4, floatPayload(std::numeric_limits<float>::quiet_NaN())); // U1
    data.replace(4, 4, floatPayload(-std::numeric_limits<float>::infinity())); // U2
    data.replace(8, 4, floatPayload(231.5f));                                  // U3
    m_link->meter().setReplyData(0x9A, data);
    makePanel();
    connectLink();
    startSampling();

    exportTo(m_dir.filePath(QStringLiteral("not-finite.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Row 2 is the first sample. Column A holds the time, so U1, U2 and U3 are in B, C and D.
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("B2"))).toString(), QStringLiteral("—"));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("C2"))).toString(), QStringLiteral("—"));
    QVERIFY(sameValue(workbookValue(workbookCell(book, QStringLiteral("D2"))), QVariant(231.5)));
}

void TestTrendPanel::exportRefusals()
{
    makePanel();
    QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
    // Without samples the page refuses before it asks for a file name: the message is the one box
    // in the record.
    QCOMPARE(m_answers.asked, QStringList { QStringLiteral("information|提示|暂无采集数据") });

    connectLink();
    startSampling();
    // The target given is an existing folder, which cannot be written as a file, so the export
    // fails at writing and has to name the path.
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

    // An invalid QVariant means the key is not written to the settings, which is different from
    // storing an empty list as the next row does.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << defaultKeys << 500 << 300;
    QTest::newRow("empty channel list keeps the defaults")
        << QVariant(QStringList()) << QVariant(800) << QVariant(1000) << defaultKeys << 800 << 1000;
    QTest::newRow("P1 only") << QVariant(QStringList { "P1" }) << QVariant(700) << QVariant(50)
                             << QStringList { "P1" } << 700 << 50;
    // Stored F1 before U2, yet U2 is expected first, because the result follows the catalogue.
    // "SF" and "nope" leave no tick and no message.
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
        // The scope ends this settings object before the page reads the same keys.
        QSettings settings;
        if (storedChannels.isValid())
            settings.setValue(QStringLiteral("trend/channels"), storedChannels);
        if (storedInterval.isValid())
            settings.setValue(QStringLiteral("trend/interval"), storedInterval);
        if (storedWindow.isValid())
            settings.setValue(QStringLiteral("trend/window"), storedWindow);
    }
    makePanel();
    // A separate step after building the page; the constructor alone neither reads nor stores
    // these settings, as builtFromTheCatalogue() checks.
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
        // Compared with what is ticked, not with what was stored: F1, SF, nope, U2 comes back as
        // U2, F1.
        QCOMPARE(settings.value(QStringLiteral("trend/channels")).toStringList(), ticked);
        QCOMPARE(settings.value(QStringLiteral("trend/interval")).toInt(), interval);
        QCOMPARE(settings.value(QStringLiteral("trend/window")).toInt(), window);
    }

    // Every later change is stored at once.
    setTicked(QStringLiteral("SQ"), true);
    // SQ is ticked in none of the data rows, and the period and window set below differ from those
    // of every row, so each step is a real change.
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
    // Read straight after close() without waiting: the page has to react to the lost link at once.
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(!timer()->isActive());
    QCOMPARE(startButton()->text(), QStringLiteral("开始采集"));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(chart()->series().at(0).points, m_u1); // collected samples stay

    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以开始采集"));
    // Connecting again enables the button but does not resume sampling by itself; that is left to
    // the user.
    QVERIFY(!timer()->isActive());
    QVERIFY(startButton()->isEnabled());
}

void TestTrendPanel::journalFollowsTheRun()
{
    makePanel();
    connectLink();
    startSampling();
    collect(2);
    QCOMPARE(journalFiles().size(), 1);
    const QString first = journalFiles().first();
    QList<QByteArray> lines = journalLines(first);
    // One header and three ticks: the one from starting and two from collect().
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("time,U1,U2,U3,I1,I2,I3,P1,SP,F1"));
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> fields = lines.at(i + 1).split(',');
        QCOMPARE(fields.size(), 10);
        // The date, then the time the status line showed; the value as sent.
        QCOMPARE(QDate::fromString(QString::fromLatin1(fields.at(0).left(10)), "yyyy-MM-dd"), QDate::currentDate());
        // The first ten characters are the date, the eleventh separates it, and the rest is the
        // time as shown on the status line.
        QCOMPARE(QString::fromLatin1(fields.at(0).mid(11)), m_stamps.at(i));
        // Compared as float, the type the meter sends: the text in the journal has to carry enough
        // digits to give back exactly that value.
        QCOMPARE(fields.at(1).toFloat(), float(m_u1.at(i)));
    }

    // Unticking writes the new channels before the next tick.
    setTicked(QStringLiteral("SP"), false);
    collect(1);
    lines = journalLines(first);
    // The four lines from before, a second header without SP, and one tick. Each tick line belongs
    // to the nearest header above it, so the header has to come first.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(4), QByteArray("time,U1,U2,U3,I1,I2,I3,P1,F1"));
    QCOMPARE(lines.at(5).count(','), 8);

    // Clearing ends this journal; the acquisition goes on in a new one
    // (which may take the same name within the same second).
    QTest::mouseClick(button("清空"), Qt::LeftButton);
    // One file both before and after, as the old journal is removed when the new one opens. The
    // new one already holds its header though no tick has come in.
    QCOMPARE(journalFiles().size(), 1);
    const QString second = journalFiles().first();
    QCOMPARE(journalLines(second), QList<QByteArray>{"time,U1,U2,U3,I1,I2,I3,P1,F1"});
    collect(1);
    QCOMPARE(journalLines(second).size(), 2);

    // A normal stop keeps it while its samples are not exported; starting
    // again continues it.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已停止采集, 共 1 点"));
    const QList<QByteArray> stopped = journalLines(second);
    QCOMPARE(journalFiles(), QStringList{ second });
    startSampling();
    collect(1);
    QCOMPARE(journalFiles(), QStringList{ second });
    QVERIFY(journalLines(second).size() > stopped.size());
    // Continuing must append: the lines present at the stop have to be the unchanged beginning of
    // the file.
    QCOMPARE(journalLines(second).mid(0, stopped.size()), stopped);
    QTest::mouseClick(startButton(), Qt::LeftButton);

    // Clearing the stopped run ends it for good.
    QTest::mouseClick(button("清空"), Qt::LeftButton);
    QVERIFY(journalFiles().isEmpty());
    QVERIFY(QDir(TrendJournal::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestTrendPanel::lostLinkKeepsTheJournal()
{
    makePanel();
    connectLink();
    startSampling();
    collect(1);
    const QStringList files = journalFiles();
    QCOMPARE(files.size(), 1);

    // A lost link is no normal end: the same journal goes on after it.
    m_link->transport.close();
    QCOMPARE(journalFiles(), files);
    connectLink();
    startSampling();
    QCOMPARE(journalFiles(), files);
    // The header, two ticks before the loss and one after it. With the same channels ticked, no
    // second header is written when the journal goes on.
    QCOMPARE(journalLines(files.first()).size(), 4);

    // The page goes (the program ends) with samples never exported: the
    // journal stays for the next start, and no other program owns it now.
    m_link->transport.close();
    m_panel.reset();
    // While the page lived it owned the journal; only after the page is destroyed does
    // unfinished() list it.
    QCOMPARE(TrendJournal::unfinished().size(), 1);
    QCOMPARE(QFileInfo(TrendJournal::unfinished().first()).fileName(), files.first());
}

void TestTrendPanel::exportedRunLeavesNoJournal()
{
    makePanel();
    connectLink();
    startSampling();
    collect(1);
    m_link->transport.close();
    // The export covers everything collected, and that is what lets the page remove the journal
    // when it is destroyed.
    exportTo(m_dir.filePath(QStringLiteral("kept.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    m_panel.reset();
    QVERIFY(journalFiles().isEmpty());

    // Cleared while running, then the program ends: no tick to keep.
    makePanel();
    connectLink();
    startSampling();
    QTest::mouseClick(button("清空"), Qt::LeftButton);
    QCOMPARE(journalFiles().size(), 1);
    m_panel.reset();
    QVERIFY(journalFiles().isEmpty());

    // A journal without a single tick is not offered, only removed.
    {
        // Creating and dropping a journal leaves a file with a header and no ticks, as a program
        // killed right after starting would.
        std::unique_ptr<TrendJournal> empty = TrendJournal::create({"U1"});
        QVERIFY(empty);
    }
    QCOMPARE(journalFiles().size(), 1);
    makePanel();
    // Emptied so that the check below sees just the boxes the offer itself brings up.
    m_answers.asked.clear();
    m_panel->offerUnfinishedRun();
    QVERIFY(m_answers.asked.isEmpty());
    QVERIFY(journalFiles().isEmpty());
}

void TestTrendPanel::unfinishedRunOffered_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("journalKept");

    // After loading, the journal still exists even though an export has followed: it goes later,
    // together with the page.
    QTest::newRow("load") << 0 << false << true << true;
    QTest::newRow("discard") << 1 << true << false << false;
    // Discarding takes a second confirmation; refusing it has to leave things as they were, just
    // like "later".
    QTest::newRow("discard, not confirmed") << 1 << false << false << true;
    QTest::newRow("later") << 2 << false << false << true;
    QTest::newRow("box closed") << -1 << false << false << true;
}

void TestTrendPanel::unfinishedRunOffered()
{
    QFETCH(int, answer);
    QFETCH(bool, confirm);
    QFETCH(bool, loaded);
    QFETCH(bool, journalKept);

    // Three ticks, then the program was killed.
    const QString journal = crashedRun(3);
    QVERIFY(!journal.isEmpty());
    // Read before the page exists, because the offer quotes this time and the page might touch the
    // file when it loads it.
    const QDateTime lastWritten = QFileInfo(journal).lastModified();
    m_prompt.choiceAnswer = answer;
    m_answers.answer = confirm ? QMessageBox::Yes : QMessageBox::No;
    m_answers.savePath = m_dir.filePath(QStringLiteral("recovered.xlsx"));
    // The data rows share m_dir, so the workbook of the "load" row could otherwise be taken for
    // one written by a later row.
    QFile::remove(m_answers.savePath);

    makePanel();
    QSignalSpy shown(m_panel.get(), &TrendPanel::showRequested);
    m_answers.asked.clear();
    m_panel->offerUnfinishedRun();
    QVERIFY(!m_answers.asked.isEmpty());
    const QString when = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The start comes from the journal's first tick and the end from the file's modification time,
    // not from its last tick.
    QCOMPARE(m_answers.asked.at(0), offerText.arg(RunStart.toString(when), lastWritten.toString(when)));
    QCOMPARE(QFile::exists(journal), journalKept);
    QCOMPARE(shown.count(), loaded ? 1 : 0);

    if (answer == 1) {
        QCOMPARE(m_answers.asked.value(1), QStringLiteral("question|丢弃采集记录|确定删除这份采集记录吗? 删除后无法恢复。"));
        QCOMPARE(m_answers.asked.size(), 2);
    }
    if (!loaded) {
        QVERIFY(m_answers.asked.size() <= 2);
        QCOMPARE(tickedKeys(), defaultKeys);
        QVERIFY(!QFile::exists(m_answers.savePath));
        return;
    }

    // Loaded: the run's channels ticked, its samples shown; then straight
    // on to the export.
    QCOMPARE(m_prompt.progressLabels.first(), QStringLiteral("正在载入采集记录…"));
    // The ticks of the loaded run replace the default ones, since the samples shown belong to
    // those channels.
    QCOMPARE(tickedKeys(), QStringList({"U1", "P1"}));
    QCOMPARE(chart()->series().at(0).points, QVector<double>({230.0, 230.125, 230.25}));
    QCOMPARE(chart()->series().at(1).points, QVector<double>({3000.5, 2999.5, 2998.5}));
    QCOMPARE(m_answers.asked.size(), 2);
    // Only the beginning of the proposed name is compared; what follows the underscore is left
    // open.
    QVERIFY(m_answers.asked.at(1).startsWith(QStringLiteral("save|导出趋势数据|趋势数据_")));
    QCOMPARE(status(), QStringLiteral("已导出: %1").arg(m_answers.savePath));
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(workbookCell(book, "B1").value("value").toString(), QStringLiteral("A相电压(V)"));
    QCOMPARE(workbookCell(book, "A2").value("value").toString(), QStringLiteral("08:00:00.000"));
    // Row 4 is the third tick, 200 ms after the start, with the values 230.25 and 2998.5 checked
    // below.
    QCOMPARE(workbookCell(book, "A4").value("value").toString(), QStringLiteral("08:00:00.200"));
    QCOMPARE(workbookCell(book, "B4").value("value").toDouble(), 230.25);
    QCOMPARE(workbookCell(book, "C4").value("value").toDouble(), 2998.5);
    QVERIFY(workbookCell(book, "A5").isEmpty());

    // The loaded run is the page's own now: not offered again while it
    // lives, and gone once everything it held is exported.
    QVERIFY(TrendJournal::unfinished().isEmpty());
    m_panel.reset();
    QVERIFY(!QFile::exists(journal));
}

void TestTrendPanel::cancelledExportKeepsPreviousFile()
{
    const QString journal = crashedRun(200);
    QVERIFY(!journal.isEmpty());
    m_prompt.choiceAnswer = 0;
    // An empty path counts as a dismissed save dialog, so loading ends without an export and the
    // status line still shows what was loaded.
    m_answers.savePath.clear(); // the export after loading: not now
    makePanel();
    m_panel->offerUnfinishedRun();
    QCOMPARE(status(), QStringLiteral("已载入未完成的采集: 共 200 点, 通道 2 个"));

    const QString target = m_dir.filePath(QStringLiteral("previous.xlsx"));
    {
        // The scope closes the file, so its bytes are on the disk before the export aims at the
        // same path.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("previous workbook");
    }
    m_prompt.cancelAt = 120;
    m_answers.asked.clear();
    m_answers.savePath = target;
    QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
    QCOMPARE(m_prompt.progressLabels.last(), QStringLiteral("正在导出趋势数据…"));
    // The export stops at the first refusal: no progress call comes after the one with 120 of 200.
    QCOMPARE(m_prompt.lastProgress, qint64(120));
    QCOMPARE(m_prompt.progressTotal, qint64(200));
    QCOMPARE(status(), QStringLiteral("已取消导出"));
    QCOMPARE(m_answers.asked.size(), 1); // the save dialog, no warning
    QCOMPARE(readFileBytes(target), QByteArray("previous workbook"));
    // Hidden files are included, so an unfinished workbook left beside the target under a name
    // starting with "previous" would be found too.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("previous*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("previous.xlsx")});
}

void TestTrendPanel::failedJournalIsShown()
{
    // Something that is no folder where the journals go.
    QVERIFY(QDir().mkpath(QFileInfo(TrendJournal::folder()).absolutePath()));
    {
        // A plain file under the folder's name keeps the folder from being created, so no journal
        // can be opened. Its parent was made first, since init() may have left nothing there.
        QFile blocker(TrendJournal::folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    makePanel();
    connectLink();
    startSampling();
    QVERIFY2(status().endsWith(QStringLiteral(" · 采集记录写入失败, 程序意外退出时数据将丢失")), qPrintable(status()));
    // The sample still counts: a failing journal adds a warning but does not stop the acquisition.
    QCOMPARE(status().section(QStringLiteral(" · "), 1, 1), QStringLiteral("1 点"));
    QVERIFY(QFile::remove(TrendJournal::folder()));

    // A journal that stops on a full disk says why, as the system does.
    QTest::mouseClick(button("清空"), Qt::LeftButton);
    // With the blocking file gone, clearing opened a new journal, so the warning has to disappear
    // with the next tick.
    collect(1);
    QVERIFY2(!status().contains(QStringLiteral("写入失败")), qPrintable(status()));
    const QStringList files = journalFiles();
    QCOMPARE(files.size(), 1);
    {
        // Ten bytes are room for the date of the next line and no more, so the write fails midway
        // with EFBIG. The scope lifts the limit again before the workbook tests that follow.
        FileSizeLimit full(QFileInfo(QDir(TrendJournal::folder()).filePath(files.first())).size() + 10);
        QVERIFY(full.isSet());
        collect(1);
    }
    // The expected reason comes from qt_error_string(), so the check holds in whatever language
    // the system reports it.
    QVERIFY2(status().endsWith(QStringLiteral(" · 采集记录写入失败, 程序意外退出时数据将丢失 (原因: %1)")
                                   .arg(qt_error_string(EFBIG))),
             qPrintable(status()));
}

void TestTrendPanel::dayLongRunContinuesOnTheNextSheet()
{
    // A run longer than a sheet holds, left behind by a crash; written
    // straight into the journal's form, which is far quicker than ticks.
    const qint64 ticks = SheetRowLimit + 1;
    const QString journal = crashedRun(0);
    QVERIFY(!journal.isEmpty());
    {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        QByteArray block;
        const qint64 startMs = RunStart.time().msecsSinceStartOfDay();
        for (qint64 i = 0; i < ticks; ++i) {
            // Counted from midnight of the first day. The run lasts about 29 hours from 08:00, so
            // it passes midnight once: the quotient becomes the next date and the remainder the
            // time of day.
            const qint64 ms = startMs + 100 * i;
            block += RunStart.date().addDays(ms / 86400000).toString("yyyy-MM-dd").toLatin1() + ' '
                + TrendStore::timeText(int(ms % 86400000)).toLatin1();
            // U1 repeats every 1000 ticks and P1 is the tick number, so a cell tells which tick it
            // came from: tick 1048574 gives 574.5 and 1048574.
            block += ',' + QByteArray::number(int(i % 1000)) + ".5," + QByteArray::number(i) + '\n';
            // Written in blocks of about 1 MiB, so that neither a million small writes nor the
            // whole text in memory is needed. What is left goes out after the loop.
            if (block.size() > (1 << 20)) {
                QVERIFY(file.write(block) == block.size());
                block.clear();
            }
        }
        QVERIFY(file.write(block) == block.size());
    }
    m_prompt.choiceAnswer = 0;
    m_answers.savePath = m_dir.filePath(QStringLiteral("day.xlsx"));
    makePanel();
    m_panel->offerUnfinishedRun();
    QCOMPARE(status(), QStringLiteral("已导出: %1").arg(m_answers.savePath));

    QString error;
    // "1" picks the second sheet, counting from zero, for its rows to be returned. The first one
    // is judged by the end of its XML below.
    const QJsonObject book = readLongWorkbook(m_answers.savePath, QStringLiteral("1"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    const QJsonArray sheets = book.value("sheets").toArray();
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets.at(0).toObject().value("name").toString(), QStringLiteral("电能数据"));
    QCOMPARE(sheets.at(1).toObject().value("name").toString(), QStringLiteral("电能数据 (2)"));
    // Tick 1048574 is the last row of the first sheet, 1048575 the first
    // data row of the next, below the same header row.
    const QString tail = book.value("tails").toObject().value("xl/worksheets/sheet1.xml").toString();
    QVERIFY2(tail.endsWith(QStringLiteral("<c r=\"B1048576\"><v>574.5</v></c><c r=\"C1048576\"><v>1048574</v></c>"
                                          "</row></sheetData></worksheet>")),
             qPrintable(tail));
    const QJsonObject second = sheets.at(1).toObject();
    // The header repeated, then ticks 1048575 and 1048576.
    QCOMPARE(second.value("rows").toInt(), 3);
    const QJsonArray rows = second.value("first").toArray();
    QCOMPARE(rows.at(0).toArray(), QJsonArray({"时间", "A相电压(V)", "A相有功(W)"}));
    QCOMPARE(rows.at(1).toArray(),
             QJsonArray({RunStart.addMSecs(100 * (ticks - 2)).toString("HH:mm:ss.zzz"), 575.5, 1048575}));
    QCOMPARE(second.value("last").toArray().at(1).toArray().at(2).toDouble(), 1048576.0);
}

// Journals as the next start finds them, edited, damaged or cut: whatever
// can be read is offered and exported as usual, and the bytes found stay on
// the disk (in the journal, or set aside under a name that says so) until
// everything read is in a workbook.
void TestTrendPanel::journalsAsFound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("offered");  // else nothing could be read, and the user is told
    QTest::addColumn<QString>("loaded"); // the status line after loading
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QVariantList>("firstRow");
    QTest::addColumn<bool>("setAside");

    // The status line after loading; %1 is the number of ticks and %2 the number of channels.
    const QString loaded = QStringLiteral("已载入未完成的采集: 共 %1 点, 通道 %2 个");
    const QStringList u1p1{"A相电压(V)", "A相有功(W)"};
    const QVariantList first{"08:00:00.000", 230.0, 3000.5};
    // The length is given because the bytes begin with NUL, where a plain literal would end. The
    // three NULs and the 'e' stand where "time" was; the names behind it are intact, so all 600
    // ticks load and the header counts as the one incomplete line.
    QTest::newRow("damaged header") << QByteArray("\0\0\0e,U1,P1\n", 11) + runLines(600) << true
                                    << loaded.arg(600).arg(2) + QStringLiteral(" (1 行记录不完整, 已略去)") << u1p1
                                    << first << true;
    // The tick lines are sound, but nothing says which channels they belong to, so nothing is
    // loaded and the file is set aside.
    QTest::newRow("no header") << runLines(600) << false << QString() << QStringList() << QVariantList() << true;
    QTest::newRow("CRLF") << "time,U1,P1\r\n" + runLines(3, "\r\n") << true << loaded.arg(3).arg(2) << u1p1 << first
                          << false;
    QTest::newRow("no milliseconds") << "time,U1,P1\n" + runLines(3, "\n", QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                     << true << loaded.arg(3).arg(2) << u1p1 << first << false;
    // For a line written in UTC with a trailing Z. It has to land one second after the first
    // line's instant or on its own time, depending on the machine's zone, so only the first row is
    // compared.
    const QDateTime utc = RunStart.toUTC();
    QTest::newRow("zone suffix")
        << "\xEF\xBB\xBFtime,U1,P1\r\n" + runLines(1, "\r\n", QStringLiteral("yyyy-MM-dd HH:mm:ss+08:00"))
               + utc.addSecs(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1() + ",231,2999.5\r\n"
        << true << loaded.arg(2).arg(2) << u1p1
        << QVariantList{QDateTime(RunStart.date(), RunStart.time(), Qt::OffsetFromUTC, 8 * 3600)
                            .toLocalTime()
                            .toString(QStringLiteral("HH:mm:ss.zzz")),
                        230.0, 3000.5}
        << false;
    // Four fields stand under a header of three names in each line, so no line can be matched to
    // the channels and the journal counts as unreadable.
    QTest::newRow("extra field") << "time,U1,P1\n" + runLines(3).replace("\n", ",7\n") << false << QString()
                                 << QStringList() << QVariantList() << true;
    // U4 and XYZ are not in the catalogue. They keep their place between the others and appear
    // under their own names without a unit.
    QTest::newRow("unknown channels")
        << QByteArray("time,U1,U4,I1,XYZ,F1\n2024-05-01 08:00:00.000,230,231,10,-1.5,50\n"
                      "2024-05-01 08:00:01.000,230.5,231.5,10.5,-2.5,50.5\n")
        << true << loaded.arg(2).arg(5) + QStringLiteral(" (其中 2 个本程序未列出, 按原名保留: U4, XYZ)")
        << QStringList{caption("U1"), "U4", caption("I1"), "XYZ", caption("F1")}
        << QVariantList{"08:00:00.000", 230.0, 231.0, 10.0, -1.5, 50.0} << false;
}

void TestTrendPanel::journalsAsFound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, offered);
    QFETCH(QString, loaded);
    QFETCH(QStringList, headers);
    QFETCH(QVariantList, firstRow);
    QFETCH(bool, setAside);

    const QString journal = journalFound(bytes);
    QVERIFY(!journal.isEmpty());
    m_prompt.choiceAnswer = 0; // 载入
    // Leaves the loaded run unexported, so the folder can be examined before the export further
    // down.
    m_answers.savePath.clear(); // the export after loading: not yet
    makePanel();
    m_answers.asked.clear();
    m_panel->offerUnfinishedRun();

    // Wherever the bytes are now, they are all there.
    const QStringList aside = QDir(TrendJournal::folder())
                                  .entryList({QStringLiteral("trend-20240501-080000-damaged-*.csv")}, QDir::Files);
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    // Where the bytes found must be now: in the copy set aside if there was damage, otherwise
    // still in the journal itself.
    const QString kept = setAside ? QDir(TrendJournal::folder()).filePath(aside.value(0)) : journal;
    QCOMPARE(readFileBytes(kept), bytes);

    QVERIFY(!m_answers.asked.isEmpty());
    QCOMPARE(m_answers.asked.first().startsWith(QStringLiteral("choice|未完成的趋势采集|")), offered);
    if (setAside) {
        // The notice of damage follows the offer when something could be read, and is the one box
        // when nothing could.
        const QString told = m_answers.asked.at(offered ? 1 : 0);
        QVERIFY2(told.startsWith(offered ? QStringLiteral("information|采集记录不完整|")
                                         : QStringLiteral("information|采集记录无法读取|")),
                 qPrintable(told));
        QVERIFY2(told.contains(QDir::toNativeSeparators(kept)), qPrintable(told));
    }
    if (!offered) {
        QCOMPARE(m_answers.asked.size(), 1);
        QCOMPARE(status(), QStringLiteral("未连接"));
        m_panel.reset();
        // Neither the journal under its first name nor a lock file may remain, just the copy set
        // aside.
        QCOMPARE(folderFiles(), aside); // the user's file, and nothing else
        QVERIFY(TrendJournal::unfinished().isEmpty());
        return;
    }
    QCOMPARE(m_answers.asked.size(), setAside ? 3 : 2); // offer, (damage), export dialog
    if (setAside)
        QCOMPARE(status(), loaded + QStringLiteral(" · 原记录已另存为 %1").arg(QDir::toNativeSeparators(kept)));
    else
        QCOMPARE(status(), loaded);

    exportTo(m_dir.filePath(QStringLiteral("found.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Rows count from one here, as in the workbook, and columns from zero: (2, 0) is A2.
    const auto cellAt = [&book](int row, int column) {
        return workbookValue(workbookCell(book, QStringLiteral("%1%2").arg(QChar('A' + column)).arg(row)));
    };
    QStringList exported;
    QVariantList row;
    for (int c = 0; c <= headers.size(); ++c) {
        exported << cellAt(1, c).toString();
        row << cellAt(2, c);
    }
    QCOMPARE(exported, QStringList{"时间"} + headers);
    // The column right after the last header: with five channels the sheet ends at F and G must be
    // empty.
    QVERIFY(workbookCell(book, QStringLiteral("%1%2").arg(QChar('A' + headers.size() + 1)).arg(1)).isEmpty());
    for (int c = 0; c < row.size(); ++c)
        QVERIFY2(sameValue(row.at(c), firstRow.at(c)), qPrintable(QStringLiteral("%1: %2").arg(c).arg(row.at(c).toString())));

    // Everything read is in the workbook: the program's own journal goes
    // with the page; what it could not read stays, as it was found.
    m_panel.reset();
    // Without damage aside is empty, so this also requires that the folder holds nothing at all.
    QCOMPARE(folderFiles(), aside);
    if (setAside)
        QCOMPARE(readFileBytes(kept), bytes);
}

// Channels the program does not list stay with their samples whatever is
// ticked, take no made-up values when acquisition goes on, and go when the
// samples are cleared.
void TestTrendPanel::unlistedChannelsStayWithTheirSamples()
{
    QVERIFY(!journalFound("time,U1,U4,I1,XYZ\n2024-05-01 08:00:00.000,230,231,10,-1.5\n").isEmpty());
    m_prompt.choiceAnswer = 0;
    m_answers.savePath.clear();
    makePanel();
    m_panel->offerUnfinishedRun();
    // The ticks show just the listed channels of the run; U4 and XYZ have no row in the list and
    // are visible in the chart alone.
    QCOMPARE(tickedKeys(), QStringList({"U1", "I1"}));
    const auto names = [this] {
        QStringList n;
        for (const CurveSeries &series : chart()->series())
            n << series.name;
        return n;
    };
    // Right after loading the series keep the order of the journal's header.
    QCOMPARE(names(), QStringList({catalogueItem("U1").name, "U4", catalogueItem("I1").name, "XYZ"}));

    setTicked(QStringLiteral("I1"), false);
    setTicked(QStringLiteral("F1"), true);
    // Once the ticks change, the ticked channels come first in catalogue order and the unlisted
    // ones follow. The export below uses the same order, which puts U4 in column D and XYZ in E.
    QCOMPARE(names(), QStringList({catalogueItem("U1").name, catalogueItem("F1").name, "U4", "XYZ"}));
    QCOMPARE(chart()->series().at(2).points, QVector<double>({231}));
    // Unlisted channels are not stored as a choice of the user, since they belong to the samples
    // and not to the list.
    QCOMPARE(QSettings().value(QStringLiteral("trend/channels")).toStringList(), QStringList({"U1", "F1"}));

    connectLink();
    startSampling();
    // Stopped after the one reply startSampling() waits for, so the workbook has the loaded tick
    // in row 2 and the new one in row 3.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    exportTo(m_dir.filePath(QStringLiteral("unlisted.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(workbookValue(workbookCell(book, "D1")).toString(), QStringLiteral("U4"));
    QVERIFY(sameValue(workbookValue(workbookCell(book, "D2")), 231.0));
    // The meter sends nothing for U4 or XYZ, so the new row shows a dash there, not a zero or the
    // previous value.
    QCOMPARE(workbookValue(workbookCell(book, "D3")).toString(), QStringLiteral("—"));
    QCOMPARE(workbookValue(workbookCell(book, "E3")).toString(), QStringLiteral("—"));
    QVERIFY(qAbs(workbookValue(workbookCell(book, "B3")).toDouble() - 230) < 30); // the meter's U1

    QTest::mouseClick(button("清空"), Qt::LeftButton);
    QCOMPARE(names(), QStringList({catalogueItem("U1").name, catalogueItem("F1").name}));
}

// A journal of 20 000 channels: loaded in a store that takes little room
// for few ticks, drawn as far as a chart can, and exported over two sheets
// side by side (a sheet has 16 384 columns), every channel under its key.
void TestTrendPanel::twentyThousandChannelsLoadAndExport()
{
    const int channels = 20000;
    const int ticks = 3;
    QByteArray bytes("time");
    // Padded to five digits, so that channel 1 is K00001 and a key's text gives its number, which
    // the checks at the end rely on.
    for (int c = 1; c <= channels; ++c)
        bytes += ",K" + QByteArray::number(c).rightJustified(5, '0');
    bytes += '\n';
    for (int t = 0; t < ticks; ++t) {
        bytes += RunStart.addSecs(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        // Channel and tick can be read from the value: channel 7 at the second tick is 7.5. The
        // largest with a fraction, 20000.5, just fits the six significant digits number() writes.
        for (int c = 1; c <= channels; ++c)
            bytes += ',' + QByteArray::number(c + 0.5 * t);
        bytes += '\n';
    }
    const QString journal = journalFound(bytes);
    QVERIFY(!journal.isEmpty());
    m_prompt.choiceAnswer = 0;
    m_answers.savePath.clear();
    makePanel();
    m_panel->offerUnfinishedRun();
    // The message names the first eight unlisted channels and shortens the rest, so its length
    // does not grow with the journal.
    QCOMPARE(status(), QStringLiteral("已载入未完成的采集: 共 3 点, 通道 20000 个 (其中 20000 个本程序未列出, 按原名保留: "
                                      "K00001, K00002, K00003, K00004, K00005, K00006, K00007, K00008, …)"
                                      " · 图中显示前 69 个通道"));
    QCOMPARE(chart()->series().size(), 69);
    QCOMPARE(chart()->series().at(68).name, QStringLiteral("K00069"));
    // Loading alone must not rewrite the journal, as nothing of it has been exported yet.
    QCOMPARE(readFileBytes(journal), bytes);

    exportTo(m_dir.filePath(QStringLiteral("wide.xlsx")), QStringLiteral("导出趋势数据"), QStringLiteral("趋势数据"),
             QStringLiteral("已导出: %1 (通道多于一个工作表的列数, 分 2 个工作表写入, 每个工作表首列为时间)"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readLongWorkbook(m_answers.savePath, QStringLiteral("0,1"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    const QJsonArray sheets = book.value("sheets").toArray();
    QCOMPARE(sheets.size(), 2);
    QStringList keys;
    for (int part = 0; part < 2; ++part) {
        const QJsonObject sheet = sheets.at(part).toObject();
        QCOMPARE(sheet.value("name").toString(), part == 0 ? QStringLiteral("电能数据") : QStringLiteral("电能数据 (2)"));
        QCOMPARE(sheet.value("rows").toInt(), ticks + 1);
        const QJsonArray rows = sheet.value("first").toArray();
        const QJsonArray header = rows.at(0).toArray();
        // Both sheets begin with a time column, so the first holds 16383 channels and the second
        // the other 3617, which makes 3618 columns.
        QCOMPARE(header.size(), part == 0 ? 16384 : 1 + channels - 16383);
        QCOMPARE(header.at(0).toString(), QStringLiteral("时间"));
        const QJsonArray second = sheet.value("last").toArray().at(0).toArray(); // the second tick
        QCOMPARE(second.at(0).toString(), QStringLiteral("08:00:01.000"));
        for (int i = 1; i < header.size(); ++i) {
            keys << header.at(i).toString();
            // keys has just grown by this channel, so its size is the channel's number counted
            // across both sheets, and the second tick adds 0.5.
            QCOMPARE(second.at(i).toDouble(), keys.size() + 0.5);
        }
    }
    QCOMPARE(keys.size(), channels);
    QCOMPARE(keys.first(), QStringLiteral("K00001"));
    // Index 16382 is the last channel of the first sheet and 16383 the first of the second: none
    // is lost or written twice at the seam.
    QCOMPARE(keys.at(16382), QStringLiteral("K16383"));
    QCOMPARE(keys.at(16383), QStringLiteral("K16384"));
    QCOMPARE(keys.last(), QStringLiteral("K20000"));

    // All of it in the workbook: the journal goes with the page.
    m_panel.reset();
    QVERIFY(folderFiles().isEmpty());
}

// Provides the application object the widgets need and runs the private slots above. The moc
// output has to be included after it, because the class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestTrendPanel)
#include "tst_trendpanel.moc"
