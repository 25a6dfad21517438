// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codenames.h"
#include "data/measurementitem.h"
#include "data/paramblock.h"
#include "data/valueformat.h"
#include "link/kvcodec.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A reply frame whose item i holds the value base + i.
QByteArray dataBlockFrame(quint8 command, int items, float base)
{
    QByteArray frame;
    // Three header bytes, four bytes for each float and one checksum byte: ten items make a frame
    // of 3 + 40 + 1 = 44 bytes.
    frame.append(char(0xAA)).append(char(1)).append(char(command));
    for (int i = 0; i < items; ++i)
        frame.append(floatPayload(base + float(i)));
    // The sum is taken before its own byte is appended, so it covers the header and the floats but
    // not itself.
    frame.append(char(sum8(frame)));
    return frame;
}

QStringList keysOf(const QList<MeasurementItem> &items)
{
    QStringList keys;
    for (const MeasurementItem &item : items)
        keys << item.key;
    return keys;
}

} // namespace

// Checks the item lists, the decoders that turn reply frames into values, and the functions that
// turn values and codes into text. The lists come first in the chain: the decoders give the float
// at position i to the key at position i, so a list in the wrong order would put right numbers
// under wrong names. The frames are built here by dataBlockFrame() or by hand, with no device
// involved, and the table-driven tests take their rows from the slot of the same name ending in
// _data.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void listsMatchTheirBlocks();
    void everyGroupIsADisplayGroup();
    void partialListOneHasItsOwnOrder();
    void hiddenItems();
    void decodeDataBlock();
    void decodeShortFrameGivesZeros();
    void decodeParamBlock_data();
    void decodeParamBlock();
    void formatValue_data();
    void formatValue();
    void fixedOrDash_data();
    void fixedOrDash();
    void codeNames_data();
    void codeNames();
};

// Ties each list to the reply length of its command: 69 items need 4 + 4 * 69 = 280 bytes for
// 0x9A, 53 items need 216 for 0x99, and 10 items need 44 for 0x98. Adding an item to a list breaks
// this until the length agrees.
void TestCatalogue::listsMatchTheirBlocks()
{
    const QList<MeasurementItem> full = fullItemList();
    QCOMPARE(full.size(), 69);
    QCOMPARE(partialItemList53().size(), 53);
    QCOMPARE(partialItemList10().size(), 10);
    QCOMPARE(replyLength(0x9A, {}), 4 + 4 * full.size());
    QCOMPARE(replyLength(0x99, {}), 4 + 4 * partialItemList53().size());
    QCOMPARE(replyLength(0x98, {}), 4 + 4 * partialItemList10().size());

    // The 53-item list must be the exact start of the full list, in the same order; inserting a
    // key among the first 53 of one list means doing so in the other.
    QCOMPARE(keysOf(partialItemList53()), keysOf(full).mid(0, 53));
    QCOMPARE(partialItemList53().last().key, QStringLiteral("ZD_Utime"));
    // Keys are unique: pages and exports look values up by them.
    const QStringList keys = keysOf(full);
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 69);
    // A few anchors of the block order.
    QCOMPARE(full.at(0).key, QStringLiteral("U1"));
    QCOMPARE(full.at(61).key, QStringLiteral("PT"));
    QCOMPARE(full.at(67).key, QStringLiteral("Fir"));
    QCOMPARE(full.at(68).key, QStringLiteral("Varh"));
    // A null and an empty QString compare equal, so either form passes for an item without a unit.
    QCOMPARE(full.at(20).unit, QString());
    QCOMPARE(full.at(42).unit, QStringLiteral("分钟"));
}

void TestCatalogue::everyGroupIsADisplayGroup()
{
    const QStringList groups = displayGroups();
    QCOMPARE(groups.size(), 11);
    QCOMPARE(groups.first(), QStringLiteral("电压电流"));
    QCOMPARE(groups.last(), QStringLiteral("设置量"));
    // The item's key is the failure message, since the group name alone would not show which entry
    // is wrong.
    for (const MeasurementItem &item : fullItemList())
        QVERIFY2(groups.contains(item.group), qPrintable(item.key));

    QStringList energy;
    for (const MeasurementItem &item : fullItemList()) {
        if (item.group == QStringLiteral("电能"))
            energy << item.key;
    }
    // Compares order as well as content: the three keys must appear in this sequence in the full
    // list.
    QCOMPARE(energy, (QStringList{ "En", "T", "Varh" }));
}

// The 10-item list goes phase by phase (U1, I1, P1, then U2), while the full list has I1 only at
// position 4. It is therefore no slice of the full list, and a 0x98 frame has to be decoded with
// its own list.
void TestCatalogue::partialListOneHasItsOwnOrder()
{
    const QList<MeasurementItem> list = partialItemList10();
    QCOMPARE(keysOf(list), (QStringList{ "U1", "I1", "P1", "U2", "I2", "P2", "U3", "I3", "P3", "F1" }));
    QCOMPARE(list.last().name, QStringLiteral("频率F"));
    QCOMPARE(fullItemList().at(24).name, QStringLiteral("A相频率"));
    QCOMPARE(keysOf(itemListForCommand(0x98)), keysOf(list));
    QCOMPARE(itemListForCommand(0x99).size(), 53);
    QCOMPARE(itemListForCommand(0x9A).size(), 69);
}

void TestCatalogue::hiddenItems()
{
    // The match is exact: "sf" in lower case and "SF " with a trailing blank must both count as
    // visible.
    QVERIFY(isHiddenItem("F2"));
    QVERIFY(isHiddenItem("F3"));
    QVERIFY(isHiddenItem("SF"));
    QVERIFY(!isHiddenItem("sf"));
    QVERIFY(!isHiddenItem("F1"));
    QVERIFY(!isHiddenItem("SF "));
}

void TestCatalogue::decodeDataBlock()
{
    // Item i holds 100 + i, so a decoded value shows the position it was read from: PT at 61 gives
    // 161, Varh at 68 gives 168.
    const QByteArray frame = dataBlockFrame(0x9A, 69, 100.0f);
    // The leading :: is needed because inside the class the bare name finds the test slot, not the
    // function under test.
    const QHash<QString, float> values = ::decodeDataBlock(frame, fullItemList());
    QCOMPARE(values.size(), 69);
    QCOMPARE(values.value("U1"), 100.0f);
    QCOMPARE(values.value("PT"), 161.0f);
    QCOMPARE(values.value("Varh"), 168.0f);

    // With base 1, U2 at position 3 of the short list reads 4 and F1 at position 9 reads 10.
    const QHash<QString, float> partial = ::decodeDataBlock(dataBlockFrame(0x98, 10, 1.0f), partialItemList10());
    QCOMPARE(partial.value("U2"), 4.0f);
    QCOMPARE(partial.value("F1"), 10.0f);
}

void TestCatalogue::decodeShortFrameGivesZeros()
{
    // Ten floats are decoded against 69 keys. The 59 keys beyond the frame must still be present,
    // with the value 0, and the checksum byte must not be taken for the start of another float.
    const QHash<QString, float> values = ::decodeDataBlock(dataBlockFrame(0x98, 10, 1.0f), fullItemList());
    QCOMPARE(values.size(), 69);
    QCOMPARE(values.value("U1"), 1.0f);
    QCOMPARE(values.value("I1"), 5.0f); // position 4 of the full list
    QCOMPARE(values.value("P2"), 10.0f); // the last float that fits before the CS
    QCOMPARE(values.value("P3"), 0.0f);
    QCOMPARE(values.value("Varh"), 0.0f);
    // The ten real values run from 1 to 10, none of them zero, so counting nonzero entries shows
    // that nothing was read past the data.
    int nonZero = 0;
    for (float v : values)
        nonZero += v != 0.0f;
    QCOMPARE(nonZero, 10);
}

void TestCatalogue::decodeParamBlock_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    // Three header bytes, eight floats and a checksum make 3 + 32 + 1 = 36 bytes. A length of 35
    // loses just the checksum and must still decode, while 34 cuts into the last float and makes
    // the whole block invalid.
    QTest::newRow("full") << 36 << true;
    QTest::newRow("35 bytes") << 35 << true;
    QTest::newRow("34 bytes") << 34 << false;
    QTest::newRow("empty") << 0 << false;
}

void TestCatalogue::decodeParamBlock()
{
    QFETCH(int, length);
    QFETCH(bool, valid);
    QByteArray frame = QByteArray::fromHex("AA014A");
    for (float v : { 100.0f, 50.0f, 2.3f, 0.25f, 400.0f, 50.0f, 52.0f, 0.0f })
        frame.append(floatPayload(v));
    frame.append(char(sum8(frame)));
    // Cutting comes after the checksum is added, so a shorter length removes the checksum first
    // and then the end of the eighth float.
    frame.truncate(length);

    const ParamBlock block = ::decodeParamBlock(frame);
    QCOMPARE(block.valid, valid);
    if (!valid) {
        // A block that is too short must leave its fields at zero, even though the floats for PT
        // and Fir are complete in the 34-byte frame.
        QCOMPARE(block.PT, 0.0);
        QCOMPARE(block.Fir, 0.0);
        return;
    }
    QCOMPARE(block.PT, 100.0);
    QCOMPARE(block.CT, 50.0);
    // 2.3 has no exact float, so the expected value must pass through float too; the plain double
    // 2.3 differs by more than QCOMPARE tolerates. The other values are exact in both types.
    QCOMPARE(block.U_ST, double(2.3f));
    QCOMPARE(block.F_ST, 0.25);
    QCOMPARE(block.Urr, 400.0);
    QCOMPARE(block.Frr, 50.0);
    QCOMPARE(block.Fir, 52.0);
}

// The expected decimals shrink as the magnitude grows: six below 0.001, four below 1, three below
// 10, two below 1000, one below 1000000, and eight significant digits from there on.
void TestCatalogue::formatValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("2 decimals") << "U1" << 230.456 << "230.46";
    QTest::newRow("1 decimal") << "U1" << 1234.56 << "1234.6";
    QTest::newRow("8 significant") << "P1" << 2500000.0 << "2500000";
    // Twelve integer digits do not fit into eight significant ones, so the text changes to an
    // exponent and rounds 1.23456789 to 1.2345679.
    QTest::newRow("exponent") << "En" << 123456789012.0 << "1.2345679e+11";
    QTest::newRow("4 decimals") << "I1" << 0.0123 << "0.0123";
    QTest::newRow("6 decimals") << "I1" << 0.0001 << "0.000100";
    QTest::newRow("3 decimals") << "I1" << 5.0 << "5.000";
    QTest::newRow("power factor") << "PF1" << 0.5 << "0.5000";
    // By magnitude 120 would get two decimals. Deg2 has a fixed three, whereas SDeg in the next
    // row follows the magnitude.
    QTest::newRow("angle") << "Deg2" << 120.0 << "120.000";
    QTest::newRow("total angle by magnitude") << "SDeg" << 120.0 << "120.00";
    QTest::newRow("total PF by magnitude") << "SPF" << 1.0 << "1.000";
    QTest::newRow("PT is no power factor") << "PT" << 100.0 << "100.00";
    QTest::newRow("negative") << "P2" << -1500.0 << "-1500.0";
    QTest::newRow("NaN") << "U1" << std::numeric_limits<double>::quiet_NaN() << "--";
    QTest::newRow("infinite") << "PF1" << std::numeric_limits<double>::infinity() << "--";
    QTest::newRow("zero") << "U1" << 0.0 << "0.000000";
    // Each magnitude range at its lower bound, just below it and inside it.
    const struct { double value; const char *text; } bounds[] = {
        { 1000000.0, "1000000" }, { 999999.0, "999999.0" }, { 99999999.0, "99999999" },
        { 1000.0, "1000.0" }, { 999.99, "999.99" }, { 1000.04, "1000.0" },
        { 100.0, "100.00" }, { 99.99, "99.99" }, { 50.0, "50.00" }, { 50.126, "50.13" },
        { 10.0, "10.00" }, { 9.999, "9.999" }, { 10.001, "10.00" },
        { 1.0, "1.000" }, { 0.9999, "0.9999" }, { 1.0004, "1.000" },
        { 0.001, "0.0010" }, { 0.000999, "0.000999" }, { 0.0011, "0.0011" },
    };
    for (const auto &b : bounds) {
        // The row name has six significant digits, so 99999999 is labelled 1e+08; it is a label
        // only, and the tested value comes from b.value.
        QTest::addRow("%g", b.value) << "U1" << b.value << b.text;
        // The same bounds with a minus sign show that the range is picked by absolute value: -1000
        // must give "-1000.0".
        QTest::addRow("-%g", b.value) << "U1" << -b.value << QStringLiteral("-%1").arg(QLatin1String(b.text));
    }
}

void TestCatalogue::formatValue()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::formatValue(key, value), text);
}

void TestCatalogue::fixedOrDash_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("rounded") << 230.123456 << 4 << "230.1235";
    QTest::newRow("negative") << -15.0 << 2 << "-15.00";
    QTest::newRow("no decimals") << 800.4 << 0 << "800";
    // Values that are not finite become one em dash here, whatever the decimals, where
    // formatValue() is expected to give two hyphens.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 3 << "\u2014";
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << 3 << "\u2014";
}

void TestCatalogue::fixedOrDash()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(::fixedOrDash(value, decimals), text);
}

void TestCatalogue::codeNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("1P2W") << "wiring" << 0x20 << "单相2线 (1P2W)";
    QTest::newRow("3P3W") << "wiring" << 0x08 << "3相3线 (3P3W)";
    QTest::newRow("3P4W") << "wiring" << 0x04 << "3相4线 (3P4W)";
    QTest::newRow("3V3A") << "wiring" << 0x10 << "3电压3电流 (3V3A)";
    // A code without a name must stay visible in the text as two uppercase hex digits,
    // zero-padded: 3 becomes 0X03 and 0xab becomes 0XAB.
    QTest::newRow("wiring unknown") << "wiring" << 0x03 << "未知 (0X03)";
    QTest::newRow("wiring hex upper") << "wiring" << 0xab << "未知 (0XAB)";
    // Record modes and phases are looked up both by a small index and by a command byte, so 1 and
    // 0x55 are both valid inputs of recordModeName().
    QTest::newRow("record index") << "record" << 1 << "1000";
    QTest::newRow("record command") << "record" << 0x55 << "2000";
    QTest::newRow("record HAR") << "record" << 0x57 << "HAR";
    QTest::newRow("record unknown") << "record" << 0x58 << "未知 (0X58)";
    QTest::newRow("phase index") << "phase" << 0x02 << "C相";
    QTest::newRow("phase command") << "phase" << 0x50 << "A相";
    QTest::newRow("phase unknown") << "phase" << 0x03 << "未知 (0X03)";
}

void TestCatalogue::codeNames()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, name);
    const quint8 c = quint8(code);
    // A kind other than "wiring" or "record" is looked up as a phase, so a new kind in the table
    // needs its own branch before the last one.
    const QString actual = kind == "wiring" ? wiringModeName(c)
        : kind == "record"                  ? recordModeName(c)
                                            : refPhaseName(c);
    QCOMPARE(actual, name);
}

// The tests call plain functions and need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
