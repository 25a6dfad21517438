// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/measurementitem.h"
#include "data/valueformat.h"
#include "link/kvcodec.h"
#include "mqtt/baypayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// A data block reply as the meter sends it: its values in block order.
QByteArray dataBlock(quint8 command, const QVector<float> &values)
{
    QByteArray data;
    for (float v : values)
        data += floatPayload(v);
    // Only the first byte is exchanged, one for one, so the length and the rest of the frame stay
    // as buildFrame() wrote them.
    return buildFrame(0x01, command, data).replace(0, 1, "\xAA");
}

QJsonObject parsed(const QByteArray &payload)
{
    // Text that does not parse gives a warning and an empty object, not a failure here. The
    // caller's comparison then fails, with the warning above it in the log to tell why.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), payload.constData());
    return doc.object();
}

// Anchored at both ends, with exactly three digits of milliseconds and a zone that may not be
// missing: "2025-05-20T02:03:04.056" alone does not match, with "Z" or "+08:00" after it it does.
const QRegularExpression isoWithZone(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));

} // namespace

class TestBayPayload : public QObject
{
    Q_OBJECT

private slots:
    void liveHasWhatThePageShows_data();
    void liveHasWhatThePageShows();
    void liveDigitsAreTheCards();
    void timesCarryMillisecondsAndZone();
    void liveTimesAreTheLocalTime_data();
    void liveTimesAreTheLocalTime();
    void stateActivityAndReport();
};

void TestBayPayload::liveHasWhatThePageShows_data()
{
    QTest::addColumn<int>("command");
    // The number of keys is written out and not worked out from isHiddenItem(), because the test's
    // loop skips whatever that function hides. An item hidden by mistake would show up only in
    // this count.
    QTest::addColumn<int>("keys");
    QTest::newRow("full block") << 0x9A << 66; // 69 less the hidden F2, F3, SF
    QTest::newRow("partial 2") << 0x99 << 50;
    QTest::newRow("partial 1") << 0x98 << 10;
}

// Every shown item by its catalogue key, the number written as the live
// page writes it (its decimals, not the float's binary expansion), and
// null where the page shows "--".
void TestBayPayload::liveHasWhatThePageShows()
{
    QFETCH(int, command);
    QFETCH(int, keys);
    const QList<MeasurementItem> items = itemListForCommand(quint8(command));
    QVector<float> values;
    const float samples[] = { 230.456f, 1234.56f, 2500000.0f, 0.0123f, 0.0001f, -1500.0f, 49.987f, 0.0f, 3.5f };
    // The nine samples repeat over the block, so item 9 has the value of item 0 again.
    for (int i = 0; i < items.size(); ++i)
        values << samples[i % 9];
    // JSON has no way to write NaN, so one item carries it into every row. This needs a block of
    // at least two items.
    values[1] = std::numeric_limits<float>::quiet_NaN();
    const QByteArray frame = dataBlock(quint8(command), values);

    const QByteArray payload = livePayload(QDateTime::currentMSecsSinceEpoch(), items, frame);
    const QJsonObject message = parsed(payload);
    const QJsonObject shown = message.value(QStringLiteral("values")).toObject();
    QCOMPARE(shown.size(), keys);
    for (int i = 0; i < items.size(); ++i) {
        const QString key = items.at(i).key;
        if (isHiddenItem(key)) {
            QVERIFY2(!shown.contains(key), qPrintable(key));
            continue;
        }
        // The expected digits come from formatValue(), so a change of the card's decimals needs no
        // change here. The search below includes what follows the number, a comma or the two
        // closing braces, or else 12.3 would be found in 12.34. The second form also means that
        // the values are the last member of the message.
        const QString text = formatValue(key, values.at(i));
        if (text == QLatin1String("--")) {
            QVERIFY2(shown.value(key).isNull(), qPrintable(key));
            continue;
        }
        // The very digits of the card.
        QVERIFY2(payload.contains(QStringLiteral("\"%1\":%2,").arg(key, text).toLatin1())
                     || payload.endsWith(QStringLiteral("\"%1\":%2}}").arg(key, text).toLatin1()),
                 qPrintable(QStringLiteral("%1 %2 in %3").arg(key, text, QString::fromLatin1(payload))));
        // Compared with the number in the text, not with the float sent, which may have more
        // decimals than are shown.
        QCOMPARE(shown.value(key).toDouble(), text.toDouble());
    }
    // The time is the moment of the call, so only its form can be checked.
    QVERIFY(isoWithZone.match(message.value(QStringLiteral("time")).toString()).hasMatch());
}

// Whatever the meter sends, the live message has the digits the card
// shows: every notation, ties rounded as the page rounds them, signs,
// negative zero, the tiny and the huge.
void TestBayPayload::liveDigitsAreTheCards()
{
    const QList<MeasurementItem> items = fullItemList();
    // A fixed seed gives the same sequence on each run, so a failing value can be met again. The
    // unsigned arithmetic wraps modulo 2^32 by definition.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int trial = 0; trial < 1500; ++trial) {
        QVector<float> values;
        for (int i = 0; i < items.size(); ++i) {
            const quint32 r = next();
            float v;
            switch (r % 4) {
            case 0: // binary fractions: ties at the page's decimals
                // The remainder is made an int before 100000 is taken off, since an unsigned
                // difference would wrap instead of going negative. The numerator runs from -100000
                // to 100000 and fits a float exactly, and dividing by a power of two keeps it
                // exact: 1 / 8 is 0.125, truly half way between 0.12 and 0.13.
                v = float(int(next() % 200001) - 100000) / float(1 << (next() % 12));
                break;
            case 1: // any magnitude
                // A fraction from 0 to just under 1, scaled by a power of two from 2^-30 to 2^29.
                v = float(std::ldexp(double(next() % 1000000) / 1e6, int(next() % 60) - 30));
                break;
            case 2:
                v = float(next() % 2 ? -0.0 : 0.0);
                break;
            default: // the bits themselves: any float at all
            {
                const quint32 bits = next();
                std::memcpy(&v, &bits, sizeof v);
            }
            }
            // Bit 8 is not one of the two low bits that chose the case, so the sign does not hang
            // on the kind of value. It turns a zero's sign round as well.
            if (r & 0x100)
                v = -v;
            values << v;
        }
        const QByteArray payload = livePayload(0, items, dataBlock(0x9A, values));
        const QJsonObject shown = parsed(payload).value(QStringLiteral("values")).toObject();
        QCOMPARE(shown.size(), 66);
        for (int i = 0; i < items.size(); ++i) {
            const QString &key = items.at(i).key;
            if (isHiddenItem(key))
                continue;
            const QString text = formatValue(key, values.at(i));
            // The quotes and the colon keep a key from matching inside a longer one, and the comma
            // or brace tried after it does the same for the digits.
            const QByteArray expected = '"' + key.toLatin1() + "\":"
                + (text == QLatin1String("--") ? QByteArray("null") : text.toLatin1());
            if (!payload.contains(expected + ',') && !payload.contains(expected + '}'))
                QFAIL(qPrintable(QStringLiteral("%1 = %2 (%3) not in %4")
                                     .arg(key, text)
                                     .arg(double(values.at(i)), 0, 'g', 17)
                                     .arg(QString::fromLatin1(payload))));
        }
    }
}

void TestBayPayload::liveTimesAreTheLocalTime_data()
{
    // The names go into TZ as they are. Kolkata, at +05:30, needs minutes in the offset, and New
    // York needs a minus sign.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("China") << QByteArray("Asia/Shanghai");
    QTest::newRow("half hours") << QByteArray("Asia/Kolkata");
    QTest::newRow("summer time") << QByteArray("Europe/Berlin");
    QTest::newRow("west") << QByteArray("America/New_York");
}

// The live message's own fast clock text is the same as Qt's, across the
// day, the year and the changes to and from summer time.
void TestBayPayload::liveTimesAreTheLocalTime()
{
    QFETCH(QByteArray, zone);
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library takes up the changed TZ here, before the first local time is asked for.
    tzset();
    qint64 at = QDateTime(QDate(2024, 3, 9), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    // Through two summer time changes, in steps that land on all kinds of
    // minutes, and once back and forth within a minute.
    for (int i = 0; i < 20000; ++i) {
        // A step is 60817 to 60895 ms, a little over a minute, so the seconds and milliseconds
        // move on too and do not stay at one value.
        at += 997 * 61 + (i % 7) * 13;
        if (i % 1000 == 500)
            at -= 59000;
        const QString expected = isoTime(QDateTime::fromMSecsSinceEpoch(at));
        const QByteArray shown = isoLocalTime(at);
        if (shown != expected.toLatin1())
            QFAIL(qPrintable(QStringLiteral("%1 for %2 (%3)").arg(QString::fromLatin1(shown), expected).arg(at)));
    }
    // A null array means that TZ was not set at all, which is not the same as set but empty, so it
    // is removed again and not written back as an empty string.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

void TestBayPayload::timesCarryMillisecondsAndZone()
{
    // 56 ms must come out as .056; without the leading zeros it would read as 560 ms.
    const QDateTime utc(QDate(2025, 5, 20), QTime(2, 3, 4, 56), Qt::UTC);
    QCOMPARE(isoTime(utc), QStringLiteral("2025-05-20T02:03:04.056Z"));
    const QDateTime east = utc.toOffsetFromUtc(8 * 3600);
    QCOMPARE(isoTime(east), QStringLiteral("2025-05-20T10:03:04.056+08:00"));
    // A local time carries its zone as an offset, the same instant.
    const QString local = isoTime(utc.toLocalTime());
    // The text depends on the zone of the machine, so its form is checked, and then that it reads
    // back as the same instant.
    QVERIFY2(isoWithZone.match(local).hasMatch(), qPrintable(local));
    QCOMPARE(QDateTime::fromString(local, Qt::ISODateWithMs).toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
}

void TestBayPayload::stateActivityAndReport()
{
    // A fixed offset, not local time, keeps the expected texts the same on every machine.
    const QDateTime at(QDate(2025, 5, 20), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600);
    BayState state;
    state.link = QStringLiteral("reconnecting");
    state.port = QStringLiteral("ttyUSB0");
    state.program = QStringLiteral("kv7300 0.1");
    state.since = at;
    // Whole objects are compared, so a member too many fails as well as one missing or wrong.
    QCOMPARE(parsed(statePayload(state)),
             QJsonObject({ { "online", true },
                           { "link", "reconnecting" },
                           { "port", "ttyUSB0" },
                           { "program", "kv7300 0.1" },
                           { "since", "2025-05-20T08:00:00.000+08:00" } }));
    // A cleared port has to be sent as null, not as an empty string.
    state.port.clear();
    QVERIFY(parsed(statePayload(state)).value(QStringLiteral("port")).isNull());
    QCOMPARE(willPayload(), QByteArray(R"({"online":false})"));

    // An activity as constructed is the idle one, its progress null and not 0. An empty model and
    // serial turn into null inside "set", which is itself still there.
    BayActivity::Activity a;
    QCOMPARE(parsed(activityPayload(a, QString(), QString())),
             QJsonObject({ { "kind", "idle" },
                           { "text", "" },
                           { "progress", QJsonValue::Null },
                           { "set", QJsonObject{ { "model", QJsonValue::Null }, { "serial", QJsonValue::Null } } } }));
    a.kind = QStringLiteral("guided");
    a.text = QStringLiteral("50% 负载: 稳定 6 / 10 s");
    // 4.6 / 11 is 0.41818…, expected below as 0.418, so the message carries three decimals.
    a.progress = 4.6 / 11;
    const QJsonObject guided = parsed(activityPayload(a, QStringLiteral("GF-200"), QStringLiteral("SN-7")));
    QCOMPARE(guided.value(QStringLiteral("text")).toString(), a.text);
    QCOMPARE(guided.value(QStringLiteral("progress")).toDouble(), 0.418);
    QCOMPARE(guided.value(QStringLiteral("set")).toObject(),
             QJsonObject({ { "model", "GF-200" }, { "serial", "SN-7" } }));

    // The serial and the archive number are left unset on purpose: both keys must still appear,
    // with null.
    BayReport r;
    r.time = at;
    r.model = QStringLiteral("GF-200");
    r.performanceClass = QStringLiteral("G2");
    r.conclusion = QStringLiteral("fail");
    r.verdict = QStringLiteral("按 G2 判定: 9 项合格, 1 项不合格, 2 项未测");
    QCOMPARE(parsed(reportPayload(r)),
             QJsonObject({ { "time", "2025-05-20T08:00:00.000+08:00" },
                           { "model", "GF-200" },
                           { "serial", QJsonValue::Null },
                           { "class", "G2" },
                           { "conclusion", "fail" },
                           { "verdict", r.verdict },
                           { "archive", QJsonValue::Null } }));
    r.archiveId = 42;
    QCOMPARE(parsed(reportPayload(r)).value(QStringLiteral("archive")).toInt(), 42);
}

QTEST_GUILESS_MAIN(TestBayPayload)
#include "tst_baypayload.moc"
