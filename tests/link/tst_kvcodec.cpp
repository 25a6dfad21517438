// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/kvcodec.h"

#include <QtTest>

#include <climits>

namespace {
// Checks the frame codec as plain functions, with no device or event loop. Most tests are
// data-driven: the _data method fills a table of inputs and expected results, and the method of
// the same name runs once per row on a single codec function. Expected frames are written out as
// literal hex, so that a mistake shared by building and checking can't hide itself. Host frames
// start with 55, replies with AA, and both end in a one-byte sum over everything before it. The
// tests share no state, so they can run in any order.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
}

class TestKvCodec : public QObject
{
    Q_OBJECT

private slots:
    void buildFrame_data();
    void buildFrame();
    void sum8Wraps();
    void integerPayloads_data();
    void integerPayloads();
    void floatPayloadIsLittleEndianBits();
    void accessorsStayInBounds_data();
    void accessorsStayInBounds();
    void checkReply_data();
    void checkReply();
    void hexBytes_data();
    void hexBytes();
    void replyLength_data();
    void replyLength();
};

void TestKvCodec::buildFrame_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");
    // Sums worked by hand: 55 + 01 + 9A = F0. In the next row the bytes 00 00 00 3C add another 3C
    // to 55 + 01 + 3C, which gives CE.
    QTest::newRow("full data block") << 0x9A << QByteArray() << hex("55019AF0");
    QTest::newRow("int32 payload") << 0x3C << int32BE(60) << hex("55013C0000003CCE");
    // Integers go out high byte first, floats low byte first: 230.0f is 43660000 and appears as 00
    // 00 66 43. The sum is 0x157, of which 57 stays.
    QTest::newRow("float payload") << 0x58 << floatPayload(230.0f) << hex("5501580000664357");
}

void TestKvCodec::buildFrame()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    // The :: is needed because the test method has the same name and would hide the codec
    // function. The other tests named after their function do the same.
    QCOMPARE(::buildFrame(1, quint8(command), data), frame);
}

void TestKvCodec::sum8Wraps()
{
    QCOMPARE(sum8(QByteArray()), quint8(0));
    // 0xFF + 0xFF + 0xF2 = 0x2F0: only the low byte is kept.
    QCOMPARE(sum8(hex("FFFFF2")), quint8(0xF0));
    // The sum passes 0xFF midway and ends at 0x1F0, so the carry is dropped wherever it arises.
    QCOMPARE(sum8(hex("F0FF01")), quint8(0xF0));
}

void TestKvCodec::integerPayloads_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("le");
    QTest::addColumn<QByteArray>("be");
    QTest::newRow("15") << 15 << hex("0F000000") << hex("0000000F");
    // Four different bytes, so any swapped pair shows up. A value such as 15 can't tell the order
    // of its three zero bytes.
    QTest::newRow("0x12345678") << 0x12345678 << hex("78563412") << hex("12345678");
    // A negative value checks the two's complement form: the sign bytes FF must fill the whole
    // word.
    QTest::newRow("-2") << -2 << hex("FEFFFFFF") << hex("FFFFFFFE");
}

void TestKvCodec::integerPayloads()
{
    QFETCH(int, value);
    QFETCH(QByteArray, le);
    QFETCH(QByteArray, be);
    QCOMPARE(int32LE(value), le);
    QCOMPARE(int32BE(value), be);
}

void TestKvCodec::floatPayloadIsLittleEndianBits()
{
    QCOMPARE(floatPayload(230.0f), hex("00006643"));
    QCOMPARE(floatPayload(1.0f), hex("0000803F"));
    // A reply carries the same byte order, so the two round-trip.
    const QByteArray frame = hex("AA0199") + floatPayload(-12.5f) + hex("00");
    // Position 3 is where a reply's data begins, after start flag, address and command. The
    // closing 00 isn't the right sum; floatAt reads its four bytes without checking the frame.
    QCOMPARE(floatAt(frame, 3), -12.5f);
}

void TestKvCodec::accessorsStayInBounds_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("f");
    QTest::addColumn<uint>("u16");
    QTest::addColumn<uint>("u32");
    // bytes: 00 01 02 03 | 00 00 80 3F (1.0f)
    const QByteArray eight = hex("000102030000803F");
    // All three accessors are tried at one position. Position 4 is the last with four bytes left:
    // read low byte first they are 1.0f, while the words take the high byte first, giving
    // 0x0000803F.
    QTest::newRow("last whole float") << eight << 4 << 1.0 << uint(0x0000) << uint(0x0000803F);
    // Bytes 5 to 7 are too few for a four-byte value, which reads as 0, but enough for the pair 00
    // 80. Each accessor is bound by its own width.
    QTest::newRow("float past end") << eight << 5 << 0.0 << uint(0x0080) << uint(0);
    QTest::newRow("u16 at the last pair") << eight << 6 << 0.0 << uint(0x803F) << uint(0);
    QTest::newRow("u16 past end") << eight << 7 << 0.0 << uint(0) << uint(0);
    QTest::newRow("at the end") << eight << 8 << 0.0 << uint(0) << uint(0);
    QTest::newRow("negative") << eight << -1 << 0.0 << uint(0) << uint(0);
    // The expected float comes from floatAt itself, on a frame with one more byte. For the float
    // this row shows only that bytes after the fourth don't matter; the words are checked against
    // literals.
    QTest::newRow("big-endian words") << eight << 0 << double(floatAt(hex("0001020300"), 0)) << uint(0x0001)
                                      << uint(0x00010203);
    // Positions whose end would overflow an int must not wrap round into
    // the array.
    for (int back = 0; back <= 3; ++back)
        QTest::addRow("INT_MAX - %d", back) << eight << INT_MAX - back << 0.0 << uint(0) << uint(0);
    QTest::newRow("INT_MIN") << eight << INT_MIN << 0.0 << uint(0) << uint(0);
    QTest::newRow("INT_MIN + 1") << eight << INT_MIN + 1 << 0.0 << uint(0) << uint(0);
    // Frames shorter than the value itself.
    QTest::newRow("empty frame") << QByteArray() << 0 << 0.0 << uint(0) << uint(0);
    QTest::newRow("one byte") << hex("AA") << 0 << 0.0 << uint(0) << uint(0);
    // Shortness is judged per value: the first pair can be read from three bytes, while the float
    // and the 32-bit word give 0.
    QTest::newRow("three bytes") << hex("AA0102") << 0 << 0.0 << uint(0xAA01) << uint(0);
    QTest::newRow("three bytes, last pair") << hex("AA0102") << 1 << 0.0 << uint(0x0102) << uint(0);
}

void TestKvCodec::accessorsStayInBounds()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, position);
    QFETCH(double, f);
    QFETCH(uint, u16);
    QFETCH(uint, u32);
    QCOMPARE(double(floatAt(frame, position)), f);
    QCOMPARE(uint(u16At(frame, position)), u16);
    QCOMPARE(uint(u32At(frame, position)), u32);
}

void TestKvCodec::checkReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    // AA + 01 + 9A = 0x145, so 45 closes the smallest valid reply: four bytes with no data.
    QTest::newRow("ack") << hex("AA019A45") << true;
    // The sum is right for the altered bytes in this row and the next, so only the command or
    // address check can refuse them.
    QTest::newRow("wrong command") << hex("AA019B46") << false;
    QTest::newRow("wrong address") << hex("AA029A46") << false;
    QTest::newRow("wrong checksum") << hex("AA019A00") << false;
    // A well-formed host frame, sum included. Only the start flag tells it from a reply.
    QTest::newRow("host start flag") << hex("55019AF0") << false;
    QTest::newRow("too short") << hex("AA019A") << false;
    QTest::newRow("with data") << hex("AA019A0102034B") << true;
}

void TestKvCodec::checkReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QCOMPARE(::checkReply(frame, 1, 0x9A), valid);
}

void TestKvCodec::hexBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::newRow("spaced") << hex("0AFF") << " " << "0A FF";
    QTest::newRow("joined") << hex("0AFF") << "" << "0AFF";
    // No bytes give no text, and no stray separator either.
    QTest::newRow("empty") << QByteArray() << " " << "";
    QTest::newRow("one") << hex("00") << "-" << "00";
}

void TestKvCodec::hexBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QCOMPARE(::hexBytes(bytes, separator), text);
}

void TestKvCodec::replyLength_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("length");

    // Lengths count the whole reply, with start flag, address, command and sum. A bare
    // acknowledgement is therefore 4, and 0x44 with 5 carries one data byte. Unknown commands give
    // 0.
    struct Fixed { int command; int length; };
    const Fixed table[] = {
        { 0x35, 4 }, { 0x36, 4 }, { 0x37, 4 }, { 0x38, 4 }, { 0x3A, 4 }, { 0x3B, 4 }, { 0x3C, 4 },
        { 0x3D, 4 }, { 0x3E, 4 }, { 0x40, 4 }, { 0x41, 4 }, { 0x42, 4 }, { 0x44, 5 }, { 0x4A, 36 },
        { 0x50, 4 }, { 0x51, 4 }, { 0x52, 4 }, { 0x53, 4 }, { 0x54, 4 }, { 0x55, 4 }, { 0x56, 4 },
        { 0x57, 4 }, { 0x58, 4 }, { 0x59, 4 }, { 0x5A, 4 }, { 0x5B, 4 }, { 0x5C, 4 }, { 0x60, 4 },
        { 0x61, 21 }, { 0x62, 4 }, { 0x63, 4 }, { 0x70, 4 }, { 0x71, 517 }, { 0x72, 4 }, { 0x73, 485 },
        { 0x74, 21 }, { 0x76, 4 }, { 0x77, 4 }, { 0x78, 4 }, { 0x98, 44 }, { 0x99, 216 }, { 0x9A, 280 },
        // known to the catalogue though nothing sends them
        { 0x30, 24 }, { 0x31, 24 }, { 0x32, 24 }, { 0x33, 24 }, { 0x34, 44 }, { 0x39, 32 }, { 0x3F, 72 },
        { 0x43, 12 }, { 0x46, 8 }, { 0x47, 8 }, { 0x48, 12 }, { 0x49, 92 }, { 0x4B, 8 }, { 0x4C, 8 },
        { 0x64, 417 }, { 0x65, 417 }, { 0x66, 417 }, { 0x67, 417 }, { 0x68, 417 }, { 0x69, 417 }, { 0x7D, 4 },
        // unknown
        { 0x00, 0 }, { 0x2F, 0 }, { 0x45, 0 }, { 0x4D, 0 }, { 0x4F, 0 }, { 0x5D, 0 }, { 0x5F, 0 }, { 0x6A, 0 },
        { 0x6F, 0 }, { 0x75, 0 }, { 0x79, 0 }, { 0x7B, 0 }, { 0x7C, 0 }, { 0x7E, 0 }, { 0x97, 0 }, { 0x9B, 0 },
        { 0xFF, 0 },
    };
    // One row per table entry, named by its command in hex, so a failure names the command at
    // fault.
    for (const Fixed &f : table)
        QTest::addRow("%02X", f.command) << f.command << QByteArray() << f.length;
    // A setting command still expects only the acknowledgement.
    QTest::newRow("3A with float") << 0x3A << floatPayload(100.0f) << 4;

    // 0x7A: the first payload byte picks the curve.
    const struct { int b; int length; } curves[] = {
        { 0x00, 436 }, { 0x05, 436 }, { 0x06, 0 }, { 0x07, 60036 }, { 0x08, 0 },
        { 0x61, 0 }, { 0x62, 6049 }, { 0x63, 6049 }, { 0x64, 0 }, { 0xFF, 0 },
    };
    // The three bytes after the curve number are the same in each row, so only the first can
    // change the length. The edge rows sit on both sides of each known range: 05 is known and 06
    // isn't, 63 is and 64 isn't.
    for (const auto &c : curves)
        QTest::addRow("7A %02X", c.b) << 0x7A << (QByteArray(1, char(c.b)) + hex("FD01B4")) << c.length;
    // With no first byte there is no curve to pick, so the length is unknown, not read from beyond
    // the array.
    QTest::newRow("7A empty") << 0x7A << QByteArray() << 0;
}

void TestKvCodec::replyLength()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, length);
    QCOMPARE(::replyLength(quint8(command), payload), length);
}

QTEST_APPLESS_MAIN(TestKvCodec)
#include "tst_kvcodec.moc"
