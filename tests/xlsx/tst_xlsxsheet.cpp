// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsx/xlsxsheet.h"
#include "xlsxreadback.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// exactSheetPart, printSetup and emptySheet compare generated XML byte for byte against this
// prefix, so the declaration, its newline and the root element must match the writer's output
// exactly.
const char WorksheetStart[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

// QJsonArray::at() gives an undefined value for an index out of range, so a workbook that could
// not be read yields an empty object here instead of a crash. Callers therefore need one check
// that an empty object cannot pass.
QJsonObject firstSheet(const QJsonObject &workbook)
{
    return workbook.value(QLatin1String("sheets")).toArray().at(0).toObject();
}

} // namespace

// initTestCase() writes one sheet with every look and kind of value, and its read-back in m_report
// serves the cell, merge and package tests. The other tests build sheets of their own and look at
// the XML, the saved bytes or a fresh read-back. Calls take zero-based rows and columns while the
// checks use spreadsheet references, so setNumber(1, 2, ...) is checked as C2. Moving a cell in
// the shared sheet means changing the references in the data functions too.
class TestXlsxSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageAndSheetName();
    void cellStyles_data();
    void cellStyles();
    void cellValues_data();
    void cellValues();
    void mergesAndWidths();
    void exactSheetPart();
    void usedStylesMapToFormats();
    void numberFormats_data();
    void numberFormats();
    void printSetup();
    void emptySheet();
    void sameContentSameBytes();
    void unwritablePathFails();

private:
    // Only builds the name; nothing is created until a sheet is saved there.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QJsonObject saveAndRead(const XlsxSheet &sheet, const QString &name);

    // Qt Test runs all functions on one object, so they share this directory, and a file name used
    // twice is overwritten. It is removed with the object.
    QTemporaryDir m_dir;
    // Set once by initTestCase() and only read afterwards, so the tests that use it do not depend
    // on their order.
    QJsonObject m_report;
};

// Problems are only logged here, because QVERIFY expands to a bare return and cannot stand in a
// function that returns a value. The caller has to notice a failure through its own checks on the
// returned object.
QJsonObject TestXlsxSheet::saveAndRead(const XlsxSheet &sheet, const QString &name)
{
    if (!sheet.save(path(name)))
        qWarning("save failed");
    QString error;
    const QJsonObject read = readWorkbook(path(name), &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return read;
}

// A small report-like sheet: one row of every look, values, merges, widths.
void TestXlsxSheet::initTestCase()
{
    // Everything below is written into this directory. A failure in initTestCase() makes Qt Test
    // skip the test functions, so they do not run against an empty report.
    QVERIFY(m_dir.isValid());
    // The name holds markup characters that need escaping and a control character that XML 1.0
    // does not allow. packageAndSheetName() expects the first to survive and the second to be
    // gone.
    XlsxSheet sheet(QStringLiteral("报告 & <1>\u0007"));
    // Row 0 becomes A1 to I1: one style bit per cell, then combinations. cellStyles_data() refers
    // to these cells by position.
    sheet.setText(0, 0, QStringLiteral("plain"));
    sheet.setText(0, 1, QStringLiteral("bold"), StyleBold);
    sheet.setText(0, 2, QStringLiteral("border"), StyleBorder);
    sheet.setText(0, 3, QStringLiteral("shade"), StyleShade);
    sheet.setText(0, 4, QStringLiteral("center"), StyleCenter);
    sheet.setText(0, 5, QStringLiteral("right"), StyleRight);
    sheet.setText(0, 6, QStringLiteral("both"), StyleCenter | StyleRight);
    sheet.setText(0, 7, QStringLiteral("all"), StyleBold | StyleBorder | StyleCenter | StyleShade | StyleRight);
    // An empty text with a style must still produce a cell, otherwise the border at I1 would be
    // lost.
    sheet.setText(0, 8, QString(), StyleBorder);

    // The stored value is rounded, not just its display: 3.14159 with two decimals reads back as
    // 3.14.
    sheet.setNumber(1, 0, 3.14159, 2);
    // An exact half at no decimals: 2.5 must become 3, so halves go away from zero and not to the
    // even digit.
    sheet.setNumber(1, 1, 2.5, 0, StyleBorder | StyleRight);
    // C2 and D2 are each written twice with different kinds of value, once in either order. The
    // last call has to replace both the value and its type.
    sheet.setText(1, 2, QStringLiteral("old"));
    sheet.setNumber(1, 2, 7.26, 1);
    sheet.setNumber(1, 3, 1, 0);
    sheet.setText(1, 3, QStringLiteral("new"));
    sheet.setText(1, 4, QStringLiteral(" lead & trail "));
    // Looks like QString::arg() placeholders, which would be mangled if cell texts were pasted
    // into the XML with chained arg() calls.
    sheet.setText(1, 5, QStringLiteral("%1 %2"));
    // U+0002 and U+FFFF both lie outside the characters XML 1.0 allows; the expected text is
    // "abc".
    sheet.setText(1, 6, QStringLiteral("a\u0002b\uFFFFc"));
    sheet.setNumber(1, 7, -0.5, 3);
    // A number cell cannot hold NaN, so the cell is expected to stay as a blank that keeps its
    // border.
    sheet.setNumber(1, 8, std::nan(""), 2, StyleBorder);

    // The arguments are first row, first column, row count and column count: 2, 1, 1, 3 covers
    // B3:D3, and 4, 0, 2, 2 below covers A5:B6.
    sheet.setMerged(2, 1, 1, 3, QStringLiteral("merged"), StyleBorder | StyleCenter);
    sheet.setMerged(4, 0, 2, 2, QStringLiteral("block"), StyleShade);
    sheet.setColumnWidth(0, 18);
    sheet.setColumnWidth(1, 12.5);
    // Column C is left without a width, so the widths read back must jump from B to D.
    sheet.setColumnWidth(3, 7.25);
    sheet.setColumnWidth(0, 20); // replaces
    m_report = saveAndRead(sheet, QStringLiteral("report.xlsx"));
    QVERIFY(!m_report.isEmpty());
}

void TestXlsxSheet::packageAndSheetName()
{
    QVERIFY(m_report.value(QLatin1String("crcOk")).toBool());
    // List comparison is sensitive to order, so this fixes the sequence of the members in the
    // archive as well as their names.
    QCOMPARE(workbookMembers(m_report),
             QStringList({QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                          QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/styles.xml"),
                          QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels")}));
    QCOMPARE(firstSheet(m_report).value(QLatin1String("name")).toString(), QStringLiteral("报告 & <1>"));
    // A1 was written without any style, so this is the default font of the workbook.
    QCOMPARE(workbookCell(m_report, "A1").value("fontName").toString(), QStringLiteral("宋体"));
    QCOMPARE(workbookCell(m_report, "A1").value("fontSize").toDouble(), 10.0);
}

void TestXlsxSheet::cellStyles_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("border");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("align");
    // A null string equals the empty string that toString() returns for an absent value, so it
    // stands for "no fill" and "no alignment" in the rows below.
    const QString none;
    const QString shade = QStringLiteral("FFF2F2F2");
    QTest::newRow("plain") << "A1" << false << false << none << none;
    QTest::newRow("bold") << "B1" << true << false << none << none;
    QTest::newRow("border") << "C1" << false << true << none << none;
    QTest::newRow("shade") << "D1" << false << false << shade << none;
    QTest::newRow("center") << "E1" << false << false << none << "center";
    QTest::newRow("right") << "F1" << false << false << none << "right";
    // G1 carries both alignment bits, but a cell has one horizontal alignment, so one bit has to
    // win.
    QTest::newRow("center wins over right") << "G1" << false << false << none << "center";
    QTest::newRow("all bits") << "H1" << true << true << shade << "center";
    QTest::newRow("bordered blank") << "I1" << false << true << none << none;
    QTest::newRow("NaN number as bordered blank") << "I2" << false << true << none << none;
    QTest::newRow("number with style") << "B2" << false << true << none << "right";
    QTest::newRow("merge top-left") << "B3" << false << true << none << "center";
    // D3 is the far end of B3:D3 and B6 the far corner of A5:B6. Covered cells need the style of
    // the merge, or its border and shade would stop at the top-left cell.
    QTest::newRow("merge covered cell") << "D3" << false << true << none << "center";
    QTest::newRow("block covered cell") << "B6" << false << false << shade << none;
}

void TestXlsxSheet::cellStyles()
{
    QFETCH(QString, ref);
    QFETCH(bool, bold);
    QFETCH(bool, border);
    QFETCH(QString, fill);
    QFETCH(QString, align);
    const QJsonObject cell = workbookCell(m_report, ref);
    // Must come before the style checks: an absent cell reads as not bold, without border, fill or
    // alignment, and would pass the "plain" row.
    QVERIFY2(!cell.isEmpty(), "cell missing");
    QCOMPARE(cell.value(QLatin1String("bold")).toBool(), bold);
    const QJsonObject sides = cell.value(QLatin1String("border")).toObject();
    // A border means thin lines on all four sides; without one, each side has to be empty.
    const QString thin = border ? QStringLiteral("thin") : QString();
    for (const char *side : {"left", "right", "top", "bottom"})
        QCOMPARE(sides.value(QLatin1String(side)).toString(), thin);
    QCOMPARE(cell.value(QLatin1String("fill")).toString(), fill);
    QCOMPARE(cell.value(QLatin1String("align")).toString(), align);
}

void TestXlsxSheet::cellValues_data()
{
    // Texts are written as inline strings but read back with type "s". The value column is a
    // QVariant because it mixes numbers and texts.
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    // Expected values are those left after rounding to the cell's decimals: 3.14159 at two gives
    // 3.14, 2.5 at none gives 3, 7.26 at one gives 7.3.
    QTest::newRow("decimals round") << "A2" << "n" << QVariant(3.14);
    QTest::newRow("no decimals") << "B2" << "n" << QVariant(3.0);
    QTest::newRow("number replaces text") << "C2" << "n" << QVariant(7.3);
    QTest::newRow("text replaces number") << "D2" << "s" << QVariant(QStringLiteral("new"));
    QTest::newRow("blanks preserved") << "E2" << "s" << QVariant(QStringLiteral(" lead & trail "));
    QTest::newRow("percent unchanged") << "F2" << "s" << QVariant(QStringLiteral("%1 %2"));
    QTest::newRow("forbidden dropped") << "G2" << "s" << QVariant(QStringLiteral("abc"));
    QTest::newRow("negative") << "H2" << "n" << QVariant(-0.5);
    QTest::newRow("merge text") << "B3" << "s" << QVariant(QStringLiteral("merged"));
    QTest::newRow("block text") << "A5" << "s" << QVariant(QStringLiteral("block"));
}

void TestXlsxSheet::cellValues()
{
    QFETCH(QString, ref);
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    const QJsonObject cell = workbookCell(m_report, ref);
    QVERIFY2(!cell.isEmpty(), "cell missing");
    QCOMPARE(cell.value(QLatin1String("type")).toString(), type);
    const QVariant read = workbookValue(cell);
    QVERIFY2(sameValue(read, value), qPrintable(read.toString()));
}

void TestXlsxSheet::mergesAndWidths()
{
    const QJsonObject sheet = firstSheet(m_report);
    // The expected list is in text order, with A5:B6 first, although initTestCase() merges B3:D3
    // before it.
    QCOMPARE(sheet.value(QLatin1String("merges")).toArray(), QJsonArray({"A5:B6", "B3:D3"}));
    // Covered cells exist as styled blanks.
    for (const char *ref : {"C3", "D3", "B5", "A6", "B6"}) {
        const QJsonObject cell = workbookCell(m_report, QLatin1String(ref));
        QVERIFY2(!cell.isEmpty(), ref);
        // isNull() is true only for a JSON null and not for an absent key, so the reader has to
        // report the cell's value explicitly as empty.
        QVERIFY2(cell.value(QLatin1String("value")).isNull(), ref);
    }
    // Column A shows 20, the second width set for it, and C is absent because it has none.
    QCOMPARE(sheet.value(QLatin1String("widths")).toObject(), QJsonObject({{"A", 20}, {"B", 12.5}, {"D", 7.25}}));
}

// Compares the whole worksheet part without saving it, so attribute order, number text and element
// order all count. The s values are positions in the format list: 0 is the default and is left
// out, 1 is the unstyled two-decimal number, 2 is bold and 3 is the border.
void TestXlsxSheet::exactSheetPart()
{
    XlsxSheet sheet(QStringLiteral("s"));
    sheet.setText(0, 0, QStringLiteral("T&"), StyleBold);
    // Row index 1 stays empty and must produce no row element, so the XML goes from r="1" to
    // r="3". The value is written with all its decimals, as 1.50.
    sheet.setNumber(2, 1, 1.5, 2);
    sheet.setMerged(3, 0, 1, 2, QStringLiteral("m"), StyleBorder);
    // Index 27 is the second column after Z, hence AB. A merge of a single cell is still listed,
    // as AB4:AB4.
    sheet.setMerged(3, 27, 1, 1, QStringLiteral("x"));
    // Widths are set from right to left on purpose; the col elements must come out in ascending
    // column order.
    sheet.setColumnWidth(1, 12.5);
    sheet.setColumnWidth(0, 18);
    QCOMPARE(sheet.sheetXml(),
             QByteArray(WorksheetStart)
                 + "<cols><col min=\"1\" max=\"1\" width=\"18\" customWidth=\"1\"/>"
                   "<col min=\"2\" max=\"2\" width=\"12.5\" customWidth=\"1\"/></cols><sheetData>"
                   "<row r=\"1\"><c r=\"A1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">T&amp;</t></is></c></row>"
                   "<row r=\"3\"><c r=\"B3\" s=\"1\"><v>1.50</v></c></row>"
                   "<row r=\"4\"><c r=\"A4\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">m</t></is></c>"
                   "<c r=\"B4\" s=\"3\"/>"
                   "<c r=\"AB4\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c></row>"
                   "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"A4:B4\"/><mergeCell ref=\"AB4:AB4\"/>"
                   "</mergeCells></worksheet>");
}

void TestXlsxSheet::usedStylesMapToFormats()
{
    XlsxSheet sheet(QStringLiteral("s"));
    // Style 0 is in the list even before any cell exists, which keeps position 0 for the default
    // format.
    QCOMPARE(sheet.usedStyles(), QList<int>{0});
    sheet.setText(0, 0, QStringLiteral("a"), StyleRight);
    sheet.setText(0, 1, QStringLiteral("b"), 32); // unknown bit: still its own format
    sheet.setText(0, 2, QStringLiteral("c"), StyleBorder);
    // A style used twice is listed once. The cells use 16, 32, 2, 2 and 0, and the list is sorted
    // to 0, 2, 16, 32.
    sheet.setText(0, 3, QStringLiteral("d"), StyleBorder);
    sheet.setText(0, 4, QStringLiteral("e"));
    QCOMPARE(sheet.usedStyles(), QList<int>({0, 2, 16, 32}));
    // The s attribute is the position in usedStyles(), not the style bits: StyleRight is 16 but
    // third in the list, so s="2"; 32 is fourth, so s="3"; an unstyled text gets no attribute.
    QVERIFY(sheet.sheetXml().contains("<c r=\"A1\" s=\"2\" t=\"inlineStr\">"));
    QVERIFY(sheet.sheetXml().contains("<c r=\"B1\" s=\"3\" t=\"inlineStr\">"));
    QVERIFY(sheet.sheetXml().contains("<c r=\"E1\" t=\"inlineStr\">"));
    const QByteArray styles = sheet.stylesXml();
    // The formats must follow the same order as usedStyles(), or cells would point at the wrong
    // look. The last one, for the unknown bit, has the same content as the default but keeps its
    // own position.
    QVERIFY(styles.contains(
        "<cellXfs count=\"4\">"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" "
        "applyAlignment=\"1\"><alignment horizontal=\"right\"/></xf>"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"/>"
        "</cellXfs></styleSheet>"));

    XlsxSheet plain(QStringLiteral("p"));
    plain.setText(0, 0, QStringLiteral("a"));
    plain.setText(1, 1, QStringLiteral("b"));
    // A sheet without styles or numbers needs the default format only, and its cells carry no s
    // attribute.
    QVERIFY(plain.stylesXml().contains("<cellXfs count=\"1\"><xf "));
    QVERIFY(!plain.sheetXml().contains(" s=\""));

    // A number's format comes with its style: one format per pair in use.
    XlsxSheet numbers(QStringLiteral("n"));
    // Formats are ordered by style and then by number format. That gives 0 default, 1 unstyled
    // with no decimals, 2 border for text, 3 border with two decimals, 4 with one and 5 with
    // three. A1 and B1 share the same pair and therefore share s="3".
    numbers.setNumber(0, 0, 1.5, 2, StyleBorder);
    numbers.setNumber(0, 1, 2.25, 2, StyleBorder);
    numbers.setNumber(0, 2, 7, 0);
    numbers.setNumber(0, 3, 0.125, 3, StyleBorder);
    numbers.setNumber(0, 4, 0.5, 1, StyleBorder);
    numbers.setText(0, 5, QStringLiteral("t"), StyleBorder);
    QVERIFY(numbers.sheetXml().contains("<c r=\"A1\" s=\"3\"><v>1.50</v></c><c r=\"B1\" s=\"3\"><v>2.25</v></c>"
                                        "<c r=\"C1\" s=\"1\"><v>7</v></c><c r=\"D1\" s=\"5\"><v>0.125</v></c>"
                                        "<c r=\"E1\" s=\"4\"><v>0.5</v></c><c r=\"F1\" s=\"2\" t=\"inlineStr\">"));
    // No decimals and two decimals use the built-in formats 1 and 2 and need no entry. Custom ids
    // start at 164 and go up with the decimals, so 0.0 gets 164 although the three-decimal cell
    // was set first.
    QVERIFY(numbers.stylesXml().contains(
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.000\"/></numFmts><fonts "));
    QVERIFY(numbers.stylesXml().contains(
        "<cellXfs count=\"6\">"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf numFmtId=\"1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" "
        "applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyNumberFormat=\"1\" applyFont=\"1\" "
        "applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyNumberFormat=\"1\" applyFont=\"1\" "
        "applyFill=\"1\" applyBorder=\"1\"/>"
        "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"1\" applyNumberFormat=\"1\" applyFont=\"1\" "
        "applyFill=\"1\" applyBorder=\"1\"/>"
        "</cellXfs>"));
}

// Read back by openpyxl: each number cell shows exactly its decimals and
// stays a number.
void TestXlsxSheet::numberFormats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("0") << 230.0 << 0 << "0" << QVariant(230.0);
    // The format shows one decimal and the stored value is rounded to match, from 7.26 to 7.3.
    QTest::newRow("1") << 7.26 << 1 << "0.0" << QVariant(7.3);
    QTest::newRow("2") << 230.0 << 2 << "0.00" << QVariant(230.0);
    QTest::newRow("3") << 49.99 << 3 << "0.000" << QVariant(49.99);
    QTest::newRow("4") << 0.0 << 4 << "0.0000" << QVariant(0.0);
    QTest::newRow("6") << -0.5 << 6 << "0.000000" << QVariant(-0.5);
    // Thirty decimals is the last count that gets its own format; at 31 the cell falls back to
    // General and keeps its value.
    QTest::newRow("30") << 0.25 << 30 << "0." + QString(30, QLatin1Char('0')) << QVariant(0.25);
    QTest::newRow("31: General") << 0.25 << 31 << "General" << QVariant(0.25);
    // The expected value is an invalid QVariant, because the cell is blank and has no number
    // format either.
    QTest::newRow("not finite: blank") << qQNaN() << 2 << "General" << QVariant();
}

void TestXlsxSheet::numberFormats()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, format);
    QFETCH(QVariant, stored);
    XlsxSheet sheet(QStringLiteral("n"));
    // C2 below has the same style bits but holds a text, so its General format shows that a number
    // format does not leak to other cells of that style.
    sheet.setNumber(0, 0, value, decimals, StyleBorder | StyleRight);
    // Other decimals around it, so the custom formats are numbered.
    sheet.setNumber(1, 0, 1, 5);
    sheet.setNumber(1, 1, 1, 1);
    sheet.setText(1, 2, QStringLiteral("text"), StyleBorder | StyleRight);
    // Each data row overwrites the same file, which is read back before the next one starts.
    const QJsonObject book = saveAndRead(sheet, QStringLiteral("formats.xlsx"));
    const QJsonObject cell = workbookCell(book, QStringLiteral("A1"));
    QCOMPARE(cell.value(QLatin1String("numberFormat")).toString(), format);
    QCOMPARE(cell.value(QLatin1String("type")).toString(), QStringLiteral("n")); // a blank reads as "n" too
    QVERIFY2(sameValue(workbookValue(cell), stored), qPrintable(workbookValue(cell).toString()));
    QCOMPARE(cell.value(QLatin1String("align")).toString(), QStringLiteral("right"));
    // The neighbours must keep their own formats whatever decimals the tested cell uses.
    QCOMPARE(workbookCell(book, QStringLiteral("A2")).value(QLatin1String("numberFormat")).toString(),
             QStringLiteral("0.00000"));
    QCOMPARE(workbookCell(book, QStringLiteral("B2")).value(QLatin1String("numberFormat")).toString(),
             QStringLiteral("0.0"));
    QCOMPARE(workbookCell(book, QStringLiteral("C2")).value(QLatin1String("numberFormat")).toString(),
             QStringLiteral("General"));
}

// A4 landscape, one page wide and high, centred, narrow margins: the
// elements where the schema puts them, read back by openpyxl.
void TestXlsxSheet::printSetup()
{
    XlsxSheet sheet(QStringLiteral("p"));
    // The merge and the column width put the optional mergeCells and cols elements into the XML,
    // so the positions of the print elements relative to them can be checked.
    sheet.setMerged(0, 0, 1, 3, QStringLiteral("title"), StyleBold);
    sheet.setNumber(1, 0, 1.5, 2);
    sheet.setColumnWidth(0, 12);
    XlsxPageSetup setup;
    // Zero leaves the number of pages in height open, so the sheet is fitted to the page width
    // only.
    setup.fitToHeight = 0;
    sheet.setPageSetup(setup);
    const QByteArray xml = sheet.sheetXml();
    // The page properties must precede the columns, and the print elements must follow the merges
    // in this order. The rows in between are not compared here.
    QVERIFY(xml.startsWith(QByteArray(WorksheetStart) + "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><cols>"));
    QVERIFY(xml.endsWith("</mergeCells><printOptions horizontalCentered=\"1\"/>"
                         "<pageMargins left=\"0.25\" right=\"0.25\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" "
                         "footer=\"0.2\"/>"
                         "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>"
                         "</worksheet>"));

    const QJsonObject print = firstSheet(saveAndRead(sheet, QStringLiteral("print.xlsx"))).value("print").toObject();
    QCOMPARE(print.value("paperSize").toInt(), 9);
    QCOMPARE(print.value("orientation").toString(), QStringLiteral("landscape"));
    QCOMPARE(print.value("fitToWidth").toInt(), 1);
    QCOMPARE(print.value("fitToHeight").toInt(), 0);
    QVERIFY(print.value("fitToPage").toBool());
    QVERIFY(print.value("horizontalCentered").toBool());
    // The order is left, right, top, bottom, header, footer, with the values of the pageMargins
    // element above.
    QCOMPARE(print.value("margins").toArray(), QJsonArray({ 0.25, 0.25, 0.4, 0.4, 0.2, 0.2 }));

    // Without a setup the spreadsheet program's defaults apply.
    const QJsonObject plain = firstSheet(m_report).value("print").toObject();
    QVERIFY(!plain.value("fitToPage").toBool());
    // An empty object would also report no fitToPage, so this confirms that the report really has
    // a sheet.
    QVERIFY(!firstSheet(m_report).isEmpty());
}

void TestXlsxSheet::emptySheet()
{
    XlsxSheet sheet(QStringLiteral("空"));
    // The sheetData element is required by the format and stays even without rows, while cols and
    // mergeCells must be left out.
    QCOMPARE(sheet.sheetXml(), QByteArray(WorksheetStart) + "<sheetData></sheetData></worksheet>");
    const QJsonObject read = saveAndRead(sheet, QStringLiteral("empty.xlsx"));
    const QJsonObject first = firstSheet(read);
    // The name is checked before the empty lists, because a failed read would give empty lists as
    // well.
    QCOMPARE(first.value(QLatin1String("name")).toString(), QStringLiteral("空"));
    QVERIFY(first.value(QLatin1String("cells")).toObject().isEmpty());
    QVERIFY(first.value(QLatin1String("merges")).toArray().isEmpty());
    QVERIFY(first.value(QLatin1String("widths")).toObject().isEmpty());
}

void TestXlsxSheet::sameContentSameBytes()
{
    // The same cells written in opposite orders fill the hashes differently.
    XlsxSheet forward(QStringLiteral("s"));
    XlsxSheet backward(QStringLiteral("s"));
    const int rows = 40;
    const int cols = 14;
    for (int i = 0; i < rows * cols; ++i) {
        // backward visits the cells from last to first, 559 down to 0. Value and style depend only
        // on the cell's own index, so both sheets end up with the same content.
        const int j = rows * cols - 1 - i;
        forward.setNumber(i / cols, i % cols, i * 0.5, 1, i % 5 == 0 ? StyleBorder : StyleBold);
        backward.setNumber(j / cols, j % cols, j * 0.5, 1, j % 5 == 0 ? StyleBorder : StyleBold);
    }
    for (int c = 0; c < cols; ++c) {
        forward.setColumnWidth(c, 8 + c);
        // Column 13 is set first here, to 21, the same width forward gives it last.
        backward.setColumnWidth(cols - 1 - c, 8 + cols - 1 - c);
    }
    QVERIFY(forward.save(path(QStringLiteral("forward.xlsx"))));
    QVERIFY(backward.save(path(QStringLiteral("backward.xlsx"))));
    // Saving the same sheet again must not change a byte, so the output may depend neither on the
    // time nor on an earlier save.
    QVERIFY(forward.save(path(QStringLiteral("forward-again.xlsx"))));
    const QByteArray bytes = readFileBytes(path(QStringLiteral("forward.xlsx")));
    // Empty arrays would compare equal below, so the first file must have content.
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(readFileBytes(path(QStringLiteral("backward.xlsx"))), bytes);
    QCOMPARE(readFileBytes(path(QStringLiteral("forward-again.xlsx"))), bytes);
}

void TestXlsxSheet::unwritablePathFails()
{
    XlsxSheet sheet(QStringLiteral("s"));
    sheet.setText(0, 0, QStringLiteral("a"));
    // One path has no parent directory and the other is itself a directory; save() has to return
    // false for both.
    QVERIFY(!sheet.save(path(QStringLiteral("no-such-dir/out.xlsx"))));
    QVERIFY(!sheet.save(m_dir.path()));
}

// Only a QCoreApplication is created, since no test here needs a window. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestXlsxSheet)
#include "tst_xlsxsheet.moc"
