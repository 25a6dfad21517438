// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/trendstore.h"

#include <QtTest>

#include <cmath>

class TestTrendStore : public QObject
{
    Q_OBJECT

private slots:
    void channelsKeepTheirSamples();
    void aChannelListedTwiceStartsEmptyTheSecondTime();
    void growsInBlocksWithoutLosingAnything();
    void breaksShowAsGapsInTheWindow_data();
    void breaksShowAsGapsInTheWindow();
    void timeText_data();
    void timeText();
};

void TestTrendStore::channelsKeepTheirSamples()
{
    TrendStore store;
    store.setChannels({"U1", "I1"});
    const float first[] = {230.5f, 10.25f};
    store.append(1000, first);
    store.append(2000, first);

    // I1 stays, P1 is new, U1 goes; U1 back again starts empty.
    store.setChannels({"I1", "P1"});
    const float second[] = {11.0f, 2500.0f};
    store.append(3000, second);
    QCOMPARE(store.channels(), QStringList({"I1", "P1"}));
    QCOMPARE(store.tickCount(), qint64(3));
    QCOMPARE(store.sampleCount(0), qint64(3));
    QCOMPARE(store.sampleCount(1), qint64(1));
    QCOMPARE(store.newest(0, 0), QVector<double>({10.25, 10.25, 11.0}));
    QCOMPARE(store.newest(1, 0), QVector<double>({2500.0}));
    store.setChannels({"U1", "I1", "P1"});
    QCOMPARE(store.sampleCount(0), qint64(0));
    QCOMPARE(store.sampleCount(1), qint64(3));
    QCOMPARE(store.timeOfDay(2), 3000);

    store.clear();
    QCOMPARE(store.tickCount(), qint64(0));
    QCOMPARE(store.channels().size(), 3);
    QCOMPARE(store.sampleCount(1), qint64(0));
    QCOMPARE(store.memoryBytes(), qint64(0));
}

void TestTrendStore::aChannelListedTwiceStartsEmptyTheSecondTime()
{
    // A damaged journal header can list a key twice; the samples go to the
    // first, the second starts empty, and both take new samples. The same
    // list again keeps both.
    TrendStore store;
    store.setChannels({"U1"});
    const float v[] = {230.0f, 231.0f};
    store.append(0, v);
    store.setChannels({"U1", "U1"});
    QCOMPARE(store.sampleCount(0), qint64(1));
    QCOMPARE(store.sampleCount(1), qint64(0));
    store.append(100, v);
    QCOMPARE(store.newest(0, 0), QVector<double>({230.0, 230.0}));
    QCOMPARE(store.newest(1, 0), QVector<double>({231.0}));
    store.setChannels({"U1", "U1"});
    store.append(200, v);
    QCOMPARE(store.newest(0, 0), QVector<double>({230.0, 230.0, 230.0}));
    QCOMPARE(store.newest(1, 0), QVector<double>({231.0, 231.0}));
    // A few ticks take the small first block of each column, not a whole one.
    QCOMPARE(store.memoryBytes(), qint64(3 * 16 * 4));
    store.setChannels({"U1"});
    QCOMPARE(store.newest(0, 0), QVector<double>({230.0, 230.0, 230.0}));
}

void TestTrendStore::growsInBlocksWithoutLosingAnything()
{
    TrendStore store;
    store.setChannels({"a", "b"});
    const int ticks = 40000; // across two block boundaries
    for (int i = 0; i < ticks; ++i) {
        const float v[] = {float(i), float(-i) * 0.5f};
        store.append(i, v);
    }
    for (qint64 i : {0, 16383, 16384, 32767, 32768, 39999}) {
        QCOMPARE(store.sample(0, i), float(i));
        QCOMPARE(store.sample(1, i), float(-i) * 0.5f);
        QCOMPARE(store.timeOfDay(i), int(i));
    }
    const QVector<double> window = store.newest(0, 300);
    QCOMPARE(window.size(), 300);
    QCOMPARE(window.first(), double(ticks - 300));
    QCOMPARE(window.last(), double(ticks - 1));
    QCOMPARE(store.newest(1, 50000).size(), ticks);
    // Three blocks of 16384 for each column and the time stamps.
    QCOMPARE(store.memoryBytes(), qint64(3 * 3 * 16384 * 4));
}

// Ticks 1 ... 6 with a break before ticks 3 and 5 ("12|34|56"); a second
// channel ticked from tick 4 on. "n" is a NaN: the chart's gap.
void TestTrendStore::breaksShowAsGapsInTheWindow_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("points");
    QTest::newRow("all") << 0 << 0 << "1 2 n 3 4 n 5 6";
    // A gap takes a point's room; one that would stand first separates
    // nothing and goes.
    QTest::newRow("the window holds the gaps") << 0 << 5 << "3 4 n 5 6";
    QTest::newRow("one gap in the window") << 0 << 4 << "4 n 5 6";
    QTest::newRow("a gap at the window's edge") << 0 << 3 << "5 6";
    QTest::newRow("past the newest break") << 0 << 2 << "5 6";
    QTest::newRow("window wider than the run") << 0 << 100 << "1 2 n 3 4 n 5 6";
    QTest::newRow("channel ticked late") << 1 << 0 << "4 n 5 6";
}

void TestTrendStore::breaksShowAsGapsInTheWindow()
{
    QFETCH(int, channel);
    QFETCH(int, window);
    QFETCH(QString, points);
    TrendStore store;
    store.setChannels({ QStringLiteral("U1") });
    store.markBreak(); // before the first tick: nothing to separate
    for (int tick = 1; tick <= 6; ++tick) {
        if (tick == 4)
            store.setChannels({ QStringLiteral("U1"), QStringLiteral("I1") });
        if (tick == 3 || tick == 5) {
            store.markBreak();
            store.markBreak(); // twice in a row: one gap
        }
        const float v[] = { float(tick), float(tick) };
        store.append(tick * 1000, v);
    }
    store.markBreak(); // for a tick still to come: not drawn yet
    QStringList shown;
    for (double v : store.newest(channel, window))
        shown << (std::isnan(v) ? QStringLiteral("n") : QString::number(v));
    QCOMPARE(shown.join(QLatin1Char(' ')), points);
    QCOMPARE(store.tickCount(), 6);
}

void TestTrendStore::timeText_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << 0 << "00:00:00.000";
    QTest::newRow("afternoon") << 45296789 << "12:34:56.789";
    QTest::newRow("last of the day") << 86399999 << "23:59:59.999";
    QTest::newRow("leading zeros") << 3723004 << "01:02:03.004";
}

void TestTrendStore::timeText()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(TrendStore::timeText(ms), text);
    QCOMPARE(TrendStore::timeText(ms), QTime::fromMSecsSinceStartOfDay(ms).toString("HH:mm:ss.zzz"));
}

QTEST_GUILESS_MAIN(TestTrendStore)
#include "tst_trendstore.moc"
