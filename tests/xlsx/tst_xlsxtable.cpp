// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsx/tablexlsx.h"
#include "xlsxreadback.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The trailing newline is part of the expected bytes, because the layout test compares the
// worksheet part byte for byte, starting at this line.
const char Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Opening with WriteOnly truncates an existing file, so the bytes given become the whole content.
// A failed open or a short write gives false, and the parent directory must already exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One input cell and what reading it back must yield. The fixture feeds tag and text to the
// writer, while type and value are what cellKinds expects in return.
struct CellKind
{
    // Used both as the column's header, through fromLatin1, and as the name of the test row, so
    // keep it within plain ASCII.
    const char *tag;
    QString text;
    QString type;
    // Holds a double where type is "n" and a QString where it is "s".
    QVariant value;
};

// One data row of the fixture workbook; each entry's column is its index.
const QList<CellKind> &kindCases()
{
    // Order matters, since an entry's index picks its column letter. The 18 entries fill A to R; a
    // 27th would need a two-letter column, which the single-character lookup in cellKinds cannot
    // form. Numbers are expected with 12 significant digits: 1234567890123 has 13, so it reads
    // back as 1234567890120.
    static const QList<CellKind> kinds{
        {"decimal", QStringLiteral("1.50"), QStringLiteral("n"), 1.5},
        {"leading zeros", QStringLiteral("007"), QStringLiteral("n"), 7.0},
        {"blanks around", QStringLiteral(" 42 "), QStringLiteral("n"), 42.0},
        {"negative", QStringLiteral("-0.25"), QStringLiteral("n"), -0.25},
        {"exponent", QStringLiteral("1e3"), QStringLiteral("n"), 1000.0},
        {"12 significant digits", QStringLiteral("0.30000000000000004"), QStringLiteral("n"), 0.3},
        {"large", QStringLiteral("1234567890123"), QStringLiteral("n"), 1.23456789012e12},
        {"unit", QStringLiteral("12 V"), QStringLiteral("s"), QStringLiteral("12 V")},
        {"hex", QStringLiteral("0x10"), QStringLiteral("s"), QStringLiteral("0x10")},
        {"comma", QStringLiteral("3,5"), QStringLiteral("s"), QStringLiteral("3,5")},
        {"dash", QStringLiteral("—"), QStringLiteral("s"), QStringLiteral("—")},
        {"empty", QString(), QStringLiteral("s"), QString()},
        {"markup", QStringLiteral("a<b & \"c\" 'd'"), QStringLiteral("s"), QStringLiteral("a<b & \"c\" 'd'")},
        {"percent", QStringLiteral("%1 %2"), QStringLiteral("s"), QStringLiteral("%1 %2")},
        {"control dropped", QStringLiteral("x\u0001y\u001Fz"), QStringLiteral("s"), QStringLiteral("xyz")},
        {"tab kept", QStringLiteral("a\tb"), QStringLiteral("s"), QStringLiteral("a\tb")},
        // A spreadsheet has no NaN or infinity: such numbers stay text.
        {"nan", QStringLiteral("nan"), QStringLiteral("s"), QStringLiteral("nan")},
        {"infinity", QStringLiteral("-inf"), QStringLiteral("s"), QStringLiteral("-inf")},
    };
    return kinds;
}

} // namespace

// Checks the table writer by writing small workbooks to a temporary directory and examining them
// either as raw bytes or parsed back to JSON. One workbook holding the whole kind list is written
// and parsed up front, and the data-driven cell test then looks up one column of it per row. The
// other tests write their own files under distinct names, so they do not depend on each other. The
// failure test uses a directory of its own because it checks the complete listing.
class TestXlsxTable : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so cellKinds can rely
    // on m_kinds being filled.
    void initTestCase();
    void plainTableLayout();
    void cellKinds_data();
    void cellKinds();
    void headersAreAlwaysText();
    void rowsLongerThanHeaderAndEmptyRows();
    void emptyTable();
    void sameTableSameBytes();
    void unwritablePathFails();
    void failedWriteKeepsPreviousFile_data();
    void failedWriteKeepsPreviousFile();
    void replacesPreviousFile();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QJsonObject readBack(const QString &file);

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // The parsed kinds workbook, set once in initTestCase and read by each cellKinds row.
    QJsonObject m_kinds;
};

// A read error is logged and the result returned regardless, so the failure shows up in the
// caller's own checks.
QJsonObject TestXlsxTable::readBack(const QString &file)
{
    QString error;
    const QJsonObject read = readWorkbook(file, &error);
    // The message goes through "%s" so that a percent sign in it is not taken as a format
    // directive.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return read;
}

void TestXlsxTable::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QStringList headers;
    QStringList row;
    for (const CellKind &kind : kindCases()) {
        headers.append(QString::fromLatin1(kind.tag));
        row.append(kind.text);
    }
    const QString file = path(QStringLiteral("kinds.xlsx"));
    QVERIFY(writeTableXlsx(file, headers, {}, {row}));
    m_kinds = readBack(file);
    QVERIFY(!m_kinds.isEmpty());
}

// Covers the defaults for incomplete input: column B has width 0 and column C has none, and both
// come out as 12. The data row stops after two cells, so no C2 is written.
void TestXlsxTable::plainTableLayout()
{
    const QString file = path(QStringLiteral("plain.xlsx"));
    QVERIFY(writeTableXlsx(file, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")}, {20, 0},
                           {{QStringLiteral("1.50"), QStringLiteral("abc")}}));

    // Members are stored, so the worksheet part can be compared as it is.
    const QByteArray sheet = QByteArray(Declaration)
        + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols>"
          "<col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>"
          "<col min=\"2\" max=\"2\" width=\"12\" customWidth=\"1\"/>"
          "<col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\"/></cols><sheetData>"
          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>X</t></is></c>"
          "<c r=\"B1\" t=\"inlineStr\"><is><t>Y</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Z</t></is></c></row>"
          "<row r=\"2\"><c r=\"A2\"><v>1.5</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>abc</t></is></c></row>"
          "</sheetData></worksheet>";
    // A search is enough here, because the expected text runs from the XML declaration to the
    // closing tag and so leaves no room for extra worksheet content.
    QVERIFY(readFileBytes(file).contains(sheet));

    const QJsonObject read = readBack(file);
    QVERIFY(read.value(QLatin1String("crcOk")).toBool());
    // List comparison includes order, so moving a member within the archive fails here too.
    QCOMPARE(workbookMembers(read),
             QStringList({QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                          QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("[Content_Types].xml"),
                          QStringLiteral("_rels/.rels")}));
    const QJsonArray sheets = read.value(QLatin1String("sheets")).toArray();
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets.at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("电能数据"));
    QCOMPARE(sheets.at(0).toObject().value(QLatin1String("widths")).toObject(),
             QJsonObject({{"A", 20}, {"B", 12}, {"C", 12}}));
    QCOMPARE(workbookCell(read, "A1").value("value").toString(), QStringLiteral("X"));
    QCOMPARE(workbookCell(read, "A2").value("type").toString(), QStringLiteral("n"));
    QCOMPARE(workbookCell(read, "A2").value("value").toDouble(), 1.5);
    QCOMPARE(workbookCell(read, "B2").value("value").toString(), QStringLiteral("abc"));
    // Three headers plus two data cells; a placeholder for the missing C2 would make it six.
    QCOMPARE(sheets.at(0).toObject().value(QLatin1String("cells")).toObject().size(), 5);
}

void TestXlsxTable::cellKinds_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    for (int i = 0; i < kindCases().size(); ++i) {
        const CellKind &kind = kindCases().at(i);
        QTest::newRow(kind.tag) << i << kind.type << kind.value;
    }
}

void TestXlsxTable::cellKinds()
{
    QFETCH(int, col);
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    // Row 1 holds the tags, so the values sit in row 2: col 2 gives 'C' and the lookup is "C2".
    const QJsonObject cell = workbookCell(m_kinds, QChar('A' + col) + QStringLiteral("2"));
    // This applies to the "empty" kind as well: an empty string inside a row must still produce a
    // cell.
    QVERIFY2(!cell.isEmpty(), "cell missing");
    QCOMPARE(cell.value(QLatin1String("type")).toString(), type);
    const QVariant read = workbookValue(cell);
    QVERIFY2(sameValue(read, value), qPrintable(read.toString()));
}

// The same texts in a data row would become the numbers 1.5 and 42, losing the trailing zero and
// the blanks.
void TestXlsxTable::headersAreAlwaysText()
{
    // A title that looks like a number must still read as the title.
    const QString file = path(QStringLiteral("numeric-headers.xlsx"));
    QVERIFY(writeTableXlsx(file, {QStringLiteral("1.50"), QStringLiteral(" 42 ")}, {}, {}));
    const QJsonObject read = readBack(file);
    QCOMPARE(workbookCell(read, "A1").value("type").toString(), QStringLiteral("s"));
    QCOMPARE(workbookCell(read, "A1").value("value").toString(), QStringLiteral("1.50"));
    QCOMPARE(workbookCell(read, "B1").value("value").toString(), QStringLiteral(" 42 "));
}

void TestXlsxTable::rowsLongerThanHeaderAndEmptyRows()
{
    const QString file = path(QStringLiteral("long-rows.xlsx"));
    QVERIFY(writeTableXlsx(file, {QStringLiteral("t")}, {8},
                           {{}, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x")}}));
    // An empty row keeps its place instead of being skipped, so the following data lands in row 3.
    QVERIFY(readFileBytes(file).contains("<row r=\"2\"></row><row r=\"3\">"));
    const QJsonObject read = readBack(file);
    QCOMPARE(workbookCell(read, "A3").value("value").toDouble(), 1.0);
    QCOMPARE(workbookCell(read, "B3").value("value").toDouble(), 2.0);
    QCOMPARE(workbookCell(read, "C3").value("value").toString(), QStringLiteral("x"));
    const QJsonObject sheet = read.value(QLatin1String("sheets")).toArray().at(0).toObject();
    // Widths follow the headers, not the longest row: row 3 reaches column C, yet only A has an
    // entry.
    QCOMPARE(sheet.value(QLatin1String("widths")).toObject(), QJsonObject({{"A", 8}}));
}

void TestXlsxTable::emptyTable()
{
    const QString file = path(QStringLiteral("empty.xlsx"));
    QVERIFY(writeTableXlsx(file, {}, {}, {}));
    // The header row is written even with no headers.
    QVERIFY(readFileBytes(file).contains("<cols></cols><sheetData><row r=\"1\"></row></sheetData>"));
    const QJsonObject read = readBack(file);
    const QJsonObject sheet = read.value(QLatin1String("sheets")).toArray().at(0).toObject();
    QCOMPARE(sheet.value(QLatin1String("name")).toString(), QStringLiteral("电能数据"));
    QVERIFY(sheet.value(QLatin1String("cells")).toObject().isEmpty());
}

void TestXlsxTable::sameTableSameBytes()
{
    const QStringList headers{QStringLiteral("时间"), QStringLiteral("U")};
    const QList<QStringList> rows{{QStringLiteral("0.1"), QStringLiteral("230.5")},
                                  {QStringLiteral("0.2"), QStringLiteral("—")}};
    QVERIFY(writeTableXlsx(path(QStringLiteral("same1.xlsx")), headers, {10, 14}, rows));
    QVERIFY(writeTableXlsx(path(QStringLiteral("same2.xlsx")), headers, {10, 14}, rows));
    const QByteArray first = readFileBytes(path(QStringLiteral("same1.xlsx")));
    // Two empty results would compare equal and prove nothing.
    QVERIFY(!first.isEmpty());
    QCOMPARE(readFileBytes(path(QStringLiteral("same2.xlsx"))), first);
}

void TestXlsxTable::unwritablePathFails()
{
    const QString file = path(QStringLiteral("no-such-dir/out.xlsx"));
    QVERIFY(!writeTableXlsx(file, {QStringLiteral("a")}, {}, {}));
    // Also fails if the writer were to create the missing directory itself.
    QVERIFY(!QFile::exists(file));
}

void TestXlsxTable::failedWriteKeepsPreviousFile_data()
{
    QTest::addColumn<bool>("targetIsDirectory");
    QTest::newRow("target is a directory") << true;
#ifdef Q_OS_UNIX
    // Runs as root too, where read-only directories do not stop writes.
    QTest::newRow("write cut short") << false;
#endif
}

void TestXlsxTable::failedWriteKeepsPreviousFile()
{
    QFETCH(bool, targetIsDirectory);
    // A fresh directory, since the final listing must contain the target and nothing else.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.xlsx"));
    const QByteArray previous("previous workbook");
    const QStringList headers{QStringLiteral("a"), QStringLiteral("b")};
    QList<QStringList> rows;
    // Each row takes over 80 bytes of uncompressed XML, so 200 rows come to more than 16000 bytes,
    // far past the 1024-byte limit set below.
    for (int i = 0; i < 200; ++i)
        rows.append({QStringLiteral("1.25"), QStringLiteral("text")});
    // Starts as true so that the final check fails unless a branch really ran the writer and got
    // false.
    bool written = true;

    if (targetIsDirectory) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("report.xlsx")));
        // The inner file makes the directory non-empty and shows whether its contents survive.
        QVERIFY(writeFile(target + QStringLiteral("/inner.txt"), previous));
        written = writeTableXlsx(target, headers, {}, rows);
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(readFileBytes(target + QStringLiteral("/inner.txt")), previous);
    } else {
#ifdef Q_OS_UNIX
        QVERIFY(writeFile(target, previous));
        // A file size limit makes the write fail part way, like a full disk.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, which lets an
        // unprivileged process raise the soft one again.
        rlimit limited = old;
        limited.rlim_cur = 1024;
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        written = writeTableXlsx(target, headers, {}, rows);
        // The limit applies to the whole process and a failing QCOMPARE returns at once, so both
        // settings are restored before the result is checked.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(readFileBytes(target), previous);
#endif
    }
    QVERIFY(!written);
    // No temporary file is left behind beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("report.xlsx")});
}

void TestXlsxTable::replacesPreviousFile()
{
    const QString file = path(QStringLiteral("replaced.xlsx"));
    // The old content is far longer than the new workbook, so overwriting without truncation would
    // leave old bytes behind the archive.
    QVERIFY(writeFile(file, QByteArray(100000, 'x')));
    QVERIFY(writeTableXlsx(file, {QStringLiteral("a")}, {}, {{QStringLiteral("5")}}));
    const QJsonObject read = readBack(file);
    QCOMPARE(workbookCell(read, "A2").value("value").toDouble(), 5.0);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestXlsxTable)
#include "tst_xlsxtable.moc"
