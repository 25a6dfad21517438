// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportgrid.h"
#include "testresults.h"
#include "xlsxreadback.h"

#include "report/htmlsink.h"
#include "report/reportdata.h"
#include "report/reportdocument.h"
#include "report/xlsxsink.h"
#include "xlsx/xlsxsheet.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Opening tag that htmlEdgeCases and htmlStyles put in front of their expected markup. They
// compare the whole output string, so a change to one attribute in HtmlSink has to be made here
// too, character for character.
const char TableStart[] =
    "<table border='1' cellspacing='0' cellpadding='3' style='border-collapse:collapse;font-size:9pt;'>";

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A report with something in every kind of cell: particulars with markup
// characters, check marks, imported rows (one of them with a NaN from the
// meter), modulation, setting, harmonic and load step results.
ReportData fullData()
{
    ReportData data;
    data.info.setField("机组型号", QStringLiteral("<GF-200> & Co"));
    data.info.setField("额定电压 V", QStringLiteral("230"));
    data.info.setField("额定频率 Hz", QStringLiteral("50"));
    // Blanks but not an empty string, so the comparison of the two sinks also covers a field that
    // holds something yet shows nothing.
    data.info.setField("试验人员", QStringLiteral("   "));
    // The three marks are an ordinary one, a null string and one with a markup character. The
    // third is looked up again as F17 in the workbook.
    data.info.checkMarks = QStringList{ QStringLiteral("合格"), QString(), QStringLiteral("a<b") };
    const double uAvg[] = { 231.2, 230.1, 229.4 };
    // Scattered load rows leave unfilled rows between them, so the report has to cope with rows
    // with and without data. Row 4 becomes sheet row 29, which the last checks of
    // bothSinksShowTheSameReport rely on.
    const int rows[] = { 0, 4, 10 };
    for (int i = 0; i < 3; ++i) {
        LoadRow &row = data.loadRows[rows[i]];
        row.hasData = true;
        row.ua = uAvg[i] + 0.1;
        row.ub = uAvg[i];
        row.uc = uAvg[i] - 0.1;
        row.uAvg = uAvg[i];
        row.ia = 10.5 * i;
        row.ib = 10.25 * i;
        // NaN lands in load row 4 alone (i is 1), next to finite values in the same row. It is
        // expected back as a dash in H29.
        row.ic = i == 1 ? NaN : 10.125 * i;
        row.power = 20000.0 * i;
        row.pf = 0.8;
        row.frequency = 50.6 - 0.3 * i;
    }
    data.takeModulation(4, flickerResult(231, 229, 50.1, 49.9));
    data.takeSetting(settingSummary(241.5, 218.5, 52.5, 47.5));
    data.takeHarmonics(3.5, 12.25);
    data.takeStep(false, stepResult(1.25, 2.5, 195.5, 47.6));
    data.takeStep(true, stepResult(0.75, Inf, 260, 0));
    return data;
}

} // namespace

// QtTest runs each private slot as a test, and one with a _data partner once for each row of that
// table. Every test builds its own sinks, so their order does not matter. The smaller tests feed
// single cells to HtmlSink or XlsxSink and check the exact markup or the stored cell. The last one
// sends a full report through writeReport into both sinks, reads each result back into a
// ReportGrid and compares the grids cell by cell.
class TestReportSinks : public QObject
{
    Q_OBJECT

private slots:
    void htmlEdgeCases();
    void htmlStyles_data();
    void htmlStyles();
    void workbookCells();
    void nonFiniteNumbers_data();
    void nonFiniteNumbers();
    void roundedToZero_data();
    void roundedToZero();
    void bothSinksShowTheSameReport();
};

void TestReportSinks::htmlEdgeCases()
{
    {
        // A sink that was given no cell still yields one row with one empty cell, so the table is
        // never without a row.
        HtmlSink nothing;
        QCOMPARE(nothing.toHtml(), QString::fromUtf8(TableStart) + QStringLiteral("<tr><td></td></tr></table>"));
    }
    HtmlSink sink;
    // The arguments after row and column are row span and column span: 1, 14 here comes out as
    // colspan='14' with no rowspan attribute.
    sink.putSpan(0, 0, 1, 14, QStringLiteral("title"), 0);
    sink.putText(1, 2, QStringLiteral("x"), 0);
    sink.putNumber(1, 3, 2.5, 3, 0);
    sink.putSpan(2, 1, 2, 2, QStringLiteral("block"), 0);
    // Writes to row 1, column 2 a second time; the later text must win instead of adding another
    // cell.
    sink.putText(1, 2, QStringLiteral("replaced"), 0);
    // The covered cells neither show nor widen the table.
    QCOMPARE(sink.maxRow(), 2);
    // A span counts by its top left cell. The title reaches column 13 and the block row 3, but the
    // limits stay at column 3, from the number, and row 2, from the block.
    QCOMPARE(sink.maxCol(), 3);

    // Unwritten places up to the last column become empty cells, while places under a span are
    // left out. Row 2 is thus a gap at column 0, the block over columns 1 and 2, and a gap at
    // column 3.
    QCOMPARE(sink.toHtml(), QString::fromUtf8(TableStart)
                                + QStringLiteral("<tr><td colspan='14'>title</td></tr>"
                                                 "<tr><td></td><td></td><td>replaced</td><td>2.500</td></tr>"
                                                 "<tr><td></td><td rowspan='2' colspan='2'>block</td><td></td></tr>"
                                                 "</table>"));
}

void TestReportSinks::htmlStyles_data()
{
    // The style is a sum of bits. The rows below show 1 for bold, 4 for centred, 8 for the grey
    // background and 16 for right aligned. So 11 is 1 + 2 + 8, and its 2, the border, adds nothing
    // to the attribute because the table tag already draws borders.
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("attribute");
    QTest::newRow("plain") << 0 << QString();
    QTest::newRow("border only") << 2 << QString();
    QTest::newRow("5 title") << 5 << QStringLiteral(" style='font-weight:bold;text-align:center;'");
    QTest::newRow("6 boxed centred") << 6 << QStringLiteral(" style='text-align:center;'");
    QTest::newRow("10 grey label") << 10 << QStringLiteral(" style='background:#F2F2F2;'");
    QTest::newRow("11 heading") << 11 << QStringLiteral(" style='font-weight:bold;background:#F2F2F2;'");
    QTest::newRow("15 column head")
        << 15 << QStringLiteral(" style='font-weight:bold;text-align:center;background:#F2F2F2;'");
    QTest::newRow("right") << 16 << QStringLiteral(" style='text-align:right;'");
    // 20 is 4 + 16. Both alignments are written, and since CSS lets the last one win, the cell
    // shows right aligned; the order in the string therefore matters.
    QTest::newRow("both alignments") << 20 << QStringLiteral(" style='text-align:center;text-align:right;'");
}

void TestReportSinks::htmlStyles()
{
    QFETCH(int, style);
    QFETCH(QString, attribute);
    HtmlSink sink;
    sink.putText(0, 0, QStringLiteral("a<b & c>d"), style);
    // The attribute brings its own leading blank, so an empty one gives a bare <td> with no stray
    // space.
    QCOMPARE(sink.toHtml(), QString::fromUtf8(TableStart)
                                + QStringLiteral("<tr><td%1>a&lt;b &amp; c&gt;d</td></tr></table>").arg(attribute));
}

void TestReportSinks::workbookCells()
{
    XlsxSheet sheet(QStringLiteral("s"));
    XlsxSink sink(&sheet);
    sink.putText(0, 0, QStringLiteral("a<b"), 10);
    sink.putNumber(1, 3, 2.5, 3, 2);
    sink.putSpan(2, 1, 1, 3, QStringLiteral("block"), 15);

    const XlsxCell text = sheet.cells().value(0);
    QVERIFY(!text.isNumber);
    QCOMPARE(text.text, QStringLiteral("a<b"));
    QCOMPARE(text.style, 10);
    // Cells are keyed by row * 1000 + column, counted from zero: row 1, column 3 is key 1003, the
    // same cell that the XML calls D2.
    const XlsxCell number = sheet.cells().value(1 * 1000 + 3);
    QVERIFY(number.isNumber);
    QCOMPARE(number.value, 2.5);
    QCOMPARE(number.decimals, 3);
    QCOMPARE(sheet.merges().size(), 1);
    QCOMPARE(sheet.merges().at(0).row, 2);
    QCOMPARE(sheet.merges().at(0).col, 1);
    QCOMPARE(sheet.merges().at(0).colSpan, 3);
    // The covered cells need the style as well, because a spreadsheet draws the border of a merged
    // range from its single cells.
    for (int c = 1; c <= 3; ++c)
        QCOMPARE(sheet.cells().value(2 * 1000 + c).style, 15);
    // The s attribute is an index into the workbook's list of formats, not the style bits, so
    // style 2 appears here as 1.
    QVERIFY(sheet.sheetXml().contains("<c r=\"D2\" s=\"1\"><v>2.500</v></c>"));
}

void TestReportSinks::nonFiniteNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << NaN;
    QTest::newRow("infinity") << Inf;
    QTest::newRow("minus infinity") << -Inf;
}

// A value the meter sent as NaN or infinity reads "—" in both outlets,
// never "nan", "inf" or a blank cell.
void TestReportSinks::nonFiniteNumbers()
{
    QFETCH(double, value);
    HtmlSink html;
    html.putNumber(0, 0, value, 2, 2);
    QCOMPARE(html.cell(0, 0).text, QStringLiteral("—"));
    // Style 2 sets the border alone, which adds no attribute, so the cell is a plain <td>.
    QVERIFY(html.toHtml().contains(QStringLiteral("<td>—</td>")));

    XlsxSheet sheet(QStringLiteral("s"));
    XlsxSink xlsx(&sheet);
    xlsx.putNumber(0, 0, value, 2, 2);
    const XlsxCell cell = sheet.cells().value(0);
    // The dash has to be stored as text, since a numeric cell cannot hold it.
    QVERIFY(!cell.isNumber);
    QCOMPARE(cell.text, QStringLiteral("—"));
    QCOMPARE(cell.style, 2);
}

void TestReportSinks::roundedToZero_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("-0.004, 2 decimals") << -0.004 << 2 << QStringLiteral("0.00");
    QTest::newRow("-0.00004, 4 decimals") << -0.00004 << 4 << QStringLiteral("0.0000");
    // Minus zero compares equal to zero, so a test for value < 0 would miss it, yet formatting it
    // can still print a sign.
    QTest::newRow("minus zero") << -0.0 << 3 << QStringLiteral("0.000");
    QTest::newRow("-0.006 keeps its sign") << -0.006 << 2 << QStringLiteral("-0.01");
    // Guards the other side: the text ends in a zero but the value is not zero, so the sign must
    // stay.
    QTest::newRow("-10.001, 0 decimals") << -10.001 << 0 << QStringLiteral("-10");
}

// A deviation just below zero reads 0.00, not -0.00, in both outlets.
void TestReportSinks::roundedToZero()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    HtmlSink html;
    html.putNumber(0, 0, value, decimals, 0);
    QCOMPARE(html.cell(0, 0).text, text);

    XlsxSheet sheet(QStringLiteral("s"));
    XlsxSink xlsx(&sheet);
    xlsx.putNumber(0, 0, value, decimals, 0);
    QVERIFY(sheet.cells().value(0).isNumber);
    // The workbook stores the rounded figure, not the raw value: -0.006 with 2 decimals is written
    // as -0.01.
    QVERIFY(sheet.sheetXml().contains(QStringLiteral("<v>%1</v>").arg(text).toUtf8()));
}

// One writeReport run into each sink: the preview's table and the workbook
// read back by an independent reader hold the same cells, looks and spans.
void TestReportSinks::bothSinksShowTheSameReport()
{
    const ReportData data = fullData();
    // One fixed time goes into both runs. If each run read the clock, the two reports could differ
    // in their date text.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    HtmlSink html;
    writeReport(data, html, when);
    XlsxSheet sheet(QStringLiteral("测试报告"));
    XlsxSink xlsx(&sheet);
    writeReport(data, xlsx, when);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.xlsx"));
    QVERIFY(sheet.save(path));
    QString error;
    const QJsonObject workbook = readWorkbook(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ReportGrid book = workbookGrid(workbook);

    int rows = 0;
    const ReportGrid preview = parseHtmlTable(html.toHtml(), &rows, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The fixed row count keeps the loop below from passing on a table that was cut short or came
    // out empty.
    QCOMPARE(rows, 43);

    int compared = 0;
    for (auto it = preview.cbegin(); it != preview.cend(); ++it) {
        const QString where = QStringLiteral("row %1 col %2").arg(it.key().first).arg(it.key().second);
        const QString text = it->value.toString();
        // An empty text can be a gap that toHtml filled in or a real cell without text. hasCell
        // tells them apart, and a real one must exist in the workbook too.
        if (text.isEmpty() && !html.hasCell(it.key().first, it.key().second)) {
            // A gap of the grid: nothing in the workbook either.
            QVERIFY2(!book.contains(it.key()), qPrintable(where));
            continue;
        }
        QVERIFY2(book.contains(it.key()), qPrintable(where));
        const ReportGridCell &cell = book.value(it.key());
        // Numeric cells are compared by value, since the preview's "2.500" and the workbook's 2.5
        // differ as text.
        if (cell.value.type() == QVariant::Double)
            QVERIFY2(text.toDouble() == cell.value.toDouble(), qPrintable(where + QLatin1Char(' ') + text));
        else
            QCOMPARE(cell.value.toString(), text);
        // The preview draws every cell boxed; the workbook carries the bit.
        const int style = html.cell(it.key().first, it.key().second).style;
        QCOMPARE(it->style, style & ~StyleBorder);
        QCOMPARE(cell.style, style);
        QCOMPARE(cell.rowSpan, it->rowSpan);
        QCOMPARE(cell.colSpan, it->colSpan);
        ++compared;
    }
    // The loop goes through the preview alone; equal counts prove that the workbook has no cell
    // the preview lacks.
    QCOMPARE(book.size(), compared);

    // Markup characters are escaped in both, and read back as typed.
    QVERIFY(html.toHtml().contains(QStringLiteral("&lt;GF-200&gt; &amp; Co")));
    QVERIFY(!html.toHtml().contains(QStringLiteral("<GF-200>")));
    QCOMPARE(workbookValue(workbookCell(workbook, QStringLiteral("C5"))).toString(), QStringLiteral("<GF-200> & Co"));
    QVERIFY(sheet.sheetXml().contains("&lt;GF-200&gt; &amp; Co"));
    QCOMPARE(workbookValue(workbookCell(workbook, QStringLiteral("F17"))).toString(), QStringLiteral("a<b"));
    // Numbers are workbook numbers; the NaN from the meter a dash.
    QCOMPARE(workbookValue(workbookCell(workbook, QStringLiteral("C29"))), QVariant(230.2));
    QCOMPARE(workbookValue(workbookCell(workbook, QStringLiteral("H29"))), QVariant(QStringLiteral("—")));
    QCOMPARE(html.cell(28, 7).text, QStringLiteral("—"));
}

// Starts without a GUI application, so tests added here must not create widgets.
QTEST_GUILESS_MAIN(TestReportSinks)
#include "tst_reportsinks.moc"
