// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagerig.h"
#include "waitfor.h"

#include "prompt/modaldialog.h"
#include "link/kvcodec.h"
#include "report/htmlsink.h"
#include "report/reportpanel.h"
#include "steady/steadystaterun.h"
#include "report/verdictpanel.h"

#include <QDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

namespace {

constexpr quint8 DataBlock = 0x9A;
const QString Dash = QStringLiteral("—");
constexpr double RatedKw = 100;
// Voltage and frequency back within about 0.1 % this long after a change.
constexpr double Recovery = 2.5;
// Twice the spread the run allows over its window: a reading off by more
// is one from the settling after a load change.
constexpr double VoltageUnsettled = 0.01;
constexpr double FrequencyUnsettled = 0.002;
constexpr int SettleSeconds = 3;
// Long enough for any row to settle on a slow machine; never reached when
// the run works.
constexpr int RowTimeout = 60000;

// The data offsets of the quantities a row holds, as the meter sends them.
struct Quantity
{
    double LoadRow::*field;
    int offset;
};
const Quantity Quantities[] = {
    { &LoadRow::ua, 0 },  { &LoadRow::ub, 4 },  { &LoadRow::uc, 8 },    { &LoadRow::uAvg, 12 },
    { &LoadRow::ia, 16 }, { &LoadRow::ib, 20 }, { &LoadRow::ic, 24 },   { &LoadRow::power, 44 },
    { &LoadRow::pf, 92 }, { &LoadRow::frequency, 96 },
};

// One data block the meter sent, with the state of the simulated set then.
struct Reading
{
    QByteArray frame;
    double time;              // s of the meter's clock
    double voltageTransient;  // share of the voltage not yet recovered
    double frequencyTransient;
};

// The run recorded `row` when the meter had sent `sent` data blocks: the
// mean of the last `readings` of them.
struct Recorded
{
    int row;
    int sent;
    int readings;
};

double sent(const Reading &r, int offset)
{
    return floatAt(r.frame, Kv::DataStart + offset);
}

bool unsettled(const Reading &r)
{
    return std::abs(r.voltageTransient) > VoltageUnsettled || std::abs(r.frequencyTransient) > FrequencyUnsettled;
}

} // namespace

class TestSteadyStateRun : public QObject, public PageRig<ReportPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fillsEveryRowWithSettledMeans();
    void plateauShorterThanTheSettleTime();
    void wrongLoadSkipAndStop();
    void overwriteIsAsked();
    void failedReadStartsTheWindowOver();
    void slowLineGetsOneReadAtATime();
    void refused_data();
    void refused();
    void settleTimeRemembered();

private:
    void makeReport(const QString &ratedKw = QString::number(RatedKw));
    void startAt(int row);
    void click(const char *text) { QTest::mouseClick(button(text), Qt::LeftButton); }
    SteadyStateRun *run() const { return m_panel->findChild<SteadyStateRun *>(); }
    QTableWidget *table() const { return m_panel->findChild<QTableWidget *>(); }
    int selectedRow() const
    {
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    bool waitForStatus(const QString &text, int timeoutMs = RowTimeout)
    {
        return waitFor([this, text] { return status() == text; }, timeoutMs);
    }
    bool waitForRecorded(int count, int timeoutMs = RowTimeout)
    {
        return waitFor([this, count] { return m_recorded.size() >= count; }, timeoutMs);
    }
    // The recorded row holds the mean of its window as the meter sent it,
    // taken at the row's load after the set had recovered.
    void checkWindow(const Recorded &recorded, int firstAllowed = 0);

    QList<Reading> m_readings;
    QList<Recorded> m_recorded;
    QStringList m_progress;
};

void TestSteadyStateRun::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
    m_readings.clear();
    m_recorded.clear();
    m_progress.clear();
    QObject::connect(&m_link->server, &SimPtyServer::replied, [this](quint8 command, const QByteArray &frame) {
        if (command != DataBlock)
            return;
        const SimGenerator &set = m_link->meter().generator();
        m_readings.append({ frame, set.time(), set.voltageTransient(), set.frequencyTransient() });
    });
}

void TestSteadyStateRun::cleanup()
{
    ModalDialog::setHandler(nullptr);
    tearDown();
}

void TestSteadyStateRun::makeReport(const QString &ratedKw)
{
    makePanel();
    QObject::connect(run(), &SteadyStateRun::rowSettled, [this](int row, const LoadReading &, int readings, double) {
        m_recorded.append({ row, int(m_readings.size()), readings });
    });
    QObject::connect(run(), &SteadyStateRun::progress, [this](const QString &text) { m_progress << text; });
    m_panel->resize(1300, 700);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));

    ModalDialog::setHandler([ratedKw](QDialog &dialog) {
        const auto field = [&dialog](const char *caption) {
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (label->text() == QString::fromUtf8(caption))
                    return qobject_cast<QLineEdit *>(label->buddy());
            }
            return static_cast<QLineEdit *>(nullptr);
        };
        field("额定功率 kW")->setText(ratedKw);
        field("额定电压 V")->setText(QStringLiteral("230"));
        dialog.accept();
        return dialog.result();
    });
    click("填写试验信息");
    ModalDialog::setHandler(nullptr);
    m_panel->findChild<QSpinBox *>()->setValue(SettleSeconds);
}

void TestSteadyStateRun::startAt(int row)
{
    table()->selectRow(row);
    click("自动采集稳态");
    QVERIFY(run()->isRunning());
    QVERIFY(!button("自动采集稳态")->isEnabled());
    QVERIFY(!button("导入到选中档")->isEnabled());
    QVERIFY(button("停止")->isEnabled());
    QVERIFY(button("跳过")->isEnabled());
}

void TestSteadyStateRun::checkWindow(const Recorded &recorded, int firstAllowed)
{
    const int first = recorded.sent - recorded.readings;
    QVERIFY2(first >= firstAllowed, qPrintable(QStringLiteral("row %1 from reading %2").arg(recorded.row).arg(first)));
    const QList<Reading> window = m_readings.mid(first, recorded.readings);
    QVERIFY(window.size() == recorded.readings && !window.isEmpty());
    // At least the settle time, read every half second.
    QVERIFY2(recorded.readings >= 2 * SettleSeconds, qPrintable(QString::number(recorded.readings)));
    QVERIFY(window.last().time - window.first().time >= SettleSeconds - 0.25);

    const LoadRow &row = m_panel->reportData().loadRows.at(recorded.row);
    QVERIFY(row.hasData);
    for (const Quantity &q : Quantities) {
        double sum = 0;
        for (const Reading &r : window)
            sum += sent(r, q.offset);
        const double mean = sum / window.size();
        QVERIFY2(std::abs(row.*q.field - mean) <= 1e-9 * std::abs(mean),
                 qPrintable(QStringLiteral("row %1, offset %2: %3, not %4")
                                .arg(recorded.row)
                                .arg(q.offset)
                                .arg(row.*q.field, 0, 'g', 12)
                                .arg(mean, 0, 'g', 12)));
    }
    const int load = ReportData::nominalLoad(recorded.row);
    for (const Reading &r : window) {
        QVERIFY(std::abs(sent(r, 44) / (RatedKw * 1000) * 100 - load) < 3.0);
        // No reading from the settling after the load change.
        QVERIFY2(!unsettled(r),
                 qPrintable(QStringLiteral("row %1 at %2 s: U %3, F %4")
                                .arg(recorded.row)
                                .arg(r.time)
                                .arg(r.voltageTransient)
                                .arg(r.frequencyTransient)));
    }
    const QString note = QStringLiteral("稳态平均值: %1 次读数, 历时 ").arg(recorded.readings);
    for (int c = 0; c <= 11; ++c)
        QVERIFY2(table()->item(recorded.row, c)->toolTip().startsWith(note),
                 qPrintable(table()->item(recorded.row, c)->toolTip()));
    QCOMPARE(table()->item(recorded.row, 12)->toolTip(), QString());
}

// The load bank's operator steps the load when the page asks for it; the
// run walks all eleven rows by itself and records each once the set has
// recovered and held still for the settle time.
void TestSteadyStateRun::fillsEveryRowWithSettledMeans()
{
    m_link->meter().setLoadProfile({ { 0, 0 } }, RatedKw, Recovery);
    makeReport();
    QVERIFY(m_link->connect());
    QList<int> entered;
    int toStep = -1;
    QObject::connect(run(), &SteadyStateRun::rowEntered, [&entered, &toStep](int row) {
        entered << row;
        toStep = row;
    });
    QStringList asked;
    QObject::connect(run(), &SteadyStateRun::progress, [this, &toStep, &asked](const QString &text) {
        if (toStep < 0 || !text.startsWith(QStringLiteral("等待 ")))
            return;
        asked << text;
        m_link->meter().stepLoad(ReportData::nominalLoad(toStep));
        toStep = -1;
    });
    startAt(0);
    QCOMPARE(status(), QStringLiteral("自动采集稳态: 从「空载」档开始, 稳定时间 3 s"));
    QVERIFY(waitFor([this] { return !run()->isRunning(); }, 11 * RowTimeout));
    QCOMPARE(status(), QStringLiteral("自动采集完成: 记录 11 档, 跳过 0 档"));
    QCOMPARE(entered, (QList<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    QCOMPARE(m_recorded.size(), 11);
    for (int r = 0; r < 11; ++r) {
        QCOMPARE(m_recorded.at(r).row, r);
        checkWindow(m_recorded.at(r), r == 0 ? 0 : m_recorded.at(r - 1).sent);
    }
    // The set did go through its transients: readings the run left out.
    int unsettledReadings = 0;
    for (const Reading &r : qAsConst(m_readings))
        unsettledReadings += unsettled(r);
    QVERIFY2(unsettledReadings >= 4, qPrintable(QString::number(unsettledReadings)));
    // Each row asked for its load while the bank stood at the row before
    // (the first row found the set idle already), then counted the steady
    // seconds; the load never mismatched.
    QCOMPARE(asked.size(), 10);
    for (int r = 1; r < 11; ++r) {
        const QRegularExpression waiting(QStringLiteral("^等待 %1 \\(当前 (-?\\d+\\.\\d)%\\) …$")
                                             .arg(QRegularExpression::escape(SteadyStateRun::loadName(ReportData::nominalLoad(r)))));
        const QRegularExpressionMatch match = waiting.match(asked.at(r - 1));
        QVERIFY2(match.hasMatch(), qPrintable(asked.at(r - 1)));
        QVERIFY(std::abs(match.captured(1).toDouble() - ReportData::nominalLoad(r - 1)) < 3);
    }
    QVERIFY(m_progress.contains(QStringLiteral("50% 负载: 稳定 1 / 3 s")));
    QVERIFY(m_progress.contains(QStringLiteral("空载: 稳定 2 / 3 s")));
    QVERIFY(m_progress.filter(QStringLiteral("不符")).isEmpty());

    // The report and the verdict from the recorded rows.
    HtmlSink html;
    m_panel->writeReport(html);
    for (int r = 0; r < 11; ++r) {
        for (int c = 1; c <= 11; ++c)
            QVERIFY2(html.cell(24 + r, c).text != Dash, qPrintable(QStringLiteral("%1, %2").arg(r).arg(c)));
    }
    QCOMPARE(html.cell(24 + 4, 1).text, QString::number(m_panel->reportData().loadRows.at(4).power / 1000, 'f', 3));
    QCOMPARE(html.cell(35, 0).text, QStringLiteral("稳态电压偏差 δUst (%)"));
    QVERIFY(html.cell(35, 5).text != Dash);
    QCOMPARE(html.cell(36, 0).text, QStringLiteral("频率降 δfst (%)"));
    QVERIFY(html.cell(36, 5).text != Dash);
    const ClassVerdict &verdict = m_panel->findChild<VerdictPanel *>()->verdict();
    QVERIFY(verdict.line(LimitQuantity::VoltageDeviation).verdict != Verdict::NotMeasured);
    QVERIFY(verdict.line(LimitQuantity::FrequencyDroop).verdict != Verdict::NotMeasured);
    QVERIFY(button("自动采集稳态")->isEnabled());
    QVERIFY(button("导入到选中档")->isEnabled());
    QVERIFY(!button("停止")->isEnabled());
}

// A load held for less than the settle time is not recorded, however still
// it was; the row waits for the next stretch that is long enough.
void TestSteadyStateRun::plateauShorterThanTheSettleTime()
{
    m_link->meter().setLoadProfile({ { 0, 0 }, { 1, 25 }, { 3, 0 }, { 5, 25 } }, RatedKw, 1.0);
    makeReport();
    QVERIFY(m_link->connect());
    startAt(1);
    QVERIFY(waitForRecorded(1));
    QCOMPARE(m_recorded.first().row, 1);
    // The short stretch was seen settling, and left.
    const int settling = m_progress.indexOf(QRegularExpression(QStringLiteral("^25% 负载: 稳定 \\d / 3 s$")));
    QVERIFY2(settling >= 0, qPrintable(m_progress.join(QLatin1Char('\n'))));
    QVERIFY(m_progress.indexOf(QRegularExpression(QStringLiteral("^等待 25% 负载 \\(当前 \\d\\.\\d%\\) …$")), settling) > 0);
    // The window lies in the second stretch at 25 %.
    const double start = m_readings.first().time;
    int firstAllowed = 0;
    while (m_readings.at(firstAllowed).time < start + 5)
        ++firstAllowed;
    checkWindow(m_recorded.first(), firstAllowed);
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("等待 50% 负载 (当前 2")); }));
    QCOMPARE(selectedRow(), 2);
    click("停止");
}

// A load that belongs to another row is named and never recorded; 跳过 goes
// on to the next row, 停止 ends the run and its reading.
void TestSteadyStateRun::wrongLoadSkipAndStop()
{
    m_link->meter().setLoadProfile({ { 0, 77 } }, RatedKw, 1.0);
    makeReport();
    QVERIFY(m_link->connect());
    startAt(2);
    const QRegularExpression wrong(QStringLiteral("^负载与档位不符 \\(当前 (\\d+)%, 应为 50%\\)$"));
    QVERIFY(waitFor([&] { return wrong.match(status()).hasMatch(); }));
    const int shown = wrong.match(status()).captured(1).toInt();
    QVERIFY2(shown >= 76 && shown <= 78, qPrintable(status()));
    // Well past the settle time, still nothing.
    QTest::qWait((SettleSeconds + 2) * 1000);
    QVERIFY(wrong.match(status()).hasMatch());
    QVERIFY(m_recorded.isEmpty());
    QVERIFY(!m_panel->reportData().loadRows.at(2).hasData);
    QVERIFY(m_progress.filter(QStringLiteral("稳定")).isEmpty());

    // 77 % lies within 3 % of the next row's 75 %.
    click("跳过");
    QCOMPARE(status(), QStringLiteral("已跳过「50%」档"));
    QCOMPARE(selectedRow(), 3);
    QVERIFY(waitForRecorded(1));
    QCOMPARE(m_recorded.first().row, 3);
    QVERIFY2(status().startsWith(QStringLiteral("已记录「75%」档: ")) || status().startsWith(QStringLiteral("等待 100%")),
             qPrintable(status()));
    checkWindow(m_recorded.first());
    QVERIFY(!m_panel->reportData().loadRows.at(2).hasData);

    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("等待 100% 负载 (当前 ")); }));
    QCOMPARE(selectedRow(), 4);
    click("停止");
    QCOMPARE(status(), QStringLiteral("自动采集已停止: 记录 1 档"));
    QVERIFY(!run()->isRunning());
    QVERIFY(button("自动采集稳态")->isEnabled());
    QVERIFY(!button("停止")->isEnabled());
    QVERIFY(!button("跳过")->isEnabled());
    // At most the read under way when it stopped still comes back.
    const int frames = m_link->framesOf(DataBlock);
    QTest::qWait(3 * SteadyStateRun::ReadIntervalMs);
    QVERIFY(m_link->framesOf(DataBlock) <= frames + 1);
    QCOMPARE(status(), QStringLiteral("自动采集已停止: 记录 1 档"));
}

// A row that holds values is asked about before the run measures it; No
// keeps it and goes on. Losing the link ends the run.
void TestSteadyStateRun::overwriteIsAsked()
{
    m_link->meter().setLoadProfile({ { 0, 25 } }, RatedKw, 1.0);
    makeReport();
    QVERIFY(m_link->connect());
    table()->selectRow(1);
    click("导入到选中档");
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("已导入「25%」档")); }));
    const LoadRow imported = m_panel->reportData().loadRows.at(1);

    m_answers.answer = QMessageBox::No;
    m_answers.asked.clear();
    startAt(1);
    QCOMPARE(m_answers.asked, QStringList{ "question|确认|「25%」档已有数据, 用稳态平均值覆盖吗?" });
    QCOMPARE(run()->currentRow(), 2);
    QCOMPARE(selectedRow(), 2);
    click("停止");
    QCOMPARE(status(), QStringLiteral("自动采集已停止: 记录 0 档"));
    QCOMPARE(m_panel->reportData().loadRows.at(1).power, imported.power);
    QCOMPARE(table()->item(1, 1)->toolTip(), QString());

    m_answers.answer = QMessageBox::Yes;
    m_answers.asked.clear();
    startAt(1);
    QCOMPARE(m_answers.asked.size(), 1);
    QVERIFY(waitForRecorded(1));
    QCOMPARE(m_recorded.first().row, 1);
    checkWindow(m_recorded.first());
    QVERIFY(m_panel->reportData().loadRows.at(1).power != imported.power);
    // Empty rows are not asked about.
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("等待 50% 负载 (当前 2")); }));
    QCOMPARE(m_answers.asked.size(), 1);

    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(!run()->isRunning());
    QVERIFY(button("自动采集稳态")->isEnabled());

    // A manual import replaces the steady mean, and says it is one reading.
    QVERIFY(m_link->connect());
    table()->selectRow(1);
    click("导入到选中档");
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("已导入「25%」档")); }));
    QCOMPARE(table()->item(1, 1)->toolTip(), QString());
}

// A read that fails leaves a gap: the window starts over after it rather
// than average across time nothing is known of.
void TestSteadyStateRun::failedReadStartsTheWindowOver()
{
    m_link->meter().setLoadProfile({ { 0, 25 } }, RatedKw, 1.0);
    makeReport();
    QVERIFY(m_link->connect());
    startAt(1);
    QVERIFY(waitForStatus(QStringLiteral("25% 负载: 稳定 1 / 3 s")));
    m_link->meter().setSilent(DataBlock);
    const int before = m_readings.size();
    QVERIFY(waitFor([this] { return status().startsWith(QStringLiteral("读取失败: ")); }, 30000));
    QVERIFY(m_recorded.isEmpty());
    m_link->meter().setSilent(DataBlock, false);
    QVERIFY(waitForRecorded(1));
    checkWindow(m_recorded.first(), before);
    click("停止");
}

// Replies that take longer than the read interval: the run waits for each
// instead of queueing more.
void TestSteadyStateRun::slowLineGetsOneReadAtATime()
{
    m_link->server.setChunkSize(28);
    m_link->server.setChunkPauseUs(150000);
    m_link->meter().setLoadProfile({ { 0, 25 } }, RatedKw, 1.0);
    makeReport();
    // Three slow readings must not be able to span the settle time, however
    // long each takes here: the run is still settling when they are in.
    m_panel->findChild<QSpinBox *>()->setValue(60);
    QVERIFY(m_link->connect());
    startAt(1);
    int most = 0;
    waitFor([&] {
        most = qMax(most, m_link->transport.pendingCount());
        return m_readings.size() >= 3 && m_link->framesOf(DataBlock) >= 4;
    }, 30000);
    QCOMPARE(most, 1);
    // Each read went out once the one before had come back.
    QVERIFY(m_link->framesOf(DataBlock) <= m_readings.size() + 1);
    QVERIFY2(status().startsWith(QStringLiteral("25% 负载: 稳定 ")), qPrintable(status()));
    click("停止");
}

void TestSteadyStateRun::refused_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("ratedKw");
    QTest::addColumn<QString>("text");
    const QString noRated = QStringLiteral("请先在「填写试验信息」里填写额定功率 kW: 各档的负载按它计算");
    QTest::newRow("not connected") << false << "100" << "未连接, 无法读取仪表数据";
    QTest::newRow("no rated power") << true << "" << noRated;
    QTest::newRow("not a number") << true << "100 kW" << noRated;
    QTest::newRow("zero") << true << "0" << noRated;
    QTest::newRow("negative") << true << "-100" << noRated;
}

void TestSteadyStateRun::refused()
{
    QFETCH(bool, connected);
    QFETCH(QString, ratedKw);
    QFETCH(QString, text);
    makeReport(ratedKw);
    if (connected)
        QVERIFY(m_link->connect());
    const QString before = status();
    m_answers.asked.clear();
    click("自动采集稳态");
    QCOMPARE(m_answers.asked, QStringList{ QStringLiteral("information|提示|%1").arg(text) });
    QVERIFY(!run()->isRunning());
    QVERIFY(!button("停止")->isEnabled());
    QCOMPARE(status(), before);
    QTest::qWait(2 * SteadyStateRun::ReadIntervalMs);
    QCOMPARE(m_link->framesOf(DataBlock), 0);
}

void TestSteadyStateRun::settleTimeRemembered()
{
    makePanel();
    auto *settle = m_panel->findChild<QSpinBox *>();
    QCOMPARE(settle->value(), 10);
    QCOMPARE(settle->minimum(), 3);
    QCOMPARE(settle->maximum(), 120);
    QCOMPARE(settle->suffix(), QStringLiteral(" s"));
    QCOMPARE(besideCaption<QSpinBox>(m_panel.get(), QStringLiteral("稳定时间")), settle);
    settle->setValue(25);
    QCOMPARE(QSettings().value(QStringLiteral("report/settleSeconds")).toInt(), 25);
    makePanel();
    QCOMPARE(m_panel->findChild<QSpinBox *>()->value(), 25);
}

QTEST_MAIN(TestSteadyStateRun)
#include "tst_steadystaterun.moc"
