// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesizelimit.h"
#include "longbook.h"
#include "referencebooks.h"
#include "xlsxreadback.h"

#include "prompt/userprompt.h"
#include "xlsx/tablexlsx.h"
#include "xlsx/xlsxpackage.h"
#include "xlsx/xlsxrow.h"
#include "xlsx/xlsxrowsource.h"
#include "xlsx/xlsxpackagewriter.h"
#include "xlsx/xlsxsheet.h"
#include "xlsx/zipstreamwriter.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace {

using Writer = bool (*)(const QString &);

// Puts a known content in place of a workbook so that a test can tell whether it was replaced. Any
// former content is truncated, and the result is true only if the device took all the bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Rows made by a function, so a test can have any number of them.
class FunctionRows : public XlsxRowSource
{
public:
    // The function is kept by value, but whatever it captures by reference must outlive this
    // object. It gets the zero-based data row, without the header, and has to give the same cells
    // each time because some tests write one source more than once.
    FunctionRows(qint64 count, std::function<void(qint64, XlsxRow &)> row) : m_count(count), m_row(std::move(row)) {}
    qint64 rowCount() const override { return m_count; }
    void writeRow(qint64 row, XlsxRow &cells) override { m_row(row, cells); }

private:
    qint64 m_count;
    std::function<void(qint64, XlsxRow &)> m_row;
};

// The row element of one cell both ways: the fixed value and the text the
// table writer is given for it.
QByteArray fixedCell(double value, int decimals)
{
    QByteArray out;
    XlsxRow row(out);
    // The row number is arbitrary but must be the same in textCell(), since it becomes part of the
    // compared cell reference.
    row.start(7);
    row.addFixed(value, decimals);
    row.finish();
    return out;
}

QByteArray textCell(double value, int decimals)
{
    QByteArray out;
    XlsxRow row(out);
    row.start(7);
    // addCell() decides by itself whether a text is a number, so this is the slower path that
    // addFixed() has to match.
    row.addCell(QString::number(value, 'f', decimals));
    row.finish();
    return out;
}

quint32 u16At(const QByteArray &b, qint64 at)
{
    // ZIP fields are little-endian: the bytes 2D 00 give 45. The cast to quint8 comes first
    // because a plain char may be signed, and 0xFF would then widen to all ones.
    return quint8(b.at(int(at))) | quint32(quint8(b.at(int(at + 1)))) << 8;
}

quint32 u32At(const QByteArray &b, qint64 at)
{
    // Same order with four bytes: 50 4B 05 06 gives 0x06054B50, the end record's signature.
    return quint8(b.at(int(at))) | quint32(quint8(b.at(int(at + 1)))) << 8 | quint32(quint8(b.at(int(at + 2)))) << 16
        | quint32(quint8(b.at(int(at + 3)))) << 24;
}

// Sheet-like rows long enough to be deflated from 64 KiB on.
FunctionRows meterRows(qint64 count)
{
    return FunctionRows(count, [](qint64 r, XlsxRow &cells) {
        cells.addText(QLatin1String("08:00:00.000"));
        // Twelve readings from 230 to 250 that vary with row and column; row 1, column 0 gives
        // 7919 and so 237.919. They depend on nothing else, so a repeated write produces the same
        // workbook, which the full disk test relies on.
        for (int c = 0; c < 12; ++c)
            cells.addFixed(230.0 + double((r * 7919 + c * 104729) % 20001) / 1000.0, 6);
    });
}

XlsxPackageOptions deflatingFrom(qint64 bytes)
{
    // Only the threshold changes; the other options keep their defaults, and members that do not
    // reach it stay stored.
    XlsxPackageOptions options;
    options.deflateAbove = bytes;
    return options;
}

// Takes every byte and can seek: a file of any size without the disk.
class DiscardDevice : public QIODevice
{
public:
    // As a random-access device it lets the base class accept seek() and keep the position,
    // although no bytes are held.
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Reports everything as written, so gigabytes can pass through in memory-sized pieces.
    qint64 writeData(const char *, qint64 size) override { return size; }
};

} // namespace

// The tests compare the streaming writer with known bytes or with a second way of writing the same
// data, then read the result back to see that it is a valid workbook. Thresholds in
// XlsxPackageOptions are lowered where a real case would need gigabytes. The failure tests put an
// old file in place first and check that it is still there, alone, after a cancelled or refused
// write. FunctionRows supplies the rows for most of them, and the two progress tests need real
// widgets and a running event loop.
class TestXlsxStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytesAsTheInMemoryWriters_data();
    void sameBytesAsTheInMemoryWriters();
    void fixedCellsMatchTheirText_data();
    void fixedCellsMatchTheirText();
    void fixedCellsMatchTheirTextAtRandom();
    void rowSourceWritesTheSameWorkbook();
    void sheetsContinuePastTheRowLimit_data();
    void sheetsContinuePastTheRowLimit();
    void sheetsContinuePastTheColumnLimit_data();
    void sheetsContinuePastTheColumnLimit();
    void thresholdDecidesTheMethod_data();
    void thresholdDecidesTheMethod();
    void zip64RecordsPastTheLimit();
    void deflatedZip64Records();
    void memberPast4GiBFails();
    void cancelKeepsPreviousFile_data();
    void cancelKeepsPreviousFile();
    void fullDiskFailsAndKeepsPreviousFile_data();
    void fullDiskFailsAndKeepsPreviousFile();
    void longWriteShowsCancellableProgress();
    void shortWriteShowsNoDialog();

private:
    // For tests that only care about their own file. Those that check for leftover files use a
    // separate QTemporaryDir, because this one fills up during the run.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestXlsxStream::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No responder is set for the run, and longWriteShowsCancellableProgress() looks for a real
    // QProgressDialog.
    UserPrompt::setResponder(nullptr);
}

namespace {

struct Reference
{
    // Serves as the data tag, as the name of the written file and as the name of the reference
    // file.
    const char *name;
    Writer write;
    qint64 size;        // with sha256: no file is kept for it
    // A null pointer selects the comparison with a file in the reference directory; otherwise size
    // and digest are compared.
    const char *sha256;
};

// writeTrendLike() takes a further argument with a default, so its address does not fit Writer;
// the lambda without captures converts to the plain function pointer.
const Reference references[] = {
    {"kinds", referencebooks::writeKinds, 0, nullptr},
    {"styled", referencebooks::writeStyled, 0, nullptr},
    {"empty-table", referencebooks::writeEmptyTable, 0, nullptr},
    {"empty-sheet", referencebooks::writeEmptySheet, 0, nullptr},
    {"trend-like", [](const QString &p) { return referencebooks::writeTrendLike(p); }, 6900241,
     "de4d8ace72498533499bc5523ebdc75530a93933b65d6349c5c30bdcd3c2721e"},
};

} // namespace

void TestXlsxStream::sameBytesAsTheInMemoryWriters_data()
{
    // Only the index goes through QFETCH, so Reference does not have to be known to Qt's meta-type
    // system.
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(references)); ++i)
        QTest::newRow(references[i].name) << i;
}

void TestXlsxStream::sameBytesAsTheInMemoryWriters()
{
    QFETCH(int, index);
    const Reference &ref = references[index];
    const QString file = path(QStringLiteral("%1.xlsx").arg(QLatin1String(ref.name)));
    QVERIFY(ref.write(file));
    const QByteArray bytes = readFileBytes(file);
    if (ref.sha256) {
        // The size is compared before the digest, because a wrong length says more in a failure
        // message than two different hashes.
        QCOMPARE(qint64(bytes.size()), ref.size);
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), QByteArray(ref.sha256));
        return;
    }
    const QByteArray expected =
        readFileBytes(QStringLiteral(KV_TEST_SOURCE_DIR "/xlsx/reference/%1.xlsx").arg(QLatin1String(ref.name)));
    // A missing or empty reference file fails here instead of looking like a difference at byte 0.
    QVERIFY(!expected.isEmpty());
    // Finds the first byte that differs, so the message can show 80 bytes from that place. If one
    // array is the beginning of the other, it stops at the shorter one's end.
    int at = 0;
    while (at < bytes.size() && at < expected.size() && bytes.at(at) == expected.at(at))
        ++at;
    QVERIFY2(bytes == expected,
             qPrintable(QStringLiteral("differs from byte %1: ...%2").arg(at).arg(QString::fromUtf8(bytes.mid(at, 80)))));
}

void TestXlsxStream::fixedCellsMatchTheirText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit at the edges of rounding and digit count. 0.0078125 is 1/128 and exact in
    // binary, so at six decimals it is a true half and becomes 0.007813. 999999.9999996 has twelve
    // digits until rounding carries it to 1000000.000000, which has thirteen. Small negative
    // values can round to a zero that keeps its sign.
    const struct {
        const char *tag;
        double value;
        int decimals;
    } cases[] = {
        {"zero", 0.0, 6}, {"negative zero", -0.0, 6}, {"rounds to zero", 4e-7, 6},
        {"rounds to negative zero", -4e-7, 6}, {"half rounds away from zero", 0.0078125, 6},
        {"negative half", -0.0078125, 6}, {"half at no decimals", 2.5, 0}, {"negative half at no decimals", -2.5, 0},
        {"just below one ten-thousandth", 0.0000995, 6}, {"one ten-thousandth", 0.0001, 6},
        {"exponent form", 0.00001, 6}, {"twelve digits", 999999.999999, 6},
        {"rounds up to thirteen digits", 999999.9999996, 6}, {"thirteen digits", 1234567.125, 6},
        {"float max", double(std::numeric_limits<float>::max()), 6}, {"tiny", 1e-30, 6},
        {"subnormal", 4.9e-324, 6}, {"nan", nan, 6}, {"infinity", inf, 6}, {"minus infinity", -inf, 6},
        {"whole", 230.0, 6}, {"meter reading", double(229.87654f), 6}, {"nine decimals", 1.000000001, 9},
        {"ten decimals", 0.1234567891, 10}, {"negative decimals", 3.5, -1}, {"three decimals", 49.9995, 3},
    };
    for (const auto &c : cases)
        QTest::newRow(c.tag) << c.value << c.decimals;
}

void TestXlsxStream::fixedCellsMatchTheirText()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    // Whole row elements are compared, so the cell's kind and reference must agree as well as its
    // digits.
    QCOMPARE(fixedCell(value, decimals), textCell(value, decimals));
}

void TestXlsxStream::fixedCellsMatchTheirTextAtRandom()
{
    // Any float bit pattern, meter-like readings and exact halves; a fixed
    // sequence, so a failure repeats.
    quint32 state = 99;
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        // The elements of a braced list are evaluated from left to right, which keeps the order of
        // the draws from state fixed. The last kind runs from -7812.5 to 7812.5 in steps of 1/128;
        // odd multiples have a 5 as their seventh and last decimal, an exact half at six decimals.
        const double values[] = {
            double(referencebooks::floatOf(referencebooks::nextBits(state))),
            double(referencebooks::trendValue(i % 66, i, state)),
            (double(referencebooks::nextBits(state) % 2000001) - 1000000.0) / 128.0,
        };
        for (double v : values) {
            // Every tenth round draws a count of decimals below ten; the others use six, as the
            // trend export does.
            const int decimals = i % 10 == 0 ? int(referencebooks::nextBits(state) % 10) : 6;
            const QByteArray fast = fixedCell(v, decimals);
            // The message is built only on a mismatch. Seventeen significant digits identify a
            // double exactly, so the printed value is enough to repeat the case.
            if (fast != textCell(v, decimals))
                QFAIL(qPrintable(QStringLiteral("%1 with %2 decimals: %3 instead of %4")
                                     .arg(v, 0, 'g', 17)
                                     .arg(decimals)
                                     .arg(QString::fromLatin1(fast), QString::fromLatin1(textCell(v, decimals)))));
            ++checked;
        }
    }
    // 100000 rounds of three values; a loop that ended early would otherwise pass unnoticed.
    QCOMPARE(checked, 300000);
}

void TestXlsxStream::rowSourceWritesTheSameWorkbook()
{
    // The trend export's way (time stamps as texts, samples as fixed
    // values, empty texts for missing samples) against the text rows the
    // page used to build.
    const int rowCount = 2000;
    const int channels = 12;
    QVector<float> values;
    quint32 state = 7;
    // The readings are drawn once, row by row, and both ways of writing index this list with r *
    // channels + c. Drawing them separately would give each writer different values.
    for (int i = 0; i < rowCount * channels; ++i)
        values << referencebooks::trendValue(i % channels, i / channels, state);
    // Rows are 100 ms apart, so row 1999 is stamped 00:03:19.900.
    const auto stamp = [](qint64 row) { return QTime(0, 0).addMSecs(int(row) * 100).toString("HH:mm:ss.zzz"); };
    // Channel 3 has no samples in rows 1501 to 1999, which covers the empty cells.
    const auto missing = [](qint64 row, int c) { return c == 3 && row > 1500; };

    QList<QStringList> textRows;
    for (int r = 0; r < rowCount; ++r) {
        QStringList row{stamp(r)};
        for (int c = 0; c < channels; ++c)
            row << (missing(r, c) ? QString() : QString::number(double(values.at(r * channels + c)), 'f', 6));
        textRows << row;
    }
    FunctionRows source(rowCount, [&](qint64 r, XlsxRow &cells) {
        // The QLatin1String points into the temporary array from toLatin1(), which lives until the
        // end of this statement. It must not be stored for later use.
        cells.addText(QLatin1String(stamp(r).toLatin1()));
        for (int c = 0; c < channels; ++c) {
            // An empty Latin-1 text has to produce the same bytes as the null QString in the text
            // rows.
            if (missing(r, c))
                cells.addText(QLatin1String(""));
            else
                cells.addFixed(double(values.at(int(r) * channels + c)), 6);
        }
    });
    // Headers and widths are shared by all the writes, so only the way the rows are supplied
    // differs.
    const QStringList headers{QStringLiteral("时间"), QStringLiteral("A相电压(V)"), QStringLiteral("x<&>")};
    QVERIFY(writeTableXlsx(path(QStringLiteral("text.xlsx")), headers, {14, 14}, textRows));
    QVERIFY(writeTableXlsx(path(QStringLiteral("source.xlsx")), headers, {14, 14}, source));
    const QByteArray expected = readFileBytes(path(QStringLiteral("text.xlsx")));
    // Rules out that the files match only because both are nearly empty.
    QVERIFY(expected.size() > 100000);
    QVERIFY(readFileBytes(path(QStringLiteral("source.xlsx"))) == expected);
    // Also with every member streamed straight out, as the benchmark's
    // stored writer does.
    XlsxPackageOptions stored;
    // The source is read again from row 0 here; its function keeps no state between rows, so the
    // cells are the same.
    stored.deflateAbove = XlsxPackageOptions::NeverDeflate;
    QVERIFY(writeTableXlsx(path(QStringLiteral("streamed.xlsx")), headers, {14, 14}, source, XlsxProgress(), stored));
    QVERIFY(readFileBytes(path(QStringLiteral("streamed.xlsx"))) == expected);
}

void TestXlsxStream::sheetsContinuePastTheRowLimit_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QStringList>("sheets");
    const QString first = QStringLiteral("电能数据");
    // The header takes one row of the sheet, so SheetRowLimit - 1 data rows fill it exactly.
    QTest::newRow("exactly full") << SheetRowLimit - 1 << QStringList{first};
    // SheetRowLimit + 1 data rows leave two for a second sheet, which has three rows with its
    // repeated header.
    QTest::newRow("two rows more") << SheetRowLimit + 1 << QStringList{first, QStringLiteral("电能数据 (2)")};
}

void TestXlsxStream::sheetsContinuePastTheRowLimit()
{
    QFETCH(qint64, rows);
    QFETCH(QStringList, sheets);
    const QString file = path(QStringLiteral("long.xlsx"));
    FunctionRows source(rows, [](qint64 r, XlsxRow &cells) {
        // The cell holds its own row number, so a lost, repeated or shifted row shows up at the
        // start and end of each sheet.
        cells.addFixed(double(r), 0);
        cells.addText(QLatin1String("x"));
    });
    qint64 lastDone = 0;
    bool inOrder = true;
    QVERIFY(writeTableXlsx(file, {QStringLiteral("序号"), QStringLiteral("文本")}, {}, source,
                           [&](qint64 done, qint64 total) {
                               // Every row in turn; the same count again
                               // while the writer waits for its threads.
                               inOrder = inOrder && (done == lastDone + 1 || done == lastDone) && total == rows;
                               lastDone = done;
                               return true;
                           }));
    QVERIFY(inOrder);
    QCOMPARE(lastDone, rows);

    QString error;
    const QString lastSheet = QString::number(sheets.size() - 1);
    // With two sheets only the last, index 1, is asked for by number; the full first sheet is
    // checked through the tail of its XML below.
    const QJsonObject book = readLongWorkbook(file, sheets.size() > 1 ? lastSheet : QString(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    QStringList names;
    for (const QJsonValue &s : book.value("sheets").toArray())
        names << s.toObject().value("name").toString();
    QCOMPARE(names, sheets);
    // Table workbooks have no xl/styles.xml, unlike those saved by XlsxSheet. The list also fixes
    // the order, with the sheets following the workbook parts.
    QStringList members{QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels")};
    for (int i = 1; i <= sheets.size(); ++i)
        members << QStringLiteral("xl/worksheets/sheet%1.xml").arg(i);
    members << QStringLiteral("[Content_Types].xml") << QStringLiteral("_rels/.rels");
    QCOMPARE(book.value("members").toVariant().toStringList(), members);

    // The first sheet is full to its last row, the very last the program
    // may write.
    const QString firstTail = book.value("tails").toObject().value("xl/worksheets/sheet1.xml").toString();
    // Data row r stands on sheet row r + 2 because of the header and the count from one, so
    // 1048574 is on row 1048576.
    QVERIFY2(firstTail.endsWith(QStringLiteral("<row r=\"1048576\"><c r=\"A1048576\"><v>1048574</v></c>"
                                               "<c r=\"B1048576\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
                                               "</sheetData></worksheet>")),
             qPrintable(firstTail));
    if (sheets.size() > 1) {
        // The next sheet starts again with the header row.
        const QJsonObject second = book.value("sheets").toArray().at(1).toObject();
        QCOMPARE(second.value("rows").toInt(), 3);
        // The first sheet ended with 1048574, so the second continues with 1048575 directly under
        // its header.
        QCOMPARE(second.value("first").toArray(),
                 QJsonArray({QJsonArray{"序号", "文本"}, QJsonArray{1048575, "x"}}));
        QCOMPARE(second.value("last").toArray().at(1).toArray(), QJsonArray({1048576, "x"}));
    }
}

void TestXlsxStream::sheetsContinuePastTheColumnLimit_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("widths"); // columns of each sheet
    QTest::newRow("exactly full") << SheetColumnLimit << QList<int>{SheetColumnLimit};
    // The extra column needs a second sheet, which holds the repeated first column and that one:
    // two columns.
    QTest::newRow("one column more") << SheetColumnLimit + 1 << QList<int>{SheetColumnLimit, 2};
    // The second sheet repeats the first column and so takes only SheetColumnLimit - 1 new ones.
    // Of twice the limit, one column is left over, and with the repeated one the third sheet has
    // two.
    QTest::newRow("three sheets") << 2 * SheetColumnLimit << QList<int>{SheetColumnLimit, SheetColumnLimit, 2};
}

// Every sheet of a table wider than a sheet starts with the first column,
// then the next columns in order; every cell is there once.
void TestXlsxStream::sheetsContinuePastTheColumnLimit()
{
    QFETCH(int, columns);
    QFETCH(QList<int>, widths);
    const QString file = path(QStringLiteral("wide.xlsx"));
    const qint64 rows = 2;
    QStringList headers{QStringLiteral("序号")};
    for (int c = 1; c < columns; ++c)
        headers << QStringLiteral("c%1").arg(c);
    FunctionRows source(rows, [columns](qint64 r, XlsxRow &cells) {
        cells.addText(QStringLiteral("r%1").arg(r));
        // The value encodes both row and column: column 5 of row 1 is 100005, so a misplaced cell
        // cannot match by chance.
        for (int c = 1; c < columns; ++c)
            cells.addFixed(double(r * 100000 + c), 0);
    });
    qint64 lastDone = 0;
    bool inOrder = true;
    QVERIFY(writeTableXlsx(file, headers, {}, source, [&](qint64 done, qint64 total) {
        // The count may repeat or jump here but must not fall, and the total stays at the table's
        // rows, however many sheets they are spread over.
        inOrder = inOrder && done >= lastDone && done <= total && total == rows;
        lastDone = done;
        return true;
    }));
    QVERIFY(inOrder);
    QCOMPARE(lastDone, rows);
    // The predicted sheet count has to agree with the workbook that is read back below.
    QCOMPARE(tableSheetCount(rows, columns), widths.size());

    QString error;
    // Asks for the rows of all sheets by index, for example "0,1,2".
    QStringList all;
    for (int i = 0; i < widths.size(); ++i)
        all << QString::number(i);
    const QJsonObject book = readLongWorkbook(file, all.join(QLatin1Char(',')), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray sheets = book.value("sheets").toArray();
    QCOMPARE(sheets.size(), widths.size());
    // Runs on across the sheets and starts at 1 because the first column is repeated on each.
    // Reaching columns at the end proves that none was left out or written twice.
    int next = 1; // the next column of the table
    for (int i = 0; i < sheets.size(); ++i) {
        const QJsonObject sheet = sheets.at(i).toObject();
        QCOMPARE(sheet.value("name").toString(), i == 0 ? QStringLiteral("电能数据") : QStringLiteral("电能数据 (%1)").arg(i + 1));
        QCOMPARE(sheet.value("rows").toInt(), int(rows) + 1);
        const QJsonArray header = sheet.value("first").toArray().at(0).toArray();
        const QJsonArray last = sheet.value("last").toArray().at(1).toArray(); // data row 1
        QCOMPARE(header.size(), widths.at(i));
        QCOMPARE(last.size(), widths.at(i));
        QCOMPARE(header.at(0).toString(), QStringLiteral("序号"));
        QCOMPARE(last.at(0).toString(), QStringLiteral("r1"));
        for (int c = 1; c < header.size(); ++c, ++next) {
            QCOMPARE(header.at(c).toString(), headers.at(next));
            QCOMPARE(last.at(c).toDouble(), double(100000 + next));
        }
    }
    QCOMPARE(next, columns);
}

void TestXlsxStream::thresholdDecidesTheMethod_data()
{
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("sha256"); // as the writer stored it before it deflated
    // The limit itself still counts as small: a sheet of exactly 16 MiB is stored, ZIP method 0,
    // and one byte more is deflated, method 8. The deflated row has no digest and is checked
    // through the read-back alone.
    QTest::newRow("16 MiB: stored") << qint64(0) << 0
                                    << QByteArray("7907c82031baf02d88035d037352dc27bc228c39b51fa9c9ff9a55551f8e9a74");
    QTest::newRow("one byte more: deflated") << qint64(1) << 8 << QByteArray();
}

void TestXlsxStream::thresholdDecidesTheMethod()
{
    QFETCH(qint64, extra);
    QFETCH(int, method);
    QFETCH(QByteArray, sha256);
    const QString file = path(QStringLiteral("threshold.xlsx"));
    QVERIFY(referencebooks::writeThresholdTable(file, extra));
    if (!sha256.isEmpty()) {
        const QByteArray bytes = readFileBytes(file);
        // The sheet takes 16777216 of these bytes; the other 2033 are the small members and the
        // ZIP records.
        QCOMPARE(bytes.size(), 16779249);
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), sha256);
    }
    QString error;
    const QJsonObject book = readWorkbook(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    for (const QJsonValue &m : book.value("members").toArray()) {
        const QJsonObject member = m.toObject();
        const bool sheet = member.value("name").toString() == QLatin1String("xl/worksheets/sheet1.xml");
        // The method is chosen per member, so the small parts stay stored even when the sheet is
        // deflated.
        QCOMPARE(member.value("method").toInt(), sheet ? method : 0);
        if (sheet)
            QCOMPARE(qint64(member.value("size").toDouble()), (qint64(16) << 20) + extra);
    }
    // Cell by cell: a text that is a number is a number.
    QList<QStringList> rows = referencebooks::thresholdRows(extra);
    // With the header in front, list index r corresponds to sheet row r + 1.
    rows.prepend({QStringLiteral("序号"), QStringLiteral("文本"), QStringLiteral("电压(V)")});
    const QJsonObject cells = book.value("sheets").toArray().at(0).toObject().value("cells").toObject();
    QCOMPARE(cells.size(), 3 * rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString ref = QStringLiteral("%1%2").arg(QChar('A' + c)).arg(r + 1);
            bool isNumber = false;
            const double number = rows.at(r).at(c).toDouble(&isNumber);
            // Header cells are texts whatever they contain; below them, a text that parses as a
            // number is expected as one.
            const QVariant expected = r > 0 && isNumber ? QVariant(number) : QVariant(rows.at(r).at(c));
            const QVariant value = workbookValue(cells.value(ref).toObject());
            QVERIFY2(sameValue(value, expected), qPrintable(ref));
        }
    }
}

void TestXlsxStream::zip64RecordsPastTheLimit()
{
    // The records an archive past 4 GiB needs, on a small one: every offset
    // from 300 on is written the ZIP64 way.
    XlsxSheet sheet(QStringLiteral("s"));
    for (int r = 0; r < 20; ++r)
        sheet.setNumber(r, 0, r * 1.5, 1);
    const QString file = path(QStringLiteral("zip64.xlsx"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The second argument is the offset from which ZIP64 records are used. The surrounding
        // block closes the file before it is read back.
        ZipStreamWriter zip(&out, 300);
        QVERIFY(zip.addMember(QStringLiteral("xl/workbook.xml"), workbookXml({QStringLiteral("s")})));
        QVERIFY(zip.addMember(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelsXml(1, true)));
        QVERIFY(zip.addMember(QStringLiteral("xl/worksheets/sheet1.xml"), sheet.sheetXml()));
        // The numbers' cell formats live there.
        QVERIFY(zip.addMember(QStringLiteral("xl/styles.xml"), sheet.stylesXml()));
        QVERIFY(zip.addMember(QStringLiteral("[Content_Types].xml"), contentTypesXml(1, true)));
        QVERIFY(zip.addMember(QStringLiteral("_rels/.rels"), packageRelsXml()));
        QVERIFY(zip.finish());
    }
    const QByteArray bytes = readFileBytes(file);
    // The end record is 22 bytes long without an archive comment. Directly before it come the
    // 20-byte ZIP64 locator and the 56-byte ZIP64 end record, which gives the offsets below.
    const qint64 end = bytes.size() - 22;
    QCOMPARE(u32At(bytes, end), 0x06054B50u);
    QCOMPARE(u32At(bytes, end + 16), 0xFFFFFFFFu);       // central directory offset: in the ZIP64 record
    QCOMPARE(u32At(bytes, end - 20), 0x07064B50u);       // ZIP64 locator
    QCOMPARE(u32At(bytes, end - 20 - 56), 0x06064B50u); // ZIP64 end record

    QString error;
    const QJsonObject book = readWorkbook(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    QCOMPARE(workbookMembers(book).size(), 6);
    // Row index 19 holds 19 * 1.5, which is 28.5, so the last row survived.
    QCOMPARE(workbookCell(book, QStringLiteral("A20")).value("value").toDouble(), 28.5);
}

void TestXlsxStream::deflatedZip64Records()
{
    // The records of a deflated member past 4 GiB, on a small one: members
    // from 1000 bytes on are deflated, and sizes and offsets from 2000 on
    // are written the ZIP64 way.
    XlsxPackageOptions options = deflatingFrom(1000);
    // The sheet's sizes have to exceed this while its header starts below it, so one record shows
    // both forms: sizes in the ZIP64 field and a plain offset.
    options.zip64From = 2000;
    FunctionRows source(30000, [](qint64 r, XlsxRow &cells) {
        cells.addFixed(r * 0.25, 2);
        cells.addText(QLatin1String("x<y"));
    });
    const QString file = path(QStringLiteral("zip64-deflated.xlsx"));
    QVERIFY(writeTableXlsx(file, {QStringLiteral("a"), QStringLiteral("b")}, {}, source, XlsxProgress(), options));
    const QByteArray bytes = readFileBytes(file);
    const QByteArray name("xl/worksheets/sheet1.xml");

    // The sheet's local header: sizes all ones, the values in a ZIP64
    // field where the writer kept room for one.
    const int local = bytes.indexOf(name) - 30;
    // The name follows the 30 fixed bytes of a local header. The signature is checked first,
    // because every later offset is counted from here.
    QCOMPARE(u32At(bytes, local), 0x04034B50u);
    // Version 4.5 is the one a reader needs for ZIP64.
    QCOMPARE(u16At(bytes, local + 4), 45u);
    QCOMPARE(u16At(bytes, local + 8), 8u); // deflated
    QCOMPARE(u32At(bytes, local + 18), 0xFFFFFFFFu);
    QCOMPARE(u32At(bytes, local + 22), 0xFFFFFFFFu);
    // The extra field has 20 bytes: two for the id, two for the length and 16 of data. Id 1 marks
    // it as ZIP64, and the data is two 64-bit sizes.
    QCOMPARE(u16At(bytes, local + 28), 20u);
    QCOMPARE(u16At(bytes, local + 30 + name.size()), 1u);
    QCOMPARE(u16At(bytes, local + 32 + name.size()), 16u);
    // The uncompressed size comes first and the compressed one eight bytes later. Reading the low
    // 32 bits is enough for a file this small.
    const quint32 size = u32At(bytes, local + 34 + name.size());
    const quint32 compressed = u32At(bytes, local + 42 + name.size());
    QVERIFY(compressed < size);
    // Its central record: both sizes in the ZIP64 field, its offset (below
    // 2000) in its own.
    const int central = bytes.lastIndexOf(name) - 46;
    // The name occurs last in the central directory, where 46 fixed bytes precede it.
    QCOMPARE(u32At(bytes, central), 0x02014B50u);
    QCOMPARE(u32At(bytes, central + 20), 0xFFFFFFFFu);
    QCOMPARE(u16At(bytes, central + 30), 20u);
    QCOMPARE(u32At(bytes, central + 42), quint32(local));
    // The extra field's data begins after 46 bytes, the name and a 4-byte field header. Both sizes
    // must equal those in the local header.
    QCOMPARE(u32At(bytes, central + 50 + name.size()), size);
    QCOMPARE(u32At(bytes, central + 58 + name.size()), compressed);
    const qint64 end = bytes.size() - 22;
    QCOMPARE(u32At(bytes, end - 20), 0x07064B50u); // ZIP64 locator

    QString error;
    const QJsonObject book = readLongWorkbook(file, QStringLiteral("0"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(book.value("crcOk").toBool());
    QCOMPARE(book.value("members").toArray().size(), 5);
    const QJsonObject sheet = book.value("sheets").toArray().at(0).toObject();
    QCOMPARE(sheet.value("rows").toInt(), 30001);
    QCOMPARE(sheet.value("first").toArray(), QJsonArray({QJsonArray{"a", "b"}, QJsonArray{0, "x<y"}}));
    // The last of the 30000 rows has index 29999, and a quarter of that is 7499.75.
    QCOMPARE(sheet.value("last").toArray().at(1).toArray(), QJsonArray({7499.75, "x<y"}));
}

void TestXlsxStream::memberPast4GiBFails()
{
    // A stored member's sizes are 32-bit, and all ones there send a reader
    // to a ZIP64 field that is not there: the largest member is 4 GiB - 2
    // bytes, and one byte more must fail instead of writing a size a
    // reader refuses or one that wrapped round.
    DiscardDevice device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    // Without a second argument the ZIP64 limit is the default one, so this is the real 4 GiB
    // boundary.
    ZipStreamWriter zip(&device);
    QVERIFY(zip.beginMember(QStringLiteral("big")));
    const QByteArray chunk(1 << 24, 'x');
    const qint64 limit = 0xFFFFFFFELL;
    qint64 written = 0;
    // Stops after 255 chunks of 16 MiB, or 4278190080 bytes; the write below adds the remaining
    // 16777214 to land exactly on the limit.
    while (written + chunk.size() <= limit) {
        QVERIFY(zip.write(chunk));
        written += chunk.size();
    }
    QVERIFY(zip.write(chunk.constData(), limit - written));
    QVERIFY(zip.ok());
    // The failure has to last: endMember() and finish() must report it too, so a caller who checks
    // only the final result still learns of it.
    QVERIFY(!zip.write("y", 1));
    QVERIFY(!zip.ok());
    QVERIFY(!zip.endMember());
    QVERIFY(!zip.finish());
}

void TestXlsxStream::cancelKeepsPreviousFile_data()
{
    QTest::addColumn<qint64>("deflateAbove");
    QTest::addColumn<int>("cancelAt"); // the progress call that cancels; 0: the first past the last row
    // The default threshold and a low one take the stored and the deflated path; 50000 is half of
    // the source's 100000 rows.
    QTest::newRow("stored, half way") << XlsxPackageOptions().deflateAbove << 50000;
    QTest::newRow("deflated, half way") << qint64(65536) << 50000;
    QTest::newRow("deflated, after the last row") << qint64(65536) << 0;
}

void TestXlsxStream::cancelKeepsPreviousFile()
{
    // Also while the writer waits for its threads and the disk after the
    // last row: until the file replaces the old one, a cancel keeps it.
    QFETCH(qint64, deflateAbove);
    QFETCH(int, cancelAt);
    // A directory of its own, so the listing at the end shows any temporary file left behind.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trend.xlsx"));
    const QByteArray previous("previous workbook");
    QVERIFY(writeFile(file, previous));
    FunctionRows source = meterRows(100000);
    qint64 calls = 0;
    qint64 callsAtEnd = 0;
    QVERIFY(!writeTableXlsx(file, {QStringLiteral("a")}, {}, source, [&](qint64 done, qint64 total) {
        ++calls;
        // Adds one for each report in which all rows are done.
        callsAtEnd += done == total;
        // In the last data row the first report of completion passes and the second cancels. This
        // relies on the writer reporting again after the last row, while it is still finishing the
        // file.
        return cancelAt > 0 ? calls < cancelAt : callsAtEnd < 2;
    }, deflatingFrom(deflateAbove)));
    // The counts must stop exactly at the refusal: once the callback has returned false, it may
    // not be called again.
    if (cancelAt > 0)
        QCOMPARE(calls, qint64(cancelAt));
    else
        QCOMPARE(callsAtEnd, qint64(2));
    QCOMPARE(readFileBytes(file), previous);
    // Hidden entries are included so that a temporary file with a leading dot is found as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("trend.xlsx")});
}

void TestXlsxStream::fullDiskFailsAndKeepsPreviousFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("shortBy"); // bytes missing on the disk; 0: half the workbook
    const struct {
        const char *tag;
        qint64 shortBy;
    } cases[] = {{"the last byte", 1}, {"the end records", 60}, {"more than a write buffer", 20000}, {"half", 0}};
    // Three kinds of workbook times four shortages, so buffered and streamed writes are refused at
    // different stages.
    for (const char *kind : {"table", "sheet", "deflated"}) {
        for (const auto &c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(c.tag))))
                << QString::fromLatin1(kind) << c.shortBy;
    }
}

void TestXlsxStream::fullDiskFailsAndKeepsPreviousFile()
{
    // Whichever write the disk refuses, the last buffered one included,
    // the export fails and the previous workbook stays as it was.
    QFETCH(QString, kind);
    QFETCH(qint64, shortBy);
    // Called twice with the same content: first to learn the size, then with too little room. The
    // limit is computed from the first size, so both runs must produce the same bytes.
    const auto write = [kind](const QString &file) {
        if (kind == QLatin1String("sheet"))
            return referencebooks::writeStyled(file);
        if (kind == QLatin1String("table"))
            return referencebooks::writeTrendLike(file, 300);
        FunctionRows rows = meterRows(20000);
        return writeTableXlsx(file, {QStringLiteral("t")}, {}, rows, XlsxProgress(), deflatingFrom(65536));
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xlsx"));
    QVERIFY(write(file));
    const qint64 size = QFileInfo(file).size();
    // Keeps the limit computed below positive.
    QVERIFY(size > shortBy);
    const QByteArray previous("previous workbook");
    // Replaces the good workbook with a marker, so an accidental overwrite by the second run would
    // be noticed.
    QVERIFY(writeFile(file, previous));
    bool written = true;
    {
        // With shortBy 1 all but the final byte fits. The limit object lives only in this block,
        // and the checks run after it.
        FileSizeLimit full(shortBy > 0 ? size - shortBy : size / 2);
        QVERIFY(full.isSet());
        written = write(file);
    }
    QVERIFY(!written);
    QCOMPARE(readFileBytes(file), previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("book.xlsx")});
}

void TestXlsxStream::longWriteShowsCancellableProgress()
{
    // A write that takes seconds: the dialog comes up on its own, the
    // event loop runs meanwhile, and its cancel button ends the write.
    QWidget window;
    window.show();
    const QString file = path(QStringLiteral("slow.xlsx"));
    QVERIFY(writeFile(file, "previous"));
    // 2000 rows of at least 2 ms each take no less than four seconds, so the click at 1.5 seconds
    // falls well inside the write.
    FunctionRows slow(2000, [](qint64 r, XlsxRow &cells) {
        QThread::msleep(2);
        cells.addFixed(double(r), 0);
    });
    QString label;
    bool modal = false;
    bool clicked = false;
    int timerRan = 0;
    QTimer ticking;
    // Ticks only while events are processed. The test itself is blocked in writeTableXlsx(), so
    // the count shows whether the window stayed responsive.
    QObject::connect(&ticking, &QTimer::timeout, [&timerRan] { ++timerRan; });
    ticking.start(10);
    // Runs from within the write, when progress handling lets the event loop run, and presses the
    // button as a user would.
    QTimer::singleShot(1500, [&] {
        // The dialog is created out of the test's reach, so it has to be found among the visible
        // top-level windows.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            label = dialog->labelText();
            // Window modality with this parent blocks input to the exporting window only.
            modal = dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() == &window;
            if (QPushButton *cancel = dialog->findChild<QPushButton *>()) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                clicked = true;
            }
        }
    });
    UserPrompt::Progress progress(&window, QStringLiteral("正在导出趋势数据…"), slow.rowCount());
    const bool written = writeTableXlsx(file, {QStringLiteral("n")}, {}, slow,
                                        [&progress](qint64 done, qint64) { return progress.advance(done); });
    // Checked first, because without a click the checks below would fail for a misleading reason.
    QVERIFY(clicked);
    QCOMPARE(label, QStringLiteral("正在导出趋势数据…"));
    QVERIFY(modal);
    QVERIFY(!written);
    QVERIFY(progress.wasCancelled());
    // The dialog appearing is not enough: a 10 ms timer must have fired more than 20 times before
    // the write ended.
    QVERIFY2(timerRan > 20, qPrintable(QString::number(timerRan)));
    // A cancel through the dialog must leave the old file as it was, like a cancel through a plain
    // callback.
    QCOMPARE(readFileBytes(file), QByteArray("previous"));
}

void TestXlsxStream::shortWriteShowsNoDialog()
{
    QWidget window;
    window.show();
    FunctionRows quick(10, [](qint64 r, XlsxRow &cells) { cells.addFixed(double(r), 0); });
    UserPrompt::Progress progress(&window, QStringLiteral("x"), quick.rowCount());
    QVERIFY(writeTableXlsx(path(QStringLiteral("quick.xlsx")), {QStringLiteral("n")}, {}, quick,
                           [&progress](qint64 done, qint64) { return progress.advance(done); }));
    // The dialog would be a child of this window, and findChildren() also finds hidden ones, so
    // none may exist even unseen.
    QVERIFY(window.findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(!progress.wasCancelled());
}

// Creates a full QApplication, which the widgets of the two progress tests need.
QTEST_MAIN(TestXlsxStream)
#include "tst_xlsxstream.moc"
