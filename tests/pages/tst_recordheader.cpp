// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/kvcodec.h"
#include "pages/recordheader.h"

#include <QtTest>

namespace {

// A record reply frame of `length` bytes: header fields, then sample i
// holding the code i - 15000 wherever the frame has room for it.
QByteArray recordFrame(int length, quint16 lbNum, quint8 mode = 1)
{
    // A length below the framing size still gives a frame with empty data, so a caller that wants
    // fewer bytes has to cut the result.
    QByteArray data(std::max(0, length - Kv::FrameOverhead), '\0');
    // High byte first. A value is written only when both its bytes fit, so a short frame never
    // holds half a number.
    const auto put16 = [&data](int at, quint16 v) {
        if (at + 1 < data.size()) {
            data[at] = char(v >> 8);
            data[at + 1] = char(v & 0xFF);
        }
    };
    if (!data.isEmpty())
        data[0] = char(0x51);
    if (data.size() > 1)
        data[1] = char(mode);
    put16(2, 0xFF38);           // Uk -200
    put16(4, 0xFFFF);           // PT -1, high word
    put16(6, 0xFFFF);
    put16(8, 0x7FFF);           // Umax 32767
    put16(10, 0x8000);          // Umin -32768
    put16(12, lbNum);
    // The code tells which sample it is: sample 0 holds -15000, sample 15000 holds 0 and sample
    // 29999 holds 14999. The condition tests the second byte, so an odd trailing byte stays zero.
    for (int i = 0; 32 + 2 * i + 1 < data.size(); ++i)
        put16(32 + 2 * i, quint16(qint16(i - 15000)));
    QByteArray frame = buildFrame(1, 0x7A, data);
    // buildFrame() makes a request; the start byte is replaced so that the frame reads as coming
    // from the meter.
    frame[0] = char(Kv::MeterStart);
    return frame;
}

} // namespace

class TestRecordHeader : public QObject
{
    Q_OBJECT

private slots:
    void sampleCount_data();
    void sampleCount();
    void headerFields();
    void shortFrameIsEmpty();
    void sampleRateByMode_data();
    void sampleRateByMode();
};

void TestRecordHeader::sampleCount_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lbNum");
    QTest::addColumn<int>("count");
    const int full = 60036;
    // The held count is the smallest of LB_Num, what the frame has room for and 30000. LB_Num
    // counts only from 1 to 30000; otherwise the frame decides. A 1036-byte frame has 1036 - 4 -
    // 32 = 1000 bytes of samples, hence 500.
    QTest::newRow("full, LB_Num 30000") << full << 30000 << 30000;
    QTest::newRow("full, LB_Num 12000") << full << 12000 << 12000;
    QTest::newRow("full, LB_Num 1") << full << 1 << 1;
    QTest::newRow("full, LB_Num 0: every sample") << full << 0 << 30000;
    QTest::newRow("full, LB_Num 30001: every sample") << full << 30001 << 30000;
    QTest::newRow("full, LB_Num 0xFFFF") << full << 0xFFFF << 30000;
    QTest::newRow("longer than full: at most 30000") << full + 200 << 0 << 30000;
    QTest::newRow("longer than full, LB_Num 500") << full + 200 << 500 << 500;
    QTest::newRow("short, LB_Num within") << 1036 << 400 << 400;
    QTest::newRow("short, LB_Num beyond: what it holds") << 1036 << 12000 << 500;
    QTest::newRow("short, LB_Num 0") << 1036 << 0 << 500;
    QTest::newRow("odd length: whole samples only") << 1037 << 0 << 500;
    QTest::newRow("header only") << 36 << 100 << 0;
}

void TestRecordHeader::sampleCount()
{
    QFETCH(int, length);
    QFETCH(int, lbNum);
    QFETCH(int, count);
    const RecordReply r = decodeRecordReply(recordFrame(length, quint16(lbNum)));
    QCOMPARE(r.samples.size(), count);
    // The header keeps LB_Num as sent, even where the sample count had to differ. The field is
    // signed, so it goes through quint16 to compare with 0xFFFF.
    QCOMPARE(int(quint16(r.header.LB_Num)), lbNum);
    for (int i : { 0, count / 2, count - 1 }) {
        // With no samples the three positions are 0, 0 and -1, and the guard rejects each of them.
        if (i >= 0 && i < count)
            QCOMPARE(int(r.samples.at(i)), i - 15000);
    }
}

void TestRecordHeader::headerFields()
{
    // Each value sits at a sign or range limit, which would expose a wrong width or signedness.
    // LB_Num 40000 comes back as 40000 - 65536 = -25536.
    const RecordReply r = decodeRecordReply(recordFrame(60036, 40000, 0x55));
    QCOMPARE(int(r.header.refPhase), 0x51);
    QCOMPARE(int(r.header.LB_Mode), 0x55);
    QCOMPARE(int(r.header.Uk), -200);
    QCOMPARE(r.header.PT, -1);
    QCOMPARE(int(r.header.Umax), 32767);
    QCOMPARE(int(r.header.Umin), -32768);
    QCOMPARE(int(r.header.LB_Num), 40000 - 65536); // shown as a signed 16-bit number
}

void TestRecordHeader::shortFrameIsEmpty()
{
    // 35 is one byte less than the smallest frame with a complete header. At 20 bytes several
    // header fields are already present, so the zeros below show that nothing is decoded in part.
    for (int length : { 0, 4, 20, 35 }) {
        const RecordReply r = decodeRecordReply(recordFrame(length, 100).left(length));
        QVERIFY(r.samples.isEmpty());
        QCOMPARE(int(r.header.refPhase), 0);
        QCOMPARE(int(r.header.LB_Mode), 0);
        QCOMPARE(int(r.header.Uk), 0);
        QCOMPARE(r.header.PT, 0);
        QCOMPARE(int(r.header.LB_Num), 0);
    }
}

void TestRecordHeader::sampleRateByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("rate");
    // Modes come in two codings, 0 to 4 and 0x53 to 0x57, the second being the first plus 0x53:
    // 0x55 is mode 2, or 2000 samples per second. A rate of 0 means there is no time axis to
    // derive.
    QTest::newRow("P-P") << 0 << 0.0;
    QTest::newRow("1000") << 1 << 1000.0;
    QTest::newRow("2000") << 2 << 2000.0;
    QTest::newRow("4000") << 3 << 4000.0;
    QTest::newRow("HAR") << 4 << 0.0;
    QTest::newRow("0x53 P-P") << 0x53 << 0.0;
    QTest::newRow("0x54") << 0x54 << 1000.0;
    QTest::newRow("0x55") << 0x55 << 2000.0;
    QTest::newRow("0x56") << 0x56 << 4000.0;
    QTest::newRow("0x57 HAR") << 0x57 << 0.0;
    QTest::newRow("unknown 5") << 5 << 0.0;
    QTest::newRow("unknown 0xFF") << 0xFF << 0.0;
}

void TestRecordHeader::sampleRateByMode()
{
    QFETCH(int, mode);
    QFETCH(double, rate);
    RecordHeader h;
    h.LB_Mode = quint8(mode);
    QCOMPARE(h.sampleRate(), rate);
}

// Decoding needs no widgets, so this runs without a GUI application.
QTEST_GUILESS_MAIN(TestRecordHeader)
#include "tst_recordheader.moc"
