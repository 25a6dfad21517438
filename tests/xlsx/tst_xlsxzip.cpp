// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsx/xmltext.h"
#include "xlsx/zipwriter.h"
#include "xlsxreadback.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks a ZIP writer, a CRC-32 function, column letters and XML escaping against fixed expected
// values. The archive tests build a ZIP in memory and read its little-endian fields back at
// computed offsets. fieldMismatch returns text, so a failed QCOMPARE with an empty string prints
// the offset and both values. One test also writes an archive to disk and has readWorkbook read
// it. The CRC, column and escaping tests take their rows from the _data slot of the same name.
quint32 u16At(const QByteArray &b, int at)
{
    // Plain char may be signed, so both bytes pass through quint8 first: a byte such as 0x88 would
    // otherwise widen to a negative number and fill the upper bits.
    return quint8(b.at(at)) | quint32(quint8(b.at(at + 1))) << 8;
}

quint32 u32At(const QByteArray &b, int at)
{
    // The low half comes first, and << binds tighter than |: bytes 50 4B 03 04 give 0x4B50 |
    // 0x0403 << 16 = 0x04034B50.
    return u16At(b, at) | u16At(b, at + 2) << 16;
}

struct Field
{
    int offset;
    int size;
    quint32 value;
};

// Version needed to extra-field length: the run local and central records
// share, at the same relative offsets.
QList<Field> commonFields(quint32 crc, quint32 size, quint32 nameLength)
{
    // Offsets count from the version field, which is at byte 4 of a local header and byte 6 of a
    // central record, so the CRC at 10 lands at 14 and 16. The size stands twice because a stored
    // member is as long packed as unpacked.
    return {{0, 2, 20},  {2, 2, 0x0800}, {4, 2, 0},  {6, 2, 0},           {8, 2, 0x0021},
            {10, 4, crc}, {14, 4, size},  {18, 4, size}, {22, 2, nameLength}, {24, 2, 0}};
}

// Empty when every field at base holds its value; else which one does not.
QString fieldMismatch(const QByteArray &zip, int base, const QList<Field> &fields)
{
    for (const Field &f : fields) {
        const quint32 got = f.size == 2 ? u16At(zip, base + f.offset) : u32At(zip, base + f.offset);
        if (got != f.value)
            return QStringLiteral("offset %1: %2, expected %3").arg(base + f.offset).arg(got, 0, 16).arg(f.value, 0, 16);
    }
    return QString();
}

} // namespace

class TestXlsxZip : public QObject
{
    Q_OBJECT

private slots:
    void crcOfKnownVectors_data();
    void crcOfKnownVectors();
    void singleMemberArchiveLayout();
    void emptyArchiveIsEndRecordOnly();
    void utf8NamesAndEmptyMembers();
    void independentReaderAcceptsArchive();
    void columnLetters_data();
    void columnLetters();
    void xmlEscape_data();
    void xmlEscape();
};

void TestXlsxZip::crcOfKnownVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    // Values must have the exact column type: 0u is a quint32, where a plain 0 would be an int and
    // stop the test run.
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("a") << QByteArray("a") << 0xE8B7BE43u;
    QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u;
    QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
    // The count constructor keeps the NUL bytes. Their CRC is not 0, because the CRC register
    // starts with all bits set.
    QTest::newRow("zero bytes") << QByteArray(32, '\0') << 0x190A55ADu;
    QTest::newRow("ff bytes") << QByteArray(32, '\xFF') << 0xFF6CAB0Bu;
}

void TestXlsxZip::crcOfKnownVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(crc32(data), crc);
}

void TestXlsxZip::singleMemberArchiveLayout()
{
    const QByteArray zip = buildStoredZip({{QStringLiteral("a.txt"), QByteArray("abc")}});
    // Local header 30 + name 5 + data 3 = 38, central record 46 + 5 = 51, end record 22; together
    // 111.
    QCOMPARE(zip.size(), 111);

    // Local header, name and data.
    QCOMPARE(u32At(zip, 0), 0x04034B50u);
    QCOMPARE(fieldMismatch(zip, 4, commonFields(0x352441C2u, 3, 5)), QString());
    QCOMPARE(zip.mid(30, 5), QByteArray("a.txt"));
    QCOMPARE(zip.mid(35, 3), QByteArray("abc"));

    // Central record at 38.
    QCOMPARE(u32At(zip, 38), 0x02014B50u);
    QCOMPARE(u16At(zip, 38 + 4), 20u);
    QCOMPARE(fieldMismatch(zip, 38 + 6, commonFields(0x352441C2u, 3, 5)), QString());
    QCOMPARE(zip.mid(38 + 32, 10), QByteArray(10, '\0')); // comment, disk, attributes
    QCOMPARE(u32At(zip, 38 + 42), 0u);
    QCOMPARE(zip.mid(38 + 46, 5), QByteArray("a.txt"));

    // End record at 89.
    QCOMPARE(fieldMismatch(zip, 89,
                           {{0, 4, 0x06054B50u}, {4, 2, 0}, {6, 2, 0}, {8, 2, 1}, {10, 2, 1},
                            {12, 4, 51}, {16, 4, 38}, {20, 2, 0}}),
             QString());
}

void TestXlsxZip::emptyArchiveIsEndRecordOnly()
{
    QByteArray expected(22, '\0');
    expected[0] = 0x50;
    expected[1] = 0x4B;
    expected[2] = 0x05;
    expected[3] = 0x06;
    QCOMPARE(buildStoredZip({}), expected);
}

void TestXlsxZip::utf8NamesAndEmptyMembers()
{
    const QString name = QStringLiteral("数据/空.xml");
    // Name lengths in the archive count UTF-8 bytes, not characters: this name has 8 characters
    // but 14 bytes, so the second member starts at 30 + 14 = 44.
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray zip = buildStoredZip({{name, QByteArray()}, {QStringLiteral("b"), QByteArray("x")}});

    QCOMPARE(fieldMismatch(zip, 4, commonFields(0, 0, quint32(nameBytes.size()))), QString());
    QCOMPARE(zip.mid(30, nameBytes.size()), nameBytes);

    // The second member starts right after the first name: no data between.
    const int second = 30 + nameBytes.size();
    QCOMPARE(u32At(zip, second), 0x04034B50u);
    QCOMPARE(fieldMismatch(zip, second + 4, commonFields(0x8CDC1683u, 1, 1)), QString());

    // The end record is the last 22 bytes as long as the archive has no comment, and its offset 16
    // holds the start of the central directory: here 44 + 32 = 76.
    const int central = int(u32At(zip, zip.size() - 22 + 16));
    QCOMPARE(central, second + 30 + 1 + 1);
    QCOMPARE(fieldMismatch(zip, central + 6, commonFields(0, 0, quint32(nameBytes.size()))), QString());
    QCOMPARE(zip.mid(central + 46, nameBytes.size()), nameBytes);
    const int secondCentral = central + 46 + nameBytes.size();
    QCOMPARE(fieldMismatch(zip, secondCentral + 6, commonFields(0x8CDC1683u, 1, 1)), QString());
    QCOMPARE(int(u32At(zip, secondCentral + 42)), second);
}

void TestXlsxZip::independentReaderAcceptsArchive()
{
    QByteArray binary;
    // With NUL and the bytes above 0x7F included, a text conversion or a stop at NUL would change
    // the size or the CRC.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    const QList<ZipEntry> entries{{QStringLiteral("a.txt"), QByteArray("abc")},
                                  {QStringLiteral("目录/空文件"), QByteArray()},
                                  {QStringLiteral("bin/all.bytes"), binary}};
    const QByteArray zip = buildStoredZip(entries);
    QCOMPARE(buildStoredZip(entries), zip);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("package.zip")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(zip), qint64(zip.size()));
    // QFile buffers writes; closing flushes them before the reader opens the path.
    file.close();

    QString error;
    const QJsonObject read = readWorkbook(file.fileName(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(read.value(QLatin1String("crcOk")).toBool());
    QCOMPARE(workbookMembers(read),
             QStringList({QStringLiteral("a.txt"), QStringLiteral("目录/空文件"), QStringLiteral("bin/all.bytes")}));
    const QJsonArray members = read.value(QLatin1String("members")).toArray();
    const QList<int> sizes{3, 0, 256};
    for (int i = 0; i < members.size(); ++i) {
        // The default -1 makes a missing method fail; with 0 it would pass for a stored member.
        QCOMPARE(members.at(i).toObject().value(QLatin1String("method")).toInt(-1), 0);
        QCOMPARE(members.at(i).toObject().value(QLatin1String("size")).toInt(), sizes.at(i));
    }
}

void TestXlsxZip::columnLetters_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("letters");
    QTest::newRow("1") << 1 << "A";
    QTest::newRow("26") << 26 << "Z";
    // The letters have no zero digit: 26 is Z, 27 goes on with AA, and two letters end at 26 + 26
    // * 26 = 702.
    QTest::newRow("27") << 27 << "AA";
    QTest::newRow("28") << 28 << "AB";
    QTest::newRow("52") << 52 << "AZ";
    QTest::newRow("53") << 53 << "BA";
    QTest::newRow("702") << 702 << "ZZ";
    QTest::newRow("703") << 703 << "AAA";
    QTest::newRow("16384") << 16384 << "XFD";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("negative") << -3 << "";
}

void TestXlsxZip::columnLetters()
{
    QFETCH(int, n);
    QFETCH(QString, letters);
    // The leading :: is needed: inside the slot the plain name finds the slot itself, which takes
    // no argument.
    QCOMPARE(::columnLetters(n), letters);
}

void TestXlsxZip::xmlEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "abc 12.5 V" << "abc 12.5 V";
    QTest::newRow("all four") << "a<b & c>\"d\"" << "a&lt;b &amp; c&gt;&quot;d&quot;";
    QTest::newRow("entity escaped again") << "&amp;" << "&amp;amp;";
    QTest::newRow("apostrophe kept") << "it's" << "it's";
    QTest::newRow("tab lf cr kept") << "a\tb\nc\rd" << "a\tb\nc\rd";
    QTest::newRow("percent kept") << "%1 %2%" << "%1 %2%";
    QTest::newRow("non-ascii kept") << QStringLiteral("电能 δu — ÷") << QStringLiteral("电能 δu — ÷");
    QTest::newRow("surrogate pair kept") << QStringLiteral("x\U0001F600y") << QStringLiteral("x\U0001F600y");
    QTest::newRow("U+007F U+FFFD kept") << QStringLiteral("\u007F\uFFFD") << QStringLiteral("\u007F\uFFFD");
    QTest::newRow("empty") << "" << "";
    // Characters XML 1.0 cannot carry at all are dropped.
    const QList<ushort> forbidden{0x0000, 0x0001, 0x0008, 0x000B, 0x000C, 0x000E, 0x001B, 0x001F, 0xFFFE, 0xFFFF};
    for (ushort u : forbidden) {
        // The character sits both before the & and at the very end, so dropping it must work next
        // to an escape and on the last position.
        const QString text = QLatin1String("a") + QChar(u) + QLatin1String("&") + QChar(u);
        QTest::addRow("drops U+%04X", u) << text << "a&amp;";
    }
    QTest::newRow("only forbidden") << QString(QChar(0x0007)) << "";
}

void TestXlsxZip::xmlEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(::xmlEscape(text), escaped);
}

QTEST_GUILESS_MAIN(TestXlsxZip)
#include "tst_xlsxzip.moc"
