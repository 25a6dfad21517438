// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagerig.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "pages/harmonicpanel.h"
#include "plot/curvewidget.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Drives the harmonic page against a simulated meter through its whole cycle of start, chained
// read, redraw, export and stop. The read chain fetches harmonics, then waveforms, then the live
// values that turn waveform codes into volts and amperes. Expected values come from the meter's
// logged replies, which may hold only the beginning of a long one, and from the formulas of the
// simulated set, compared within a tolerance for its noise. Most tests connect and start the
// analysis before they read, and the failure test silences one step of the chain at a time.
const int ReplyTimeout = 5000;
// Three transmissions of about 2.7 s each, plus the rest of the chain.
const int SilentTimeout = 15000;

// These axis titles double as the keys by which chart finds a curve widget, so a changed title on
// the page has to be changed here too.
const QString voltageAxis = QStringLiteral("电压波形 (128 点, 基准相)");
const QString currentAxis = QStringLiteral("电流波形 (128 点, 基准相)");
const QString harmonicAxis = QStringLiteral("谐波次数 2 ~ 50");

// The simulated set's content of order n in % of the fundamental, before
// its 1 % noise.
double simulatedContent(int order, bool current)
{
    // Odd orders fall off with a power: order 3 gives 8 / 3^1.3, about 1.92 %, for voltage and 25
    // / 3^1.3, about 5.99 %, for current.
    if (order % 2)
        return (current ? 25.0 : 8.0) / std::pow(order, 1.3);
    // Even orders are far smaller: order 2 gives 0.05 % for voltage and 0.15 % for current.
    return (current ? 0.3 : 0.1) / order;
}

// The simulated set's terminal values (phase A) in meter codes.
const double terminalVoltageCodes = 230.4 * 30;
// 41.2 A at 150 codes per ampere makes 6180 codes, as 230.4 V at 30 codes per volt makes 6912.
const double terminalCurrentCodes = 41.2 * 150;

double rms(const QVector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x * x;
    // An empty wave yields 0 and avoids the division by its size, so a chart that was not drawn
    // fails the comparison instead of producing NaN.
    return v.isEmpty() ? 0 : std::sqrt(sum / v.size());
}

bool near(double actual, double expected, double relative)
{
    // The tolerance scales with the expected value: 1.92 at 0.011 allows about 0.021 either way.
    // An expected 0 accepts only an exact 0, and a NaN on either side is refused.
    return std::abs(actual - expected) <= relative * std::abs(expected);
}

// The voltage codes the log kept of a waveform reply (the first 30).
QVector<double> loggedVoltageCodes(const QByteArray &reply)
{
    // Stepping by the reply's own size, not by 128 samples, copes with a shortened log entry. The
    // codes are signed, hence the cast from the unsigned 16-bit read, and one byte of the data
    // field precedes them.
    QVector<double> codes;
    for (int at = Kv::DataStart + 1; at + 2 <= reply.size(); at += 2)
        codes << qint16(u16At(reply, at));
    return codes;
}

QByteArray commandBytes(const QList<quint8> &commands)
{
    // As bytes, the commands can be compared with the hex strings of the data rows.
    QByteArray bytes;
    for (quint8 c : commands)
        bytes.append(char(c));
    return bytes;
}

} // namespace

// QObject must remain the first base for moc. The panel under test is created by makePanel inside
// each test, so replies and presets can be set up before it exists.
class TestHarmonicPanel : public QObject, public PageRig<HarmonicPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtEmpty();
    void connectionTexts();
    void readChainFillsThePage();
    void waveformsScaled();
    void chainStepFails_data();
    void chainStepFails();
    void exportReadBack();
    void exportRefusals();
    void notFiniteFromTheMeter();
    void syncRequested();

private:
    // A failed QVERIFY here marks the test as failed but returns only from this helper; the
    // calling test runs on.
    void connectLink() { QVERIFY(m_link->connect()); }
    // The click is delivered before this returns, which lets callers check the progress text on
    // the next line, before any reply is processed.
    void click(const char *text) { QTest::mouseClick(button(text), Qt::LeftButton); }
    void startAnalysis();
    // Clicks the read button and waits until the chain has ended; progress
    // texts end with " ...", the final ones do not.
    void readChain(int timeoutMs = ReplyTimeout);

    QString distortion() const { return m_panel->findChild<QLabel *>(QStringLiteral("barLabel"))->text(); }
    QCheckBox *primaryBox() const { return m_panel->findChild<QCheckBox *>(); }
    QTableWidget *table() const { return m_panel->findChild<QTableWidget *>(); }
    CurveWidget *chart(const QString &xTitle) const;
    QVector<double> wave(const QString &xTitle) const;
    QStringList tableTexts() const;

    // One folder lives as long as the test object and is shared by all tests, so each export uses
    // a file name of its own.
    QTemporaryDir m_dir;
};

void TestHarmonicPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
}

void TestHarmonicPanel::cleanup()
{
    tearDown();
}

void TestHarmonicPanel::startAnalysis()
{
    click("启动谐波分析");
    QCOMPARE(status(), QStringLiteral("正在启动谐波分析 ..."));
    // Starting is a single request, so an empty queue is enough to know that it has ended.
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(status(), QStringLiteral("谐波分析已启动, 可读取谐波与波形"));
}

void TestHarmonicPanel::readChain(int timeoutMs)
{
    click("读取谐波和波形");
    QCOMPARE(status(), QStringLiteral("正在读取谐波数据 ..."));
    // Both conditions matter. The queue can be empty between two steps of the chain, and then the
    // status still shows a progress text.
    QVERIFY(waitFor(
        [this] { return m_link->transport.pendingCount() == 0 && !status().endsWith(QStringLiteral(" ...")); },
        timeoutMs));
}

CurveWidget *TestHarmonicPanel::chart(const QString &xTitle) const
{
    for (CurveWidget *c : m_panel->findChildren<CurveWidget *>()) {
        if (c->xTitle() == xTitle)
            return c;
    }
    // A null result is checked only in builtEmpty; the other tests use the chart directly and rely
    // on all three titles existing.
    return nullptr;
}

QVector<double> TestHarmonicPanel::wave(const QString &xTitle) const
{
    const QList<CurveSeries> series = chart(xTitle)->series();
    // A waveform chart carries one series at most here. With none drawn yet the result is empty,
    // not an access out of range.
    return series.isEmpty() ? QVector<double>() : series.at(0).points;
}

QStringList TestHarmonicPanel::tableTexts() const
{
    QStringList texts;
    for (int r = 0; r < table()->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table()->columnCount(); ++c)
            row << table()->item(r, c)->text();
        // One string per row, such as "2|1.50|2.50", so that whole tables can be compared and a
        // difference names its row.
        texts << row.join(QLatin1Char('|'));
    }
    return texts;
}

void TestHarmonicPanel::builtEmpty()
{
    makePanel();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QCOMPARE(distortion(), QStringLiteral("波形正弦性畸变率  U: --   I: --"));
    QVERIFY(primaryBox()->isChecked());
    QCOMPARE(primaryBox()->text(), QStringLiteral("折算到一次侧 (×PT / ×CT)"));
    QCOMPARE(primaryBox()->toolTip().split(QLatin1Char('\n')),
             (QStringList { "波形纵轴的口径:", "勾选 = 乘上电压/电流倍率, 显示一次侧实际值 (与实时数据页一致)",
                            "取消 = 显示仪表接入端(二次侧)的原始信号, 未乘 PT / CT" }));
    for (const char *text : { "启动谐波分析", "读取谐波和波形", "返回静态", "导出 Excel", "同步到报告" })
        QVERIFY2(button(text), text);

    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(table()->columnCount(), 3);
    QStringList headers;
    for (int c = 0; c < 3; ++c)
        headers << table()->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList { "谐波次数", "电压 %", "电流 %" }));
    QVERIFY(!table()->verticalHeader()->isVisible());
    QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table()->selectionBehavior(), QAbstractItemView::SelectRows);

    for (const QString &axis : { voltageAxis, currentAxis, harmonicAxis }) {
        // Comes before any use of the chart, because chart returns null for a title it cannot
        // find.
        QVERIFY2(chart(axis), qPrintable(axis));
        QVERIFY(chart(axis)->series().isEmpty());
    }
    // Until live values have been read there is no scale, so the axis names raw codes although the
    // box for the primary side is already checked.
    QCOMPARE(chart(voltageAxis)->yTitle(), QStringLiteral("仪表原始码值"));
    QCOMPARE(chart(currentAxis)->yTitle(), QStringLiteral("仪表原始码值"));
    QCOMPARE(chart(voltageAxis)->x0(), 1.0);
    QCOMPARE(chart(harmonicAxis)->yTitle(), QStringLiteral("谐波含量 (%)"));
    // The spectrum begins at order 2 and advances by 1, so the horizontal position of a point is
    // its harmonic order.
    QCOMPARE(chart(harmonicAxis)->x0(), 2.0);
    QCOMPARE(chart(harmonicAxis)->xStep(), 1.0);
    QVERIFY(m_panel->voltageHarmonics().isEmpty());
    QVERIFY(m_panel->currentHarmonics().isEmpty());
}

void TestHarmonicPanel::connectionTexts()
{
    makePanel();
    click("启动谐波分析");
    QCOMPARE(status(), QStringLiteral("未连接"));
    click("读取谐波和波形");
    QCOMPARE(status(), QStringLiteral("未连接"));

    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动谐波分析"));
    startAnalysis();
    // Asks the meter itself, so the status text is not the only evidence that the command arrived.
    QVERIFY(m_link->meter().state().harmonicActive);
    m_panel->setConnected(true); // an active analysis keeps its text
    QCOMPARE(status(), QStringLiteral("谐波分析已启动, 可读取谐波与波形"));

    click("返回静态");
    QCOMPARE(status(), QStringLiteral("正在停止谐波分析 ..."));
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(status(), QStringLiteral("已返回静态"));
    QVERIFY(!m_link->meter().state().harmonicActive);
    // The same call kept the active text before the stop. Now it gives the ready text, which shows
    // that the page has dropped its active state.
    m_panel->setConnected(true);
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动谐波分析"));

    // A disconnect ends the analysis as far as the page knows.
    startAnalysis();
    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    // Reconnecting has to offer a new start; the text of the earlier analysis must not come back.
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动谐波分析"));

    // With the port gone but the page not yet told: stop stays silent,
    // start and read refuse.
    startAnalysis();
    // Has to precede the close. Otherwise the page would hear of it and set its status, and the
    // case of a page that still believes in the connection would not arise.
    disconnect(&m_link->transport, nullptr, m_panel.get(), nullptr);
    m_link->transport.close();
    const int frames = m_link->frames.size();
    click("返回静态");
    QCOMPARE(status(), QStringLiteral("谐波分析已启动, 可读取谐波与波形"));
    click("读取谐波和波形");
    QCOMPARE(status(), QStringLiteral("未连接"));
    // Lets the event loop run, so a frame sent with a delay would be counted too.
    QTest::qWait(50);
    QCOMPARE(m_link->frames.size(), frames);
}

void TestHarmonicPanel::readChainFillsThePage()
{
    makePanel();
    connectLink();
    startAnalysis();
    readChain();
    QVERIFY2(QRegularExpression(QStringLiteral("^谐波 \\+ 波形读取完成 \\(\\d\\d:\\d\\d:\\d\\d\\)$"))
                 .match(status())
                 .hasMatch(),
             qPrintable(status()));
    // The start, then the three steps of the chain: harmonics, waveforms, live values. The live
    // values come last because they only serve to scale what has already been read.
    QCOMPARE(m_link->commands(), (QList<quint8> { 0x70, 0x73, 0x71, 0x9A }));

    const QVector<float> u = m_panel->voltageHarmonics();
    const QVector<float> i = m_panel->currentHarmonics();
    QCOMPARE(u.size(), 50);
    QCOMPARE(i.size(), 50);
    // Exactly what the meter sent, as far as the log kept it ...
    const QByteArray reply = m_link->lastLoggedReply(0x73);
    // Compares just the floats that lie wholly within the logged bytes. The voltage block starts
    // one byte into the data field, after 3 bytes of frame header.
    for (int k = 0; 3 + 1 + 4 * k + 4 <= reply.size(); ++k)
        QCOMPARE(u.at(k), floatAt(reply, 3 + 1 + 4 * k));
    // ... and the simulated set's spectrum for every order, current included.
    for (int order = 2; order <= 50; ++order) {
        // Element order - 1 holds an order, so order 2 is element 1 and order 50 is element 49.
        // The limit of 1.1 % leaves a little room above the 1 % noise.
        QVERIFY2(near(u.at(order - 1), simulatedContent(order, false), 0.011), qPrintable(QString::number(order)));
        QVERIFY2(near(i.at(order - 1), simulatedContent(order, true), 0.011), qPrintable(QString::number(order)));
    }
    // Element 0 is the distortion rate of the orders that follow it.
    const auto distortionOf = [](const QVector<float> &h) {
        double sum = 0;
        // Starts at 1 because element 0 is the rate being checked. Contents of 3 % and 4 % alone
        // would give a rate of 5 %.
        for (int k = 1; k < h.size(); ++k)
            sum += double(h.at(k)) * h.at(k);
        return std::sqrt(sum);
    };
    // The rate and the contents reach the page as floats, so the recomputed root can only agree to
    // about float precision.
    QVERIFY(near(u.at(0), distortionOf(u), 1e-5));
    QVERIFY(near(i.at(0), distortionOf(i), 1e-5));

    QCOMPARE(distortion(), QStringLiteral("波形正弦性畸变率  U: %1 %   I: %2 %")
                               .arg(QString::number(u.at(0), 'f', 2), QString::number(i.at(0), 'f', 2)));

    // Orders 2 to 50 make 49 rows. The distortion rate in element 0 has its own line above the
    // table and gets no row.
    QCOMPARE(table()->rowCount(), 49);
    for (int r = 0; r < 49; ++r) {
        // Row r shows order r + 2, taken from element r + 1: row 0 is order 2 from element 1, row
        // 48 is order 50 from element 49.
        QCOMPARE(table()->item(r, 0)->text(), QString::number(r + 2));
        QCOMPARE(table()->item(r, 1)->text(), QString::number(u.at(r + 1), 'f', 2));
        QCOMPARE(table()->item(r, 2)->text(), QString::number(i.at(r + 1), 'f', 2));
        QCOMPARE(table()->item(r, 0)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(table()->item(r, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(table()->item(r, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }

    const QList<CurveSeries> spectrum = chart(harmonicAxis)->series();
    QCOMPARE(spectrum.size(), 2);
    QCOMPARE(spectrum.at(0).name, QStringLiteral("电压谐波"));
    QCOMPARE(spectrum.at(1).name, QStringLiteral("电流谐波"));
    QCOMPARE(spectrum.at(0).unit, QStringLiteral("%"));
    QCOMPARE(spectrum.at(0).color, QColor(227, 77, 89));
    QCOMPARE(spectrum.at(1).color, QColor(30, 111, 255));
    QCOMPARE(spectrum.at(0).points.size(), 49);
    for (int k = 1; k < 50; ++k) {
        // The chart receives the unrounded values, so they must match exactly, unlike the two
        // decimals in the table.
        QCOMPARE(spectrum.at(0).points.at(k - 1), double(u.at(k)));
        QCOMPARE(spectrum.at(1).points.at(k - 1), double(i.at(k)));
    }
    QCOMPARE(chart(harmonicAxis)->xTickLabels().constFirst(), QStringLiteral("2"));
    QCOMPARE(chart(harmonicAxis)->xTickLabels().constLast(), QStringLiteral("50"));

    const QList<CurveSeries> voltage = chart(voltageAxis)->series();
    const QList<CurveSeries> current = chart(currentAxis)->series();
    QCOMPARE(voltage.size(), 1);
    QCOMPARE(current.size(), 1);
    QCOMPARE(voltage.at(0).name, QStringLiteral("电压波形"));
    QCOMPARE(voltage.at(0).unit, QStringLiteral("V"));
    QCOMPARE(voltage.at(0).color, QColor(227, 77, 89));
    QCOMPARE(current.at(0).name, QStringLiteral("电流波形"));
    QCOMPARE(current.at(0).unit, QStringLiteral("A"));
    QCOMPARE(current.at(0).color, QColor(30, 111, 255));
    QCOMPARE(voltage.at(0).points.size(), 128);
    QCOMPARE(current.at(0).points.size(), 128);
}

void TestHarmonicPanel::waveformsScaled()
{
    // Primary-side live values are the terminal values times PT and CT.
    m_link->preset(0x3A, floatPayload(100));
    // Ratios of 100 and 5 differ from each other and from 1, so a swapped or forgotten ratio shows
    // up in the results. They are preset before the panel reads anything.
    m_link->preset(0x3B, floatPayload(5));
    makePanel();
    connectLink();
    startAnalysis();
    readChain();
    const QByteArray live = m_link->lastLoggedReply(0x9A);
    const double u1 = floatAt(live, 3 + 0);
    // Phase A current lies 16 bytes into the live values, four floats after the phase A voltage at
    // offset 0.
    const double i1 = floatAt(live, 3 + 16);
    // About 23040 V and 206 A are expected on the primary side, within the spread of the simulated
    // values.
    QVERIFY(near(u1, 230.4 * 100, 0.01));
    QVERIFY(near(i1, 41.2 * 5, 0.02));
    const QVector<double> codes = loggedVoltageCodes(m_link->lastLoggedReply(0x71));
    // The log holds 30 of the 128 samples, so the shape is checked on those, while the RMS below
    // covers the whole wave.
    QCOMPARE(codes.size(), 30);

    struct Side {
        bool primary;
        double u, i;
        const char *uCaption;
        const char *iCaption;
    };
    // The first entry matches the box's initial state and so checks the drawing made by the read
    // itself. The last one repeats it to show that switching back restores the same scale.
    const Side sides[] = {
        { true, u1, i1, "电压 (V)", "电流 (A)" },
        { false, u1 / 100, i1 / 5, "接入端电压 (V) [未乘 PT]", "接入端电流 (A) [未乘 CT]" },
        { true, u1, i1, "电压 (V)", "电流 (A)" },
    };
    const int frames = m_link->frames.size();
    for (const Side &side : sides) {
        primaryBox()->setChecked(side.primary); // redraws from what was read
        const QVector<double> v = wave(voltageAxis);
        const QVector<double> c = wave(currentAxis);
        // The wave is scaled so that its RMS equals the live value, which makes this exact up to
        // rounding. On the secondary side the live value is divided by PT or CT first.
        QVERIFY2(near(rms(v), side.u, 1e-9), qPrintable(QString::number(rms(v))));
        QVERIFY2(near(rms(c), side.i, 1e-9), qPrintable(QString::number(rms(c))));
        // Scaled, not reshaped: every sample keeps its code's proportion.
        const double factor = v.at(1) / codes.at(1);
        // Adding an offset or clipping could keep the RMS right; comparing each sample with its
        // code rules that out.
        for (int k = 0; k < codes.size(); ++k)
            QVERIFY(std::abs(v.at(k) - codes.at(k) * factor) <= 1e-9 * side.u);
        // Ties the scale to the simulated terminal voltage: 23040 / 6912 is about 3.33 V per code
        // on the primary side and 230.4 / 6912 about 0.033 on the secondary.
        QVERIFY(near(factor, side.u / terminalVoltageCodes, 0.02));
        QCOMPARE(chart(voltageAxis)->yTitle(), QString::fromUtf8(side.uCaption));
        QCOMPARE(chart(currentAxis)->yTitle(), QString::fromUtf8(side.iCaption));
        QCOMPARE(chart(voltageAxis)->series().at(0).unit, QStringLiteral("V"));
        QCOMPARE(chart(currentAxis)->series().at(0).unit, QStringLiteral("A"));
    }
    QTest::qWait(50);
    // Toggling the box must only redraw; no new request may reach the meter.
    QCOMPARE(m_link->frames.size(), frames);
}

void TestHarmonicPanel::chainStepFails_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<QString>("statusAfter");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("harmonicsRenewed");
    // 0: the waveforms stay as drawn; 1: the earlier codes, unscaled;
    // 2: the new codes, unscaled.
    QTest::addColumn<int>("waves");

    // Each silent command appears three times in the bytes sent, the first try and two retries,
    // and nothing follows it. With 0x73 silent the chain therefore never asks for waveforms.
    QTest::newRow("harmonics")
        << 0x73 << QStringLiteral("谐波读取失败: 命令 73H 无响应(已重试 2 次)  (需先启动谐波分析)")
        << QByteArray::fromHex("737373") << false << 0;
    QTest::newRow("waveforms") << 0x71 << QStringLiteral("波形读取失败: 命令 71H 无响应(已重试 2 次)")
                               << QByteArray::fromHex("73717171") << true << 1;
    // Harmonics and waveforms have arrived by then, so the status reports them as read and names
    // only the scaling as failed.
    QTest::newRow("live values for the scaling")
        << 0x9A << QStringLiteral("谐波 + 波形已读取; 定标用的实时值读取失败: 命令 9AH 无响应(已重试 2 次)")
        << QByteArray::fromHex("73719A9A9A") << true << 2;
}

void TestHarmonicPanel::chainStepFails()
{
    QFETCH(int, silent);
    QFETCH(QString, statusAfter);
    QFETCH(QByteArray, sent);
    QFETCH(bool, harmonicsRenewed);
    QFETCH(int, waves);

    makePanel();
    connectLink();
    startAnalysis();
    // A complete first read gives the page something to keep or to replace when the second one
    // fails.
    readChain();
    const QVector<float> earlierHarmonics = m_panel->voltageHarmonics();
    const QStringList earlierTable = tableTexts();
    const QString earlierDistortion = distortion();
    const QVector<double> earlierVoltage = wave(voltageAxis);
    const QVector<double> earlierCurrent = wave(currentAxis);
    // Taken now because the log is asked for the last reply, which a successful 0x71 in the second
    // chain would replace.
    const QVector<double> earlierCodes = loggedVoltageCodes(m_link->lastLoggedReply(0x71));
    const int before = m_link->frames.size();

    m_link->meter().setSilent(quint8(silent));
    readChain(SilentTimeout);
    QCOMPARE(status(), statusAfter);
    // Cutting at the earlier frame count leaves only the commands of the second chain.
    QCOMPARE(commandBytes(m_link->commands().mid(before)), sent);

    if (harmonicsRenewed) {
        QVERIFY(m_panel->voltageHarmonics() != earlierHarmonics); // the set's noise
        QCOMPARE(table()->item(0, 1)->text(), QString::number(m_panel->voltageHarmonics().at(1), 'f', 2));
    } else {
        QCOMPARE(m_panel->voltageHarmonics(), earlierHarmonics);
        QCOMPARE(tableTexts(), earlierTable);
        QCOMPARE(distortion(), earlierDistortion);
    }

    const QVector<double> voltage = wave(voltageAxis);
    QCOMPARE(voltage.size(), 128);
    // The harmonics step failed, so the waveforms were not touched and must keep their scaled
    // values and unit.
    if (waves == 0) {
        QCOMPARE(voltage, earlierVoltage);
        QCOMPARE(wave(currentAxis), earlierCurrent);
        QCOMPARE(chart(voltageAxis)->series().at(0).unit, QStringLiteral("V"));
        return;
    }
    // In both remaining cases the live values of the first read no longer apply. The codes drawn
    // are the earlier ones if 0x71 failed and the new ones if only 0x9A did.
    const QVector<double> codes =
        waves == 1 ? earlierCodes : loggedVoltageCodes(m_link->lastLoggedReply(0x71));
    QCOMPARE(voltage.mid(0, codes.size()), codes);
    // 6912 codes within 2 % and 6180 within 3 % confirm that the part of the wave beyond the
    // logged samples is unscaled as well.
    QVERIFY(near(rms(voltage), terminalVoltageCodes, 0.02));
    QVERIFY(near(rms(wave(currentAxis)), terminalCurrentCodes, 0.03));
    for (const QString &axis : { voltageAxis, currentAxis }) {
        QCOMPARE(chart(axis)->series().at(0).unit, QStringLiteral("原始码值"));
        QCOMPARE(chart(axis)->yTitle(), QStringLiteral("仪表原始码值"));
    }
    // Without live values the box has nothing to scale with.
    primaryBox()->setChecked(false);
    // Unchecking would divide by PT and CT if a scale were held; here the samples and the caption
    // have to stay as they are.
    QCOMPARE(wave(voltageAxis), voltage);
    QCOMPARE(chart(voltageAxis)->yTitle(), QStringLiteral("仪表原始码值"));
}

void TestHarmonicPanel::exportReadBack()
{
    makePanel();
    connectLink();
    startAnalysis();
    readChain();
    const QVector<float> u = m_panel->voltageHarmonics();
    const QVector<float> i = m_panel->currentHarmonics();

    exportTo(m_dir.filePath(QStringLiteral("harmonics.xlsx")), QStringLiteral("导出谐波数据"), QStringLiteral("谐波数据"));
    if (QTest::currentTestFailed())
        return;

    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto value = [&book](const QString &column, int row) {
        return workbookValue(workbookCell(book, column + QString::number(row)));
    };
    // Rounds through text and back to a number, so 1.91834 is expected as the number 1.918 and not
    // as a string cell.
    const auto threeDecimals = [](float v) { return QVariant(QString::number(v, 'f', 3).toDouble()); };

    QCOMPARE(value("A", 1).toString(), QStringLiteral("项目"));
    QCOMPARE(value("B", 1).toString(), QStringLiteral("电压 %"));
    QCOMPARE(value("C", 1).toString(), QStringLiteral("电流 %"));
    QCOMPARE(value("A", 2).toString(), QStringLiteral("波形正弦性畸变率"));
    QVERIFY(sameValue(value("B", 2), threeDecimals(u.at(0))));
    QVERIFY(sameValue(value("C", 2), threeDecimals(i.at(0))));
    // Element k is order k + 1 and sits in row k + 2, below the header and the distortion row:
    // order 2 is in row 3 and order 50 in row 51.
    for (int k = 1; k < 50; ++k) {
        QCOMPARE(value("A", k + 2).toString(), QStringLiteral("%1 次").arg(k + 1));
        QVERIFY2(sameValue(value("B", k + 2), threeDecimals(u.at(k))), qPrintable(QString::number(k)));
        QVERIFY2(sameValue(value("C", k + 2), threeDecimals(i.at(k))), qPrintable(QString::number(k)));
    }
    // Row 52 and column D must be empty, which bounds the sheet at 51 rows and three columns.
    QVERIFY(workbookCell(book, QStringLiteral("A52")).isEmpty());
    QVERIFY(workbookCell(book, QStringLiteral("D1")).isEmpty());

    const QJsonObject widths =
        book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 16.0);
    QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 14.0);
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 14.0);
}

void TestHarmonicPanel::exportRefusals()
{
    makePanel();
    m_answers.savePath = m_dir.filePath(QStringLiteral("never.xlsx"));
    click("导出 Excel");
    // The list holds the message alone, so no file dialog was opened although a path stood ready.
    QCOMPARE(m_answers.asked, QStringList { QStringLiteral("information|提示|暂无谐波数据") });
    QVERIFY(!QFile::exists(m_answers.savePath));

    connectLink();
    startAnalysis();
    // Data must be present for the export to get as far as writing. The folder's own path then
    // makes the write fail.
    readChain();
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
}

// A NaN or an infinity the meter sends is no number to show or to write:
// "—" in the distortion line, the table and the workbook.
void TestHarmonicPanel::notFiniteFromTheMeter()
{
    // One leading byte and two blocks of 240 bytes make 481. Voltage starts at 1 and current at
    // 241, and the loop fills the first 50 floats of each.
    QByteArray data(481, '\0');
    for (int k = 0; k < 50; ++k) {
        data.replace(1 + 4 * k, 4, floatPayload(1.5f));
        data.replace(241 + 4 * k, 4, floatPayload(2.5f));
    }
    data.replace(1, 4, floatPayload(std::numeric_limits<float>::quiet_NaN()));     // U distortion
    // 8 bytes are two floats, so this is element 2, which is order 3.
    data.replace(1 + 8, 4, floatPayload(std::numeric_limits<float>::infinity())); // U, order 3
    m_link->meter().setReplyData(0x73, data);
    makePanel();
    connectLink();
    startAnalysis();
    readChain();

    QCOMPARE(distortion(), QStringLiteral("波形正弦性畸变率  U: — %   I: 2.50 %"));
    // Only the cell of order 3 turns into a dash; its neighbours and the current beside it keep
    // their numbers.
    QCOMPARE(tableTexts().mid(0, 3), (QStringList { "2|1.50|2.50", "3|—|2.50", "4|1.50|2.50" }));

    exportTo(m_dir.filePath(QStringLiteral("not-finite.xlsx")), QStringLiteral("导出谐波数据"), QStringLiteral("谐波数据"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // B2 is the distortion row and B4 is order 3, the two places given a value that is not finite.
    // B3 and C2 next to them must still be numbers.
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("B2"))).toString(), QStringLiteral("—"));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("B4"))).toString(), QStringLiteral("—"));
    QVERIFY(sameValue(workbookValue(workbookCell(book, QStringLiteral("B3"))), QVariant(1.5)));
    QVERIFY(sameValue(workbookValue(workbookCell(book, QStringLiteral("C2"))), QVariant(2.5)));
}

void TestHarmonicPanel::syncRequested()
{
    makePanel(false);
    QSignalSpy spy(m_panel.get(), &HarmonicPanel::syncRequested);
    click("同步到报告"); // nothing read, not even a transport
    QCOMPARE(spy.size(), 1);
    // The signal is sent even with nothing read, so whoever receives it has to cope with a page
    // that holds no data.
    QCOMPARE(spy.at(0), (QVariantList { 3, 0 }));

    // The panel was built without a transport and gets one only now; it must work from here as if
    // it had been there from the start.
    m_panel->setTransport(&m_link->transport);
    connectLink();
    startAnalysis();
    readChain();
    const int frames = m_link->frames.size();
    click("同步到报告");
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1), (QVariantList { 3, 0 }));
    QCOMPARE(m_link->frames.size(), frames); // the report reads the page, not the meter
}

QTEST_MAIN(TestHarmonicPanel)
#include "tst_harmonicpanel.moc"
