// SPDX-License-Identifier: GPL-3.0-or-later
#include "testresults.h"

#include "report/htmlsink.h"
#include "report/reportdata.h"
#include "report/reportdocument.h"
#include "report/xlsxsink.h"
#include "xlsx/xlsxsheet.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Checks the printed report against a hand-written picture of it. The tests build a ReportData,
// run writeReport into a sink with the fixed time When, and read cells back by zero-based row and
// column. emptyLayout gives the expected page as a Layout, which is compared with an HtmlSink and
// with an XlsxSink. The other tests first set fields, load rows or synced results and then look up
// single cells, so they depend on the row numbers laid out in emptyLayout: load rows from 24,
// summary lines from 35, and a section 四 that moves down one row when harmonics are present.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// Stands for a missing value. It must stay distinct from 0, which is a valid result in several
// cases below.
const QString Dash = QStringLiteral("—");

struct Expected
{
    QString text;
    int style;
    int colSpan; // 0: a single cell, no span
};

// The report as laid out on paper: what each position must hold.
class Layout
{
public:
    void span(int row, int col, int colSpan, const QString &text, int style)
    {
        // A span is stored under its first column alone. The columns it covers get no entry, and
        // layout() takes a missing entry to mean that the sink must hold no cell there.
        cells.insert({ row, col }, Expected{ text, style, colSpan });
    }
    void cell(int row, int col, const QString &text, int style) { cells.insert({ row, col }, Expected{ text, style, 0 }); }

    // Three label and value pairs across columns 0 to 13. The last value is four columns wide to
    // reach the right edge. An empty label still gets its "—" beside it.
    void particulars(int row, const QStringList &labels)
    {
        const int at[3][3] = { { 0, 2, 2 }, { 4, 6, 2 }, { 8, 10, 4 } };
        for (int i = 0; i < 3; ++i) {
            span(row, at[i][0], 2, labels.at(i), 2);
            span(row, at[i][1], at[i][2], Dash, 2);
        }
    }
    // Two label and value pairs, 5 + 2 + 5 + 2 = 14 columns. The values are parameters because row
    // 37 has an empty second pair and the distortion line carries figures.
    void summary(int row, const QString &l1, const QString &v1, const QString &l2, const QString &v2)
    {
        span(row, 0, 5, l1, 10);
        span(row, 5, 2, v1, 6);
        span(row, 7, 5, l2, 10);
        span(row, 12, 2, v2, 6);
    }

    // Keyed by (row, column) and ordered by row first. Inserting at a used position replaces what
    // was there.
    QMap<QPair<int, int>, Expected> cells;
};

// Rows 2 and 21 get no entry and must stay blank. Without distortion the last row is 41; with it,
// one summary line goes in at row 38 and what follows moves down by one.
Layout emptyLayout(bool distortion)
{
    Layout l;
    l.span(0, 0, 14, "机组稳态性能测试报告", 5);
    l.span(1, 0, 4, "标准: GB/T 2820.5-2009", 0);
    l.span(1, 4, 5, "试验日期: 2026-03-04", 0);
    l.span(1, 9, 5, "试验时间: 05:06:07", 0);
    l.span(3, 0, 14, "一、技术规格", 11);
    const QStringList technical[8] = {
        { "机组型号", "机组编号", "视在功率 kVA" },   { "额定功率 kW", "功率因数", "额定电压 V" },
        { "额定电流 A", "额定频率 Hz", "控制屏型号" }, { "控制屏编号", "机组生产日期", "机组原产地" },
        { "引擎型号", "引擎编号", "引擎出厂日期" },    { "调速器", "引擎原产地", "电机型号" },
        { "电机编号", "电机出厂日期", "电机原产地" },  { "励磁方式", "AVR 型号", "" },
    };
    for (int i = 0; i < 8; ++i)
        l.particulars(4 + i, technical[i]);
    l.span(12, 0, 14, "二、试验项目", 11);
    l.particulars(13, { "环境温度 ℃", "相对湿度 %", "大气压力 kPa" });
    l.particulars(14, { "试验人员", "", "" });
    const QStringList items = { "检查机组外观",       "测量电缆和控制屏对地绝缘电阻", "测量励磁绕组对地绝缘电阻",
                                "测量绝缘介电强度",   "检查常温启动性能 (启动三次)",  "检查控制屏指示装置的工作情况",
                                "检查超速停机",       "检查高水温保护",              "检查油压保护",
                                "检查紧急停机",       "检查电池充电",                "检查机组运行状况" };
    // Two checks to a line, with the marks in columns 5 and 12. Item 7 (k = 3, right side) is at
    // row 18, column 7, and its mark at row 18, column 12.
    for (int k = 0; k < 6; ++k) {
        l.span(15 + k, 0, 5, items.at(2 * k), 2);
        l.span(15 + k, 5, 2, "□", 6);
        l.span(15 + k, 7, 5, items.at(2 * k + 1), 2);
        l.span(15 + k, 12, 2, "□", 6);
    }
    l.span(22, 0, 14, "三、测量电压和额定频率的稳态参数", 11);
    const QStringList heads = { "负载",    "功率(kW)", "UA(V)",  "UB(V)",  "UC(V)",  "IA(A)", "IB(A)",
                                "IC(A)",   "功率因数", "频率(Hz)", "ΔU0(%)", "Δf0(%)", "δu(%)", "βf(%)" };
    for (int c = 0; c < 14; ++c)
        l.cell(23, c, heads.at(c), 15);
    const QStringList labels = { "空载", "25%", "50%", "75%", "100%", "110%", "100%", "75%", "50%", "25%", "空载" };
    // Load row r is printed at row 24 + r: full load, r = 4, is at 28 and the closing no-load row,
    // r = 10, at 34. Later tests rely on this offset.
    for (int r = 0; r < 11; ++r) {
        l.cell(24 + r, 0, labels.at(r), 6);
        // Bordered and right-aligned, where the numbers of the column sit.
        for (int c = 1; c < 14; ++c)
            l.cell(24 + r, c, Dash, 18);
    }
    l.summary(35, "稳态电压偏差 δUst (%)", Dash, "稳态频率带 βfk (%)", Dash);
    l.summary(36, "频率降 δfst (%)", Dash, "电压整定范围 上升/下降 (%)", Dash);
    l.summary(37, "频率整定范围 上升/下降 (%)", Dash, "", "");
    // From here on positions depend on the distortion line: section 四 starts at 38 or 39, followed
    // by its heads and two result lines.
    int row = 38;
    if (distortion)
        l.summary(row++, "波形正弦性畸变率 U (%)", "3.50", "波形正弦性畸变率 I (%)", "12.25");
    l.span(row, 0, 14, "四、突加电压 / 突卸电压", 11);
    const int at[5][2] = { { 0, 3 }, { 3, 3 }, { 6, 3 }, { 9, 2 }, { 11, 3 } };
    const QStringList stepHeads = { "项目", "瞬态电压偏差 δu (%)", "电压恢复时间 (s)", "瞬态频率偏差 δf (%)",
                                    "频率恢复时间 (s)" };
    for (int i = 0; i < 5; ++i) {
        l.span(row + 1, at[i][0], at[i][1], stepHeads.at(i), 15);
        l.span(row + 2, at[i][0], at[i][1], i ? Dash : QStringLiteral("突加"), 6);
        l.span(row + 3, at[i][0], at[i][1], i ? Dash : QStringLiteral("突卸"), 6);
    }
    return l;
}

// A fixed time instead of the clock, so that the date and time texts in emptyLayout can be
// literals.
const QDateTime When(QDate(2026, 3, 4), QTime(5, 6, 7));

HtmlSink render(const ReportData &data)
{
    HtmlSink sink;
    writeReport(data, sink, When);
    return sink;
}

// Imports live values into a row as the page does.
void importRow(ReportData &data, int row, double uAvg, double frequency)
{
    // The row is written directly, so hasData has to be set by hand. The three phases and the
    // average get the same voltage; power and currents keep their defaults.
    LoadRow &r = data.loadRows[row];
    r.hasData = true;
    r.ua = r.ub = r.uc = r.uAvg = uAvg;
    r.frequency = frequency;
}

// "0:231:50.5;4:228:50" as rows with their average voltage and frequency.
void importRows(ReportData &data, const QString &rows)
{
    // Skipping empty parts makes an empty text import no rows. An entry must have three fields,
    // with a row number from 0 to 10.
    for (const QString &entry : rows.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList v = entry.split(QLatin1Char(':'));
        importRow(data, v.at(0).toInt(), v.at(1).toDouble(), v.at(2).toDouble());
    }
}

// An empty text gives an empty list, which summary() reads as "not synced", whereas "0" gives one
// value of zero. The two must stay apart: a band of 0 prints 0.000, no band prints "—".
QList<double> numbers(const QString &list)
{
    QList<double> values;
    for (const QString &v : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << v.toDouble();
    return values;
}

} // namespace

class TestReportDocument : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void workbookMerges();
    void particularsAndMarks();
    void summary_data();
    void summary();
    void deviationsFromNoLoad_data();
    void deviationsFromNoLoad();
    void loadStepHalves_data();
    void loadStepHalves();
    void nonFiniteValuesAreAbsent();
};

void TestReportDocument::layout_data()
{
    QTest::addColumn<bool>("distortion");
    QTest::newRow("empty: 42 lines") << false;
    QTest::newRow("distortion synced: 43 lines") << true;
}

// The empty report holds exactly the layout: every span, text, "—", "□"
// and style code in place, and nothing else.
void TestReportDocument::layout()
{
    QFETCH(bool, distortion);
    ReportData data;
    if (distortion)
        QVERIFY(data.takeHarmonics(3.5, 12.25).changed);
    const HtmlSink sink = render(data);
    const Layout expected = emptyLayout(distortion);
    // Rows count from 0, so a last row of 41 is the 42 lines of the test name.
    QCOMPARE(sink.maxRow(), distortion ? 42 : 41);
    QCOMPARE(sink.maxCol(), 13);
    // Walks the whole grid, not just the expected entries, so that a cell too many fails as well,
    // including one written underneath a span.
    for (int r = 0; r <= sink.maxRow(); ++r) {
        for (int c = 0; c < 14; ++c) {
            const QString where = QStringLiteral("row %1 col %2").arg(r).arg(c);
            const auto it = expected.cells.constFind({ r, c });
            if (it == expected.cells.cend()) {
                QVERIFY2(!sink.hasCell(r, c), qPrintable(where + QLatin1String(": ") + sink.cell(r, c).text));
                continue;
            }
            QVERIFY2(sink.hasCell(r, c), qPrintable(where));
            QCOMPARE(sink.cell(r, c).text, it->text);
            QVERIFY2(sink.cell(r, c).style == it->style, qPrintable(where));
            QCOMPARE(sink.hasSpan(r, c), it->colSpan > 0);
            if (it->colSpan > 0) {
                QCOMPARE(sink.span(r, c).rowSpan, 1);
                QCOMPARE(sink.span(r, c).colSpan, it->colSpan);
            }
        }
    }
}

// The workbook side of the same layout: one merged range per span, each
// block filled with its style, real widths for the fourteen columns.
void TestReportDocument::workbookMerges()
{
    XlsxSheet sheet(QStringLiteral("测试报告"));
    XlsxSink sink(&sheet);
    writeReport(ReportData(), sink, When);
    const Layout expected = emptyLayout(false);
    QStringList wanted;
    // A span becomes a text of row, column, height and width: "1,4,1,5" is the test date in row 1,
    // starting at column 4 and five columns wide.
    for (auto it = expected.cells.cbegin(); it != expected.cells.cend(); ++it) {
        if (it->colSpan > 0)
            wanted << QStringLiteral("%1,%2,1,%3").arg(it.key().first).arg(it.key().second).arg(it->colSpan);
    }
    QStringList merges;
    for (const XlsxMerge &m : sheet.merges()) {
        merges << QStringLiteral("%1,%2,%3,%4").arg(m.row).arg(m.col).arg(m.rowSpan).arg(m.colSpan);
        // The sheet's cells are looked up by row * 1000 + column, so row 12, column 3 is 12003.
        // The style has to be on each covered cell, not just on the first.
        for (int c = m.col; c < m.col + m.colSpan; ++c)
            QCOMPARE(sheet.cells().value(m.row * 1000 + c).style, expected.cells.value({ m.row, m.col }).style);
    }
    wanted.sort();
    merges.sort();
    QCOMPARE(merges, wanted);
    // By section: 4 spans in rows 0 and 1, 4 section headings, 10 lines of particulars with 6
    // each, 24 for the checks, 12 for the summary and 15 for the load steps.
    QCOMPARE(merges.size(), 119);
    QCOMPARE(sheet.usedStyles(), (QList<int>{ 0, 2, 5, 6, 10, 11, 15, 18 }));
}

void TestReportDocument::particularsAndMarks()
{
    ReportData data;
    data.info.setField("机组型号", QStringLiteral("GF-200"));
    // The stored field name differs from the printed label: 引擎型号 / 编号 fills the value beside 引擎型号.
    data.info.setField("引擎型号 / 编号", QStringLiteral("WP10"));
    data.info.setField("电机型号 / 编号", QStringLiteral("  "));
    data.info.setField("试验人员", QStringLiteral("张三"));
    // Marks belong to checks by position, and the list may be shorter than the twelve checks.
    // Index 1 is empty and index 11 does not exist; both print as "□".
    data.info.checkMarks = QStringList{ QStringLiteral("合格"), QString(), QString(), QStringLiteral("见附页") };
    const HtmlSink sink = render(data);
    QCOMPARE(sink.cell(4, 2).text, QStringLiteral("GF-200"));
    QCOMPARE(sink.cell(8, 0).text, QStringLiteral("引擎型号"));
    QCOMPARE(sink.cell(8, 2).text, QStringLiteral("WP10"));
    // Blanks are a value; only an empty field is missing.
    QCOMPARE(sink.cell(9, 10).text, QStringLiteral("  "));
    QCOMPARE(sink.cell(14, 2).text, QStringLiteral("张三"));
    QCOMPARE(sink.cell(15, 5).text, QStringLiteral("合格"));
    QCOMPARE(sink.cell(15, 12).text, QStringLiteral("□"));
    QCOMPARE(sink.cell(16, 12).text, QStringLiteral("见附页"));
    QCOMPARE(sink.cell(20, 12).text, QStringLiteral("□"));
}

void TestReportDocument::summary_data()
{
    QTest::addColumn<QString>("ratedVoltage");
    QTest::addColumn<QString>("ratedFrequency");
    QTest::addColumn<QString>("rows");     // row:uAvg:frequency;...
    QTest::addColumn<QString>("bands");    // βf per row 0, 1, ...; empty: not synced
    QTest::addColumn<QString>("setting");  // ZD_Umax,ZD_Umin,ZD_Fmax,ZD_Fmin
    QTest::addColumn<QString>("thd");      // U,I
    QTest::addColumn<QStringList>("expected"); // δUst, βfk, δfst, voltage range, frequency range[, THD U, THD I]

    const QString d = Dash;
    QTest::newRow("nothing") << "" << "" << "" << "" << "" << "" << QStringList{ d, d, d, d, d };
    // δUst is half the spread of the average voltages over the rating: (231 - 228) / (2 * 230) =
    // 0.65 %. δfst is the no-load frequency above the rated one: (51.5 - 50) / 50 = 3 %. Row 7
    // lies between the voltage extremes and changes nothing.
    QTest::newRow("δUst with rated voltage")
        << "230" << "50" << "0:231:51.5;4:228:50;7:229.5:50.2" << "" << "" << ""
        << QStringList{ "0.65", d, "3.00", d, d };
    QTest::newRow("δUst without rated voltage") << "" << "50" << "0:231:51.5;4:228:50" << "" << "" << ""
                                                << QStringList{ d, d, "3.00", d, d };
    // A voltage rating that cannot be read counts as none. A missing frequency rating falls back
    // to 50 Hz instead, so δfst is 0.00 and not "—".
    QTest::newRow("rated voltage not a number") << "abc" << "" << "0:231:50;4:228:50" << "" << "" << ""
                                                << QStringList{ d, d, "0.00", d, d };
    // A single row would give 0.00 with a usable rating, as in the next case, so the "—" is due to
    // the rating of 0.1.
    QTest::newRow("rated voltage too small") << "0.1" << "" << "4:228:50" << "" << "" << ""
                                             << QStringList{ d, d, d, d, d };
    QTest::newRow("one row: δUst 0") << "230" << "" << "5:229:50" << "" << "" << "" << QStringList{ "0.00", d, d, d, d };
    // No live values are imported here: βfk needs hasBetaF on a row, not hasData.
    QTest::newRow("βfk the largest band") << "" << "" << "" << "0.2,0.45,0.125" << "" << ""
                                          << QStringList{ d, "0.450", d, d, d };
    QTest::newRow("βfk of zero bands") << "" << "" << "" << "0" << "" << "" << QStringList{ d, "0.000", d, d, d };
    // (49.5 - 50) / 50 would be -1 %. A negative result is left out, not printed.
    QTest::newRow("δfst negative") << "" << "50" << "0:230:49.5" << "" << "" << "" << QStringList{ d, d, d, d, d };
    // Row 10 serves as the no-load row when row 0 is empty: (61.2 - 60) / 60 = 2 %.
    QTest::newRow("δfst against 60 Hz") << "" << "60" << "10:230:61.2" << "" << "" << ""
                                        << QStringList{ d, d, "2.00", d, d };
    QTest::newRow("rated frequency below 0.1 means 50") << "" << "0.05" << "0:230:51" << "" << "" << ""
                                                         << QStringList{ d, d, "2.00", d, d };
    // Reach above and below the rating: (241.5 - 230) / 230 and (230 - 218.5) / 230 are both 5 %,
    // as are 52.5 and 47.5 Hz against 50.
    QTest::newRow("setting ranges") << "230" << "50" << "" << "" << "241.5,218.5,52.5,47.5" << ""
                                    << QStringList{ d, d, d, "5.00 / 5.00", "5.00 / 5.00" };
    // The voltage limits have no rating to be measured against. The frequency uses 50 Hz: 51 is
    // 2.00 % above and 49.25 is 1.50 % below.
    QTest::newRow("setting: frequency only without rated voltage")
        << "" << "" << "" << "" << "241.5,218.5,51,49.25" << "" << QStringList{ d, d, d, d, "2.00 / 1.50" };
    QTest::newRow("setting: voltage only") << "400" << "" << "" << "" << "420,390,0,0" << ""
                                           << QStringList{ d, d, d, "5.00 / 2.50", d };
    QTest::newRow("THD line") << "" << "" << "" << "" << "" << "3.5,12.25"
                              << QStringList{ d, d, d, d, d, "3.50", "12.25" };
    // One rate above zero is enough for the line to appear; the zero beside it then prints as
    // 0.00.
    QTest::newRow("THD of the voltage only") << "" << "" << "" << "" << "" << "2,0"
                                             << QStringList{ d, d, d, d, d, "2.00", "0.00" };
}

void TestReportDocument::summary()
{
    QFETCH(QString, ratedVoltage);
    QFETCH(QString, ratedFrequency);
    QFETCH(QString, rows);
    QFETCH(QString, bands);
    QFETCH(QString, setting);
    QFETCH(QString, thd);
    QFETCH(QStringList, expected);

    ReportData data;
    data.info.setField("额定电压 V", ratedVoltage);
    data.info.setField("额定频率 Hz", ratedFrequency);
    importRows(data, rows);
    const QList<double> band = numbers(bands);
    for (int i = 0; i < band.size(); ++i) {
        data.loadRows[i].hasBetaF = true;
        data.loadRows[i].betaF = band.at(i);
    }
    const QList<double> zd = numbers(setting);
    if (!zd.isEmpty())
        QVERIFY(data.takeSetting(settingSummary(zd.at(0), zd.at(1), zd.at(2), zd.at(3))).changed);
    const QList<double> h = numbers(thd);
    if (!h.isEmpty())
        QVERIFY(data.takeHarmonics(h.at(0), h.at(1)).changed);

    const HtmlSink sink = render(data);
    QStringList actual{ sink.cell(35, 5).text, sink.cell(35, 12).text, sink.cell(36, 5).text,
                        sink.cell(36, 12).text, sink.cell(37, 5).text };
    // Without harmonics row 38 is the heading of section 四, so the two rates are read only when
    // their line exists.
    if (data.thdValid)
        actual << sink.cell(38, 5).text << sink.cell(38, 12).text;
    QCOMPARE(actual, expected);
    // Counted from the end because the heading is at 38 or 39; three lines follow it in both
    // cases.
    QCOMPARE(sink.cell(sink.maxRow() - 3, 0).text, QStringLiteral("四、突加电压 / 突卸电压"));
}

void TestReportDocument::deviationsFromNoLoad_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("row4"); // ΔU0, Δf0 of row 4 (100 %)
    QTest::addColumn<QStringList>("row10");
    // With both no-load rows filled, row 0 is the reference. Row 4: (228 - 240) / 240 = -5 % and
    // (49.98 - 51) / 51 = -2 %. Row 10: (236 - 240) / 240 = -1.67 %.
    QTest::newRow("row 0 is the reference") << "0:240:51;4:228:49.98;10:236:50.5"
                                            << QStringList{ "-5.00", "-2.0000" } << QStringList{ "-1.67", "-0.9804" };
    QTest::newRow("row 10 without row 0") << "4:228:49.98;10:240:51" << QStringList{ "-5.00", "-2.0000" }
                                          << QStringList{ "0.00", "0.0000" };
    // About -0.0004 % would round to "-0.00". The minus sign must not survive when only zeros are
    // left.
    QTest::newRow("just below the reference") << "0:230:50;4:229.999:49.99999;10:230:50"
                                              << QStringList{ "0.00", "0.0000" } << QStringList{ "0.00", "0.0000" };
    QTest::newRow("no reference") << "4:228:49.98" << QStringList{ Dash, Dash } << QStringList{ Dash, Dash };
    // The reference is a divisor, so a reading of 0 counts as no reference although the row has
    // data.
    QTest::newRow("reference of 0 V") << "0:0:0;4:228:49.98" << QStringList{ Dash, Dash } << QStringList{ Dash, Dash };
}

void TestReportDocument::deviationsFromNoLoad()
{
    QFETCH(QString, rows);
    QFETCH(QStringList, row4);
    QFETCH(QStringList, row10);
    ReportData data;
    importRows(data, rows);
    const HtmlSink sink = render(data);
    QCOMPARE((QStringList{ sink.cell(28, 10).text, sink.cell(28, 11).text }), row4);
    if (data.loadRows.at(10).hasData)
        QCOMPARE((QStringList{ sink.cell(34, 10).text, sink.cell(34, 11).text }), row10);
}

void TestReportDocument::loadStepHalves_data()
{
    QTest::addColumn<QString>("ratedVoltage");
    QTest::addColumn<bool>("decrease");
    QTest::addColumn<double>("uMin");
    QTest::addColumn<double>("fMin");
    QTest::addColumn<QStringList>("line");   // section 四: δu, tu, δf, tf
    QTest::addColumn<QString>("syncText");
    const QString d = Dash;
    // (195.5 - 230) / 230 = -15 % and (47.6 - 50) / 50 = -4.8 %. No rated frequency is set, so 50
    // Hz applies.
    QTest::newRow("both halves") << "230" << false << 195.5 << 47.6 << QStringList{ "-15.00", "1.250", "-4.80", "2.500" }
                                 << "突加 · U 偏差 -15.00 % / 恢复 1.250 s · F 偏差 -4.80 % / 恢复 2.500 s";
    // The meter recorded no frequency: that half is missing, not perfect.
    QTest::newRow("no frequency minimum") << "230" << true << 260.0 << 0.0 << QStringList{ "13.04", "1.250", d, d }
                                          << "突卸 · U 偏差 13.04 % / 恢复 1.250 s · F 偏差 — % / 恢复 — s";
    // Without a rating the voltage deviation cannot be formed, and its recovery time goes with it:
    // a half is printed whole or not at all.
    QTest::newRow("no rated voltage") << "" << false << 195.5 << 47.6 << QStringList{ d, d, "-4.80", "2.500" }
                                      << "突加 · U 偏差 — % / 恢复 — s · F 偏差 -4.80 % / 恢复 2.500 s";
    QTest::newRow("no voltage minimum") << "230" << true << 0.0 << 51.0 << QStringList{ d, d, "2.00", "2.500" }
                                        << "突卸 · U 偏差 — % / 恢复 — s · F 偏差 2.00 % / 恢复 2.500 s";
}

void TestReportDocument::loadStepHalves()
{
    QFETCH(QString, ratedVoltage);
    QFETCH(bool, decrease);
    QFETCH(double, uMin);
    QFETCH(double, fMin);
    QFETCH(QStringList, line);
    QFETCH(QString, syncText);

    ReportData data;
    data.info.setField("额定电压 V", ratedVoltage);
    const ReportData::Taken taken = data.takeStep(decrease, stepResult(1.25, 2.5, uMin, fMin));
    QVERIFY(taken.changed);
    QCOMPARE(taken.status, QStringLiteral("已同步: 突加 / 突卸"));
    QCOMPARE(data.syncTexts[ReportData::LoadStep], syncText);

    const HtmlSink sink = render(data);
    // There are no harmonics here, so section 四 starts at 38, with 突加 at 40 and 突卸 at 41.
    const int row = decrease ? 41 : 40;
    QCOMPARE((QStringList{ sink.cell(row, 3).text, sink.cell(row, 6).text, sink.cell(row, 9).text,
                           sink.cell(row, 11).text }),
             line);
    // The other direction stays empty.
    QCOMPARE(sink.cell(decrease ? 40 : 41, 3).text, Dash);

    // Neither half usable: nothing changes.
    ReportData none;
    none.info.setField("额定电压 V", ratedVoltage);
    // The frequency is 0, and so is the voltage if there is a rating. Without one uMin can stay,
    // since it is unusable anyway.
    const ReportData::Taken refused = none.takeStep(decrease, stepResult(1, 1, ratedVoltage.isEmpty() ? uMin : 0, 0));
    QVERIFY(!refused.changed);
    QCOMPARE(refused.status, decrease ? QStringLiteral("突卸数据无效(回 0) —— 请先在该页做一次突卸试验并读取曲线")
                                      : QStringLiteral("突加数据无效(回 0) —— 请先在该页做一次突加试验并读取曲线"));
    QVERIFY(!none.syncFlags[ReportData::LoadStep]);
    QVERIFY(!none.stepUp.valid() && !none.stepDown.valid());
}

// NaN or infinite values from the meter print "—" and take no part in the
// summary.
void TestReportDocument::nonFiniteValuesAreAbsent()
{
    ReportData data;
    data.info.setField("额定电压 V", QStringLiteral("230"));
    importRow(data, 0, NaN, NaN);
    importRow(data, 4, 228, 50);
    importRow(data, 5, 232.6, std::numeric_limits<double>::infinity());
    data.loadRows[4].hasBetaF = true;
    data.loadRows[4].betaF = NaN;
    data.loadRows[5].hasBetaF = true;
    data.loadRows[5].betaF = 0.25;
    data.loadRows[5].hasDu = true;
    data.loadRows[5].du = std::numeric_limits<double>::infinity();
    // One finite rate is enough for the pair to be taken. The next call has none and must leave
    // the 4 in place, which the 4.00 read back from row 38 confirms.
    QVERIFY(data.takeHarmonics(NaN, 4).changed);
    QVERIFY(!data.takeHarmonics(NaN, NaN).changed);
    // Each range lacks its upper end here, so neither voltage nor frequency can be formed and the
    // whole result is refused.
    QVERIFY(!data.takeSetting(settingSummary(NaN, 220, NaN, 49)).changed);
    QVERIFY(!data.takeModulation(4, flickerResult(std::numeric_limits<double>::infinity(), 229, NaN, 49)).changed);

    const HtmlSink sink = render(data);
    for (int c : { 2, 3, 4, 9, 10, 11 })
        QCOMPARE(sink.cell(24, c).text, Dash); // the no-load row's NaNs
    QCOMPARE(sink.cell(29, 9).text, Dash);     // infinite frequency
    QCOMPARE(sink.cell(29, 12).text, Dash);    // infinite δu
    // The NaN no-load row is no reference.
    QCOMPARE(sink.cell(28, 10).text, Dash);
    // δUst over the finite rows only: (232.6 - 228) / 460.
    QCOMPARE(sink.cell(35, 5).text, QStringLiteral("1.00"));
    QCOMPARE(sink.cell(35, 12).text, QStringLiteral("0.250"));
    QCOMPARE(sink.cell(36, 5).text, Dash);
    QCOMPARE(sink.cell(38, 5).text, Dash);
    QCOMPARE(sink.cell(38, 12).text, QStringLiteral("4.00"));
    // The whole markup is searched, so tags and style names must not contain these letters either.
    QVERIFY(!sink.toHtml().contains(QStringLiteral("nan"), Qt::CaseInsensitive));
    QVERIFY(!sink.toHtml().contains(QStringLiteral("inf"), Qt::CaseInsensitive));
}

// Runs on a QCoreApplication, so nothing tested here may create a widget.
QTEST_GUILESS_MAIN(TestReportDocument)
#include "tst_reportdocument.moc"
