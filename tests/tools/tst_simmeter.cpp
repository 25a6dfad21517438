// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simmeter.h"

#include "data/measurementitem.h"
#include "data/paramblock.h"
#include "link/kvcodec.h"

#include <QtTest>

#include <cmath>
#include <iterator>

namespace {

// Exercises a simulated meter in process: a test builds request bytes, feeds them to a SimMeter
// and checks the reply bytes, with no port or real clock involved. The helpers below carry the
// usual path: a command and payload become a frame, the meter returns exchanges, and their replies
// are joined and read back by data offset or decoded into named values. Simulated time moves on
// through explicit advance() calls, so energy totals and load steps can be checked at chosen
// moments. Results of a test run read as zero until its start command has been sent, so the order
// of commands inside a test matters. Each test function builds its own meter, so nothing carries
// over between tests or rows.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray request(quint8 command, const QByteArray &payload = {})
{
    return buildFrame(SimMeter::Address, command, payload);
}

// One request, the meter's whole answer (empty when it stays silent).
QByteArray ask(SimMeter &meter, quint8 command, const QByteArray &payload = {})
{
    QByteArray reply;
    for (const SimMeter::Exchange &e : meter.feed(request(command, payload)))
        reply += e.reply;
    return reply;
}

// Offsets here count from the first data byte, not from the start of the frame, so offset 1 skips
// one leading status or selector byte. The same offsets therefore work for every reply layout used
// below.
float dataFloat(const QByteArray &frame, int offset)
{
    return floatAt(frame, Kv::DataStart + offset);
}

// The cast turns the unsigned 16-bit word into a signed code: 0xFF9C is read as 65436 and becomes
// -100. Without it the negative half of a waveform would show up as large positive values.
qint16 dataCode(const QByteArray &frame, int offset)
{
    return qint16(u16At(frame, Kv::DataStart + offset));
}

// The item list must belong to the same command as the frame, because it tells the decoder which
// value sits where. Passing the command to both calls keeps them in step.
QHash<QString, float> readBlock(SimMeter &meter, quint8 command = 0x9A)
{
    return decodeDataBlock(ask(meter, command), itemListForCommand(command));
}

// The first byte selects the curve by its start command (0x62 increase, 0x63 decrease) and the
// third the quantity: 0 voltage, 1 frequency, 2 current.
const QByteArray StepUpVoltage = hex("62010000");
const QByteArray RecordRead = hex("0710EA84");

// Takes the number of samples from the header word at data offset 12 and reads that many signed
// codes from offset 32 on, two bytes each. Sample 3, for instance, lies at offset 38.
QVector<qint16> recordSamples(const QByteArray &frame)
{
    QVector<qint16> samples;
    const int count = u16At(frame, Kv::DataStart + 12);
    for (int i = 0; i < count; ++i)
        samples << dataCode(frame, 32 + 2 * i);
    return samples;
}

// Zero counts as positive, so a sample that lands exactly on the axis is not counted twice: -3, 0,
// 4, -2 gives two changes, at -3 to 0 and at 4 to -2.
int signChanges(const QVector<qint16> &samples)
{
    int changes = 0;
    for (int i = 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for the test of the same name. A new test has to be declared here as a private slot, or it is
// not run.
class TestSimMeter : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandGetsItsCatalogueFrame_data();
    void everyCommandGetsItsCatalogueFrame();
    void framing_data();
    void framing();
    void faultInjection();
    void fixedReplyData();
    void seedMakesValuesRepeatable();

    void settingsAreReadBack();
    void wiringCommands_data();
    void wiringCommands();
    void dataBlockIsPhysical_data();
    void dataBlockIsPhysical();
    void partialBlocksFollowTheirLists();
    void energyAccumulatesOnlyWhileStarted();
    void energyStopsAtAccumulationTime();

    void resultsAppearWithTheirStart_data();
    void resultsAppearWithTheirStart();
    void modulationResult();
    void stepCurves_data();
    void stepCurves();
    void settingSummaryAndCurves();
    void harmonicsAndWaveforms();
    void recordRateFollowsMode_data();
    void recordRateFollowsMode();
    void loadBankFollowsItsProfile();
};

void TestSimMeter::everyCommandGetsItsCatalogueFrame_data()
{
    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would not end.
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    // Every code, the unknown ones included (they get no answer at all).
    for (int c = 0; c < 256; ++c) {
        // 0x7A is left out because the length of its answer depends on the payload, so a payload
        // of zeros would not cover it. The rows after the loop name its payloads one by one.
        if (c == 0x7A)
            continue;
        const QByteArray payload(SimMeter::requestPayloadLength(quint8(c)), '\0');
        QTest::addRow("%02X", c) << c << payload;
    }
    for (const char *p : { "00FD01B4", "01FD01B4", "04FD01B4", "05FD01B4", "06000000", "0710EA84", "08000000",
                           "62010000", "62010100", "63010200", "64010000" })
        QTest::addRow("7A %s", p) << 0x7A << hex(p);
}

void TestSimMeter::everyCommandGetsItsCatalogueFrame()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    SimMeter meter;
    const QByteArray reply = ask(meter, quint8(command), payload);
    // The expected length comes from the codec's own table, given the payload as well, so the
    // simulator and the codec are checked against each other. An expected length of 0 stands for
    // silence, and then there is no frame to verify.
    const int expected = replyLength(quint8(command), payload);
    QCOMPARE(reply.size(), expected);
    if (expected > 0)
        QVERIFY(checkReply(reply, SimMeter::Address, quint8(command)));
}

void TestSimMeter::framing_data()
{
    // Each row gives the raw input, the commands that must be answered and the commands that must
    // be logged as received. The last two differ when a valid frame gets no reply.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("answered");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("clean") << request(0x9A) << hex("9A") << hex("9A");
    QTest::newRow("noise first") << hex("00FF12AA") + request(0x4A) << hex("4A") << hex("4A");
    QTest::newRow("wrong address") << buildFrame(2, 0x9A, {}) << QByteArray() << QByteArray();
    // The checksum is the low byte of the sum of the bytes before it: 55 + 01 + 9A gives F0, so F1
    // here is off by one.
    QTest::newRow("wrong checksum") << hex("55019AF1") << QByteArray() << QByteArray();
    QTest::newRow("bad frame, then good") << hex("55019AF1") + request(0x44) << hex("44") << hex("44");
    QTest::newRow("other address, then ours") << buildFrame(2, 0x44, {}) + request(0x9A) << hex("9A") << hex("9A");
    // The lone 55 looks like the start of a frame, and the real start flag then stands where the
    // address should be. The parser has to give up the first flag without losing the second.
    QTest::newRow("stray start flag") << hex("55") + request(0x9A) << hex("9A") << hex("9A");
    QTest::newRow("wrong start") << hex("AA019AF0") << QByteArray() << QByteArray();
    QTest::newRow("two frames") << request(0x44) + request(0x4A) << hex("444A") << hex("444A");
    QTest::newRow("payload frame") << request(0x3A, floatPayload(5)) + request(0x4A) << hex("3A4A") << hex("3A4A");
    // The 55 01 pairs inside the payload look like frame starts but must be taken as data. The
    // frame is logged as received, yet this selector gets no answer.
    QTest::newRow("payload with start flags") << request(0x7A, hex("55015501")) << QByteArray() << hex("7A");
    QTest::newRow("unknown command") << request(0x45) << QByteArray() << hex("45");
}

void TestSimMeter::framing()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, answered);
    QFETCH(QByteArray, received);

    // Whole, and one byte at a time: partial frames must not change anything.
    for (const bool split : { false, true }) {
        SimMeter meter;
        QList<SimMeter::Exchange> exchanges;
        if (split) {
            for (char b : input)
                exchanges += meter.feed(QByteArray(1, b));
        } else {
            exchanges = meter.feed(input);
        }
        // Replies and received frames are compared separately, and as hex text, so that a failure
        // prints readable command codes.
        QByteArray commands;
        for (const SimMeter::Exchange &e : exchanges) {
            if (!e.reply.isEmpty()) {
                QVERIFY(checkReply(e.reply, SimMeter::Address, e.command));
                commands += char(e.command);
            }
        }
        QCOMPARE(commands.toHex(), answered.toHex());
        QByteArray recorded;
        for (const SimMeter::Frame &f : meter.receivedFrames())
            recorded += char(f.command);
        QCOMPARE(recorded.toHex(), received.toHex());
    }
}

void TestSimMeter::faultInjection()
{
    // A silent command is still logged but neither answered nor carried out, so PT must stay at 1.
    // Corruption applies to one reply only: the first keeps its full length and fails the check,
    // the second is good again.
    SimMeter meter;
    meter.setSilent(0x3A);
    meter.setCorruptOnce(0x9A);

    QVERIFY(ask(meter, 0x3A, floatPayload(100)).isEmpty());
    QCOMPARE(meter.state().pt, 1.0); // not carried out either
    QCOMPARE(meter.receivedFrames().size(), 1);
    QCOMPARE(meter.receivedFrames().last().payload, floatPayload(100));

    const QByteArray first = ask(meter, 0x9A);
    QCOMPARE(first.size(), 280);
    QVERIFY(!checkReply(first, SimMeter::Address, 0x9A));
    QVERIFY(checkReply(ask(meter, 0x9A), SimMeter::Address, 0x9A));

    meter.setSilent(0x3A, false);
    // A setting is acknowledged by a frame without data, so its length is just the 4 bytes of
    // overhead.
    QCOMPARE(ask(meter, 0x3A, floatPayload(100)).size(), 4);
    QCOMPARE(meter.state().pt, 100.0);
}

void TestSimMeter::fixedReplyData()
{
    SimMeter meter;
    // Same layout as a real 0x61 answer: one leading byte, then highest and lowest voltage and
    // highest and lowest frequency as floats. That makes 17 data bytes, or 21 with the overhead.
    const QByteArray data = hex("51") + floatPayload(230) + floatPayload(228) + floatPayload(50.2f) + floatPayload(49.9f);
    meter.setReplyData(0x61, data);
    // The last argument limits the fixed data to requests whose payload begins with 7, which is
    // the record read. The step curve request begins with 0x62 and so keeps its 6049 bytes.
    meter.setReplyData(0x7A, hex("0102"), 7);
    const QByteArray fixed = ask(meter, 0x61);
    QVERIFY(checkReply(fixed, SimMeter::Address, 0x61));
    QCOMPARE(fixed.mid(Kv::DataStart, fixed.size() - Kv::FrameOverhead).toHex(), data.toHex());
    // A short record frame, while the other curves keep their own layout.
    QCOMPARE(ask(meter, 0x7A, RecordRead).size(), 6);
    QCOMPARE(ask(meter, 0x7A, StepUpVoltage).size(), 6049);
    // The command is still carried out: a start with a fixed reply starts the test.
    meter.setReplyData(0x60, hex("00"));
    QCOMPARE(ask(meter, 0x60).size(), 5);
    // Once the fixed data is gone, 0x61 shows what the meter itself measured. A voltage above 200
    // proves that 0x60 started the test although its reply was replaced.
    meter.clearReplyData();
    const QByteArray measured = ask(meter, 0x61);
    QCOMPARE(measured.size(), 21);
    QVERIFY(dataFloat(measured, 1) > 200);
}

void TestSimMeter::seedMakesValuesRepeatable()
{
    // Collects the raw bytes of a whole session, with the four starts sent before the reads
    // because the results would be zero otherwise. Equal seeds must match byte for byte, so both
    // runs need the same commands in the same order.
    const auto session = [](quint32 seed) {
        SimMeter meter(seed);
        QByteArray all = ask(meter, 0x9A) + ask(meter, 0x9A);
        for (quint8 start : { 0x60, 0x62, 0x70, 0x78 })
            ask(meter, start);
        all += ask(meter, 0x61) + ask(meter, 0x7A, StepUpVoltage) + ask(meter, 0x73) + ask(meter, 0x7A, RecordRead);
        return all;
    };
    QCOMPARE(session(7), session(7));
    QVERIFY(session(7) != session(8));

    // Readings carry noise, and only a little of it.
    SimMeter meter;
    const float a = readBlock(meter).value("U1");
    const float b = readBlock(meter).value("U1");
    // Two readings in a row must differ, or the noise is missing, but by less than 0.5 %, which is
    // about 1.15 V at 230 V.
    QVERIFY(a != b);
    QVERIFY(std::abs(a - b) < 0.005 * a);
}

void TestSimMeter::settingsAreReadBack()
{
    SimMeter meter;
    // The order of this table matters: the check on the received frames at the end expects 0x3C at
    // index 7.
    const struct {
        quint8 command;
        QByteArray payload;
    } writes[] = {
        { 0x3A, floatPayload(100) }, { 0x3B, floatPayload(50) }, { 0x58, floatPayload(150) },
        { 0x59, floatPayload(40) },  { 0x5A, floatPayload(400) }, { 0x5B, floatPayload(60) },
        { 0x5C, floatPayload(62.5f) }, { 0x3C, int32BE(15) }, { 0x52, {} }, { 0x56, {} }, { 0x3D, {} },
    };
    for (const auto &w : writes)
        QCOMPARE(ask(meter, w.command, w.payload).size(), 4);

    // U_ST and F_ST are written in 0.01 V / 0.01 Hz and read back in V / Hz.
    const ParamBlock block = decodeParamBlock(ask(meter, 0x4A));
    QVERIFY(block.valid);
    QCOMPARE(block.PT, 100.0);
    QCOMPARE(block.CT, 50.0);
    // Compared as float because 0.4 has no exact binary value, and a float 0.4 widened to double
    // is further from the double 0.4 than QCOMPARE allows. The written 150 and 40 come back as 1.5
    // and 0.4.
    QCOMPARE(float(block.U_ST), 1.5f);
    QCOMPARE(float(block.F_ST), 0.4f);
    QCOMPARE(block.Urr, 400.0);
    QCOMPARE(block.Frr, 60.0);
    QCOMPARE(block.Fir, 62.5);

    const QHash<QString, float> live = readBlock(meter);
    QCOMPARE(live.value("PT"), 100.0f);
    QCOMPARE(live.value("U_ST"), 1.5f);
    QCOMPARE(live.value("Fir"), 62.5f);

    const SimMeter::State &s = meter.state();
    QCOMPARE(s.energyMinutes, 15);
    QCOMPARE(int(s.refPhase), 2);
    QCOMPARE(int(s.recordMode), 3);
    QVERIFY(s.panelLocked);
    QCOMPARE(ask(meter, 0x3E).size(), 4);
    QVERIFY(!meter.state().panelLocked);

    // The three extra frames are the parameter read 0x4A, the data block read 0x9A and the unlock
    // 0x3E. Another request added to this test changes the number.
    QCOMPARE(meter.receivedFrames().size(), int(std::size(writes)) + 3);
    QCOMPARE(int(meter.receivedFrames().at(7).command), 0x3C);
    QCOMPARE(meter.receivedFrames().at(7).payload, int32BE(15));
}

void TestSimMeter::wiringCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("threePhase");
    QTest::newRow("1P2W") << 0x35 << 0x20 << false;
    QTest::newRow("3P3W") << 0x36 << 0x08 << true;
    QTest::newRow("3P4W") << 0x37 << 0x04 << true;
    QTest::newRow("3V3A") << 0x38 << 0x10 << true;
}

void TestSimMeter::wiringCommands()
{
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(bool, threePhase);
    SimMeter meter;
    // The meter is first put into a different mode, so the test cannot pass merely because the
    // wanted wiring was already set.
    ask(meter, command == 0x35 ? 0x37 : 0x35); // start from another mode
    QCOMPARE(ask(meter, quint8(command)).size(), 4);
    const QByteArray reply = ask(meter, 0x44);
    QCOMPARE(int(quint8(reply.at(Kv::DataStart))), code);
    QCOMPARE(int(meter.state().wiring), code);

    const QHash<QString, float> live = readBlock(meter);
    QVERIFY(live.value("U1") > 200);
    // In the single-phase mode the other phases must stay below these limits, in the three-phase
    // modes above them. One comparison with the flag covers both cases.
    QCOMPARE(live.value("U2") > 200, threePhase);
    QCOMPARE(live.value("I3") > 30, threePhase);
}

void TestSimMeter::dataBlockIsPhysical_data()
{
    QTest::addColumn<float>("pt");
    QTest::addColumn<float>("ct");
    QTest::newRow("direct") << 1.0f << 1.0f;
    QTest::newRow("transformers") << 100.0f << 50.0f;
    QTest::newRow("fractional") << 0.5f << 200.0f;
}

void TestSimMeter::dataBlockIsPhysical()
{
    QFETCH(float, pt);
    QFETCH(float, ct);
    SimMeter meter;
    ask(meter, 0x3A, floatPayload(pt));
    ask(meter, 0x3B, floatPayload(ct));
    const QHash<QString, float> v = readBlock(meter);

    // Relative tolerance measured against the second argument, so the same limits hold for 115 V
    // and for 23000 V. The reference value belongs in second place.
    const auto near = [](double a, double b, double rel) { return std::abs(a - b) <= rel * std::abs(b); };
    double sumP = 0, sumQ = 0, sumS = 0;
    for (const QString n : { "1", "2", "3" }) {
        const double u = v.value("U" + n), i = v.value("I" + n), pf = v.value("PF" + n);
        const double p = v.value("P" + n), q = v.value("Q" + n), s = v.value("S" + n);
        QVERIFY2(near(u, 230.0 * pt, 0.01), qPrintable(n));
        QVERIFY2(i > 35.0 * ct && i < 45.0 * ct, qPrintable(n));
        QVERIFY(pf > 0.8 && pf < 0.9);
        // These relations link values within one block, so they must hold to rounding accuracy
        // whatever the noise. They would fail if the readings of one block were drawn
        // independently of each other.
        QVERIFY(near(p, u * i * pf, 1e-4));
        QVERIFY(near(s, u * i, 1e-4));
        QVERIFY(near(q * q + p * p, s * s, 1e-4));
        QVERIFY(std::abs(std::cos(qDegreesToRadians(double(v.value("Deg" + n)))) - pf) < 1e-4);
        sumP += p;
        sumQ += q;
        sumS += s;
    }
    QVERIFY(near(v.value("SP"), sumP, 1e-5));
    QVERIFY(near(v.value("SQ"), sumQ, 1e-5));
    // The total power factor is total active over total apparent power, not the mean of the three
    // phase factors.
    QVERIFY(near(v.value("SPF"), sumP / sumS, 1e-5));
    QVERIFY(near(v.value("SU"), (v.value("U1") + v.value("U2") + v.value("U3")) / 3, 1e-5));
    QVERIFY(near(v.value("F1"), 50.0, 0.001)); // the ratios leave the frequency alone
    QCOMPARE(v.value("SF"), v.value("F1"));
    QCOMPARE(v.value("PT"), pt);
    QCOMPARE(v.value("CT"), ct);
}

void TestSimMeter::partialBlocksFollowTheirLists()
{
    SimMeter meter;
    // A CT ratio of 10 lifts the current from about 40 A to about 400 A, so the limits below also
    // show that the ratio reaches the shorter blocks.
    ask(meter, 0x3B, floatPayload(10));
    const QHash<QString, float> p10 = readBlock(meter, 0x98);
    QVERIFY(p10.value("U1") > 228 && p10.value("U1") < 232);
    QVERIFY(p10.value("I2") > 350 && p10.value("I2") < 450);
    QVERIFY(std::abs(p10.value("F1") - 50) < 0.05f);
    QVERIFY(std::abs(p10.value("P3") / (p10.value("U3") * p10.value("I3")) - 0.85) < 0.05);

    const QHash<QString, float> p53 = readBlock(meter, 0x99);
    QVERIFY(std::abs(p53.value("SF") - 50) < 0.05f);
    QVERIFY(p53.value("I1") > 350 && p53.value("I1") < 450);
}

void TestSimMeter::energyAccumulatesOnlyWhileStarted()
{
    SimMeter meter;
    meter.advance(600);
    // QCOMPARE on floats is relative, so against 0 only an exact zero passes. Energy must not have
    // moved at all during the 600 seconds before the start.
    QCOMPARE(readBlock(meter).value("En"), 0.0f);

    ask(meter, 0x41);
    const QHash<QString, float> before = readBlock(meter);
    meter.advance(3600);
    const QHash<QString, float> hour = readBlock(meter);
    // After exactly one hour the energy equals the average power in number, which is why En can be
    // compared with SP and Varh with SQ. T counts in minutes and so reads 60.
    QVERIFY(std::abs(hour.value("En") - before.value("SP")) < 0.02 * before.value("SP"));
    QVERIFY(std::abs(hour.value("Varh") - before.value("SQ")) < 0.02 * before.value("SQ"));
    QVERIFY(std::abs(hour.value("T") - 60) < 1e-3);

    ask(meter, 0x40);
    meter.advance(3600);
    QCOMPARE(readBlock(meter).value("En"), hour.value("En"));

    ask(meter, 0x41);
    meter.advance(1800);
    const float resumed = readBlock(meter).value("En");
    // Half an hour more on top of the first hour gives 1.5 times the energy. If the stopped hour
    // had been counted too, the factor would be about 2.5.
    QVERIFY(resumed > 1.4f * hour.value("En") && resumed < 1.6f * hour.value("En"));

    ask(meter, 0x42);
    const QHash<QString, float> cleared = readBlock(meter);
    QCOMPARE(cleared.value("En"), 0.0f);
    QCOMPARE(cleared.value("Varh"), 0.0f);
    QCOMPARE(cleared.value("T"), 0.0f);
    meter.advance(60); // still started: clearing does not stop it
    QVERIFY(readBlock(meter).value("En") > 0);
}

void TestSimMeter::energyStopsAtAccumulationTime()
{
    SimMeter meter;
    ask(meter, 0x3C, int32BE(30));
    ask(meter, 0x41);
    // One single step goes well past the 30 minute limit. The count must end at exactly 30, not at
    // the 60 minutes that have gone by.
    meter.advance(3600);
    QVERIFY(!meter.state().energyRunning);
    QCOMPARE(readBlock(meter).value("T"), 30.0f);
}

void TestSimMeter::resultsAppearWithTheirStart_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("read");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("offset"); // data offset of a result that is 0 before the start
    QTest::addColumn<bool>("isFloat");
    QTest::newRow("modulation") << 0x60 << 0x61 << QByteArray() << 1 << true;
    // Offset 41 holds the number of samples in the curve, which is 0 until a load increase has
    // been made.
    QTest::newRow("load increase") << 0x62 << 0x7A << StepUpVoltage << 41 << true;
    QTest::newRow("load decrease") << 0x63 << 0x7A << hex("63010200") << 45 << true;
    QTest::newRow("voltage setting") << 0x76 << 0x74 << QByteArray() << 1 << true;
    QTest::newRow("frequency setting") << 0x77 << 0x74 << QByteArray() << 13 << true;
    QTest::newRow("setting curve") << 0x76 << 0x7A << hex("02FD01B4") << 32 << false;
    QTest::newRow("record") << 0x78 << 0x7A << RecordRead << 12 << false;
    QTest::newRow("harmonics") << 0x70 << 0x73 << QByteArray() << 1 << true;
    // Sample 32 of 128 is a quarter of a cycle into the voltage, well away from its zero
    // crossings. The first sample could be 0 even after the start.
    QTest::newRow("waveforms") << 0x70 << 0x71 << QByteArray() << 1 + 2 * 32 << false;
}

void TestSimMeter::resultsAppearWithTheirStart()
{
    QFETCH(int, start);
    QFETCH(int, read);
    QFETCH(QByteArray, payload);
    QFETCH(int, offset);
    QFETCH(bool, isFloat);
    const auto value = [&](const QByteArray &frame) {
        return isFloat ? double(dataFloat(frame, offset)) : double(dataCode(frame, offset));
    };
    SimMeter meter;
    // The read must be answered before the start as well, with zero in the result field. A
    // non-zero value afterwards then comes from the start command alone.
    QCOMPARE(value(ask(meter, quint8(read), payload)), 0.0);
    QCOMPARE(ask(meter, quint8(start)).size(), 4);
    QVERIFY(value(ask(meter, quint8(read), payload)) != 0.0);
}

void TestSimMeter::modulationResult()
{
    SimMeter meter;
    ask(meter, 0x51);
    ask(meter, 0x60);
    const QByteArray r = ask(meter, 0x61);
    const double umax = dataFloat(r, 1), umin = dataFloat(r, 5), fmax = dataFloat(r, 9), fmin = dataFloat(r, 13);
    QCOMPARE(int(quint8(r.at(Kv::DataStart))), 1);
    QVERIFY(umin < 230 && umax > 230);
    // The swing as a percentage of the mean voltage: 231.15 V and 228.85 V differ by 2.3 V around
    // 230 V, which gives 1 %.
    const double du = 2 * (umax - umin) / (umax + umin) * 100;
    QVERIFY2(du > 0.2 && du < 2, qPrintable(QString::number(du)));
    QVERIFY(fmin < 50 && fmax > 50);
    QVERIFY((fmax - fmin) / 50 * 100 < 1);
    const QHash<QString, float> live = readBlock(meter);
    // The result of the test also appears in the live data block, and must be the very same number
    // there.
    QCOMPARE(live.value("BD_Umax"), float(umax));
    QCOMPARE(live.value("BD_Fmin"), float(fmin));
}

void TestSimMeter::stepCurves_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<double>("before");  // steady value before the step
    QTest::addColumn<double>("after");   // and long after it
    QTest::addColumn<bool>("extremeIsMin");
    QTest::addColumn<int>("extremeAt"); // data offset of the extreme in the header
    QTest::addColumn<int>("recoveryAt"); // data offset of the recovery time, 0: none
    QTest::addColumn<int>("bandAt");
    QTest::newRow("increase U") << 0x62 << 0 << 230.4 << 230.4 << true << 25 << 17 << 1;
    QTest::newRow("increase F") << 0x62 << 1 << 50.0 << 50.0 << true << 29 << 21 << 5;
    QTest::newRow("increase I") << 0x62 << 2 << 2.5 << 41.2 << false << 33 << 0 << 0;
    QTest::newRow("decrease U") << 0x63 << 0 << 230.4 << 230.4 << false << 25 << 17 << 1;
    QTest::newRow("decrease F") << 0x63 << 1 << 50.0 << 50.0 << false << 29 << 21 << 5;
    QTest::newRow("decrease I") << 0x63 << 2 << 41.2 << 2.5 << true << 33 << 0 << 0;
}

void TestSimMeter::stepCurves()
{
    QFETCH(int, direction);
    QFETCH(int, quantity);
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(bool, extremeIsMin);
    QFETCH(int, extremeAt);
    QFETCH(int, recoveryAt);
    QFETCH(int, bandAt);
    SimMeter meter;
    QCOMPARE(ask(meter, quint8(direction)).size(), 4);
    // The second byte stays 01; direction and quantity are filled in, so an increase read for
    // voltage becomes 62 01 00 00.
    QByteArray payload = hex("00010000");
    payload[0] = char(direction);
    payload[2] = char(quantity);
    const QByteArray r = ask(meter, 0x7A, payload);
    // The frame has a fixed size: 45 header bytes, 1500 floats of 4 bytes and 4 bytes of overhead
    // make 6049. A shorter curve is filled up with zeros, which the loop below checks.
    QCOMPARE(r.size(), 6049);

    QCOMPARE(dataFloat(r, 1), 2.3f); // header: the bands and ratios in force
    QCOMPARE(dataFloat(r, 5), 0.25f);
    QCOMPARE(dataFloat(r, 9), 1.0f);
    const double duration = dataFloat(r, 37);
    // The count is sent as a float, so 0.5 is added before the cut to an integer to round it.
    const int count = int(dataFloat(r, 41) + 0.5);
    QVERIFY(count > 100 && count <= 1500);
    QVERIFY(count / duration > 50); // a plausible sample rate
    QVector<double> curve;
    for (int i = 0; i < 1500; ++i) {
        if (i < count)
            curve << dataFloat(r, 45 + 4 * i);
        else
            QCOMPARE(dataFloat(r, 45 + 4 * i), 0.0f);
    }
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.06 * b; };
    QVERIFY2(near(curve.first(), before), qPrintable(QString::number(curve.first())));
    QVERIFY2(near(curve.last(), after), qPrintable(QString::number(curve.last())));
    const auto range = std::minmax_element(curve.cbegin(), curve.cend());
    const double extreme = extremeIsMin ? *range.first : *range.second;
    QCOMPARE(dataFloat(r, extremeAt), float(extreme));
    // The current rows give 0 as the recovery offset: their header has no band or recovery time
    // for the current, and it settles at a new level rather than returning to the old one.
    if (!recoveryAt)
        return;

    // A real transient: well out of the band, and back inside it for good
    // exactly when the recovery time says.
    const double band = dataFloat(r, bandAt);
    const double steady = curve.first();
    // This check also guards the search below, which has no end condition of its own. With the
    // extreme outside the band, some sample is sure to stop it.
    QVERIFY(std::abs(extreme - steady) > 5 * band);
    const double rate = count / duration;
    int stepIndex = 0;
    while (std::abs(curve.at(stepIndex) - steady) <= band)
        ++stepIndex;
    // The recovery time runs from the first sample outside the band. Multiplied by the sample rate
    // it becomes a number of samples, so 0.5 s at 100 samples a second would be 50 samples further
    // on.
    const int recovered = stepIndex + int(std::lround(dataFloat(r, recoveryAt) * rate));
    // Keeps both windows below inside the curve and not empty: one begins 4 samples before the
    // recovery, the other 3 samples after it.
    QVERIFY(recovered > stepIndex + 10 && recovered + 3 < count);
    const auto deviation = [&](int from, int to) {
        double worst = 0;
        for (int i = from; i < to; ++i)
            worst = std::max(worst, std::abs(curve.at(i) - steady));
        return worst;
    };
    // Just before the recovery the curve must still be near or beyond the edge of the band, and
    // afterwards it must stay within it. The factors 0.8 and 1.2 leave room for noise and for
    // rounding to whole samples.
    QVERIFY(deviation(recovered - 4, recovered) > 0.8 * band);
    QVERIFY(deviation(recovered + 3, count) < 1.2 * band);
}

void TestSimMeter::settingSummaryAndCurves()
{
    SimMeter meter;
    ask(meter, 0x52);
    ask(meter, 0x76);
    QByteArray s = ask(meter, 0x74);
    QCOMPARE(int(quint8(s.at(Kv::DataStart))), 2);
    const double umax = dataFloat(s, 1), umin = dataFloat(s, 5);
    QVERIFY(umax > 1.03 * 230 && umax < 1.08 * 230);
    QVERIFY(umin > 0.92 * 230 && umin < 0.97 * 230);
    // Voltage and frequency runs fill separate halves of the summary: the frequency fields stay at
    // zero until 0x77, and that run must leave the voltage result as it was.
    QCOMPARE(dataFloat(s, 9), 0.0f); // no frequency run yet

    ask(meter, 0x77);
    s = ask(meter, 0x74);
    QCOMPARE(dataFloat(s, 1), float(umax));
    const double fmax = dataFloat(s, 9), fmin = dataFloat(s, 13);
    QVERIFY(fmax > 51.5 && fmax < 54);
    QVERIFY(fmin > 46 && fmin < 48.5);

    // Phase C curves (selector 4 and 5), codes of 0.1 V and 0.01 Hz.
    for (const auto &c : { std::make_pair(4, 10.0), std::make_pair(5, 100.0) }) {
        QByteArray payload = hex("00FD01B4");
        payload[0] = char(c.first);
        const QByteArray r = ask(meter, 0x7A, payload);
        QVector<qint16> codes;
        for (int i = 0; i < 200; ++i)
            codes << dataCode(r, 32 + 2 * i);
        const auto range = std::minmax_element(codes.cbegin(), codes.cend());
        const double high = c.first == 4 ? umax : fmax;
        const double low = c.first == 4 ? umin : fmin;
        // A code is a whole number of tenths of a volt or hundredths of a hertz, so rounding costs
        // up to half a step. The limit of 0.6 steps, 0.06 V for the voltage, allows just that and
        // a little more.
        QVERIFY(std::abs(*range.second / c.second - high) <= 0.6 / c.second);
        QVERIFY(std::abs(*range.first / c.second - low) <= 0.6 / c.second);
        QVERIFY(std::abs(codes.first() / c.second - (high + low) / 2) < 0.01 * high); // starts at the rated point
    }
}

void TestSimMeter::harmonicsAndWaveforms()
{
    SimMeter meter;
    ask(meter, 0x70);
    const QByteArray h = ask(meter, 0x73);
    // The voltage block starts at data offset 1 and the current block at 241. Each has 50 floats,
    // the total distortion first and then orders 2 to 50, followed by 40 bytes that stay zero.
    for (const int base : { 1, 241 }) {
        double squares = 0;
        for (int k = 1; k < 50; ++k)
            squares += std::pow(dataFloat(h, base + 4 * k), 2);
        const double thd = dataFloat(h, base);
        QVERIFY(thd > 1 && thd < (base == 1 ? 5 : 12));
        // The total must be the root of the sum of the squared orders, so the two cannot be
        // generated independently.
        QVERIFY(std::abs(thd - std::sqrt(squares)) < 1e-3 * thd);
        // Order n lies 4 * (n - 1) bytes into the block, so order 5 at 16 is compared with order 3
        // at 8.
        for (int order = 5; order <= 49; order += 2) // odd orders fall
            QVERIFY2(dataFloat(h, base + 4 * (order - 1)) < dataFloat(h, base + 4 * (order - 3)),
                     qPrintable(QString::number(order)));
        for (int unused = base + 200; unused < base + 240; ++unused)
            QCOMPARE(h.at(Kv::DataStart + unused), '\0');
    }
    QVERIFY(dataFloat(h, 241) > 2 * dataFloat(h, 1)); // the load distorts the current more

    const QByteArray w = ask(meter, 0x71);
    QVector<qint16> voltage, current;
    for (int k = 0; k < 128; ++k) {
        voltage << dataCode(w, 1 + 2 * k);
        current << dataCode(w, 257 + 2 * k);
    }
    // One cycle: two sign changes, counted round the end of the cycle.
    QCOMPARE(signChanges(voltage + QVector<qint16> { voltage.first() }), 2);
    QCOMPARE(signChanges(current + QVector<qint16> { current.first() }), 2);
    const auto risingZero = [](const QVector<qint16> &s) {
        for (int i = 1; i < s.size(); ++i)
            if (s[i - 1] < 0 && s[i] >= 0)
                return i;
        return -1;
    };
    // Adding 128 before the modulo keeps the result positive when the current crosses zero after
    // the end of the cycle: 5 and 120 give 13. An angle of 31 degrees is 31 / 360 * 128, about 11
    // samples.
    const int lag = (risingZero(current) - risingZero(voltage) + 128) % 128;
    QVERIFY2(lag >= 8 && lag <= 14, qPrintable(QString::number(lag))); // about 31 degrees

    ask(meter, 0x72);
    QCOMPARE(dataFloat(ask(meter, 0x73), 1), 0.0f);
}

void TestSimMeter::recordRateFollowsMode_data()
{
    QTest::addColumn<int>("modeCommand");
    QTest::addColumn<double>("rate");
    QTest::newRow("1000") << 0x54 << 1000.0;
    QTest::newRow("2000") << 0x55 << 2000.0;
    QTest::newRow("4000") << 0x56 << 4000.0;
    QTest::newRow("HAR") << 0x57 << 6400.0;
}

void TestSimMeter::recordRateFollowsMode()
{
    QFETCH(int, modeCommand);
    QFETCH(double, rate);
    SimMeter meter;
    ask(meter, quint8(modeCommand));
    ask(meter, 0x78);
    ask(meter, 0x53); // a later mode change leaves the record as it was made
    const QByteArray r = ask(meter, 0x7A, RecordRead);
    // The mode in the record is the command minus 0x53, so 0x56 gives 3. The 0x53 sent after the
    // recording would show up as 0 here.
    QCOMPARE(int(quint8(r.at(Kv::DataStart + 1))), modeCommand - 0x53);
    const QVector<qint16> samples = recordSamples(r);
    QCOMPARE(samples.size(), 30000);

    // 50 Hz crosses zero 100 times a second.
    const double measured = 100.0 * samples.size() / signChanges(samples);
    QVERIFY2(std::abs(measured - rate) < 0.01 * rate, qPrintable(QString::number(measured)));

    const double uk = qint16(u16At(r, Kv::DataStart + 2));
    // Codes are scaled by the factor at offset 2, divided by 10000. The peak of 230 V is 230 *
    // sqrt(2), about 325 V.
    const double peak = qint16(u16At(r, Kv::DataStart + 8)) * uk / 10000;
    QVERIFY2(peak > 320 && peak < 340, qPrintable(QString::number(peak)));
    QCOMPARE(*std::max_element(samples.cbegin(), samples.cend()), qint16(u16At(r, Kv::DataStart + 8)));
    QCOMPARE(*std::min_element(samples.cbegin(), samples.cend()), qint16(u16At(r, Kv::DataStart + 10)));
    QCOMPARE(int(u16At(r, Kv::DataStart + 12)), 30000);
}

// The set on a load bank: currents and power follow the profile from the
// first frame on; voltage and frequency droop with the load, dip (or rise)
// after each change and recover within the recovery time.
void TestSimMeter::loadBankFollowsItsProfile()
{
    SimMeter meter;
    meter.advance(7); // the profile waits for the first frame
    meter.setLoadProfile({ { 0, 0 }, { 10, 50 }, { 20, 110 }, { 30, 25 } }, 100, 2);
    // Takes times counted from the start of the profile. The generator's clock already stood at 7
    // when the profile began, hence the 7 in the step: going from 9.9 to 10.1 advances by 10.1 -
    // 16.9 + 7 = 0.2 seconds. Times must not go backwards from call to call.
    const auto at = [&meter](double t) {
        meter.advance(t - meter.generator().time() + 7);
        return readBlock(meter);
    };
    const auto near = [](double a, double b, double rel) { return std::abs(a - b) <= rel * std::abs(b); };

    QHash<QString, float> v = at(0);
    QCOMPARE(meter.generator().loadPercent(), 0.0);
    QVERIFY2(std::abs(v.value("SP")) < 3000, qPrintable(QString::number(v.value("SP"))));
    // The frequency starts 0.25 % above 50 Hz without load and falls by 0.5 % for full load. That
    // gives 50.125 Hz at 0 %, 50 Hz at 50 % and 49.85 Hz at 110 %.
    QVERIFY(near(v.value("F1"), 50.125, 0.0005));

    v = at(9.9);
    QVERIFY(near(v.value("SU"), 230, 0.003));
    // Just after the step to 50 %: the current is there, the voltage dips.
    v = at(10.1);
    QCOMPARE(meter.generator().loadPercent(), 50.0);
    // At 230 V and a power factor of 0.85, 50 kW needs about 256 A over the three phases together.
    QVERIFY(near(v.value("I1") + v.value("I2") + v.value("I3"), 50000 / (230 * 0.85), 0.05));
    QVERIFY2(v.value("SU") < 0.96 * 230, qPrintable(QString::number(v.value("SU"))));
    QVERIFY2(v.value("F1") < 49.7, qPrintable(QString::number(v.value("F1"))));
    // Recovered two seconds later.
    v = at(12);
    QVERIFY(std::abs(meter.generator().voltageTransient()) < 0.001);
    QVERIFY(std::abs(meter.generator().frequencyTransient()) < 0.001);
    v = at(19.9);
    QVERIFY2(near(v.value("SP"), 50000, 0.01), qPrintable(QString::number(v.value("SP"))));
    QVERIFY(near(v.value("SU"), 230 * (1 - 0.002), 0.002));
    QVERIFY(near(v.value("F1"), 50.0, 0.0005));

    v = at(29.9);
    QVERIFY(near(v.value("SP"), 110000, 0.01));
    QVERIFY(v.value("SU") < 230 * (1 - 0.003));
    QVERIFY(near(v.value("F1"), 50 * (1 + 0.0025 - 0.0055), 0.0005));
    // Load taken off: voltage and frequency rise first.
    v = at(30.1);
    QVERIFY2(v.value("SU") > 1.05 * 230, qPrintable(QString::number(v.value("SU"))));
    QVERIFY(v.value("F1") > 50.5);

    // The last setting holds; the operator may step the bank again.
    v = at(100);
    QVERIFY(near(v.value("SP"), 25000, 0.01));
    meter.stepLoad(75);
    v = at(110);
    QVERIFY(near(v.value("SP"), 75000, 0.01));
}

// Supplies main() without a GUI application, so the tests need no display. The moc include after
// it is required because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSimMeter)
#include "tst_simmeter.moc"
