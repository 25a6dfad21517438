// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/livethrottle.h"

#include <QtTest>

#include <algorithm>

class TestLiveThrottle : public QObject
{
    Q_OBJECT

private slots:
    void keepsToTheRate_data();
    void keepsToTheRate();
};

void TestLiveThrottle::keepsToTheRate_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("readEveryMs");
    QTest::addColumn<int>("jitterMs"); // each reading up to this much late
    QTest::addColumn<int>("expected"); // admitted over 60 s

    // A page reading at the live rate: every reading goes, jitter or not.
    QTest::newRow("at the rate") << 500 << 500 << 0 << 120;
    QTest::newRow("at the rate, jittery") << 200 << 200 << 50 << 300;
    // Faster pages (a trend at 100 ms) are thinned to the live rate.
    QTest::newRow("trend beside a slower live page") << 500 << 100 << 0 << 120;
    QTest::newRow("trend, jittery") << 1000 << 100 << 30 << 60;
    // Slower readings all go.
    QTest::newRow("slower than the rate") << 200 << 700 << 50 << 86;
}

void TestLiveThrottle::keepsToTheRate()
{
    QFETCH(int, intervalMs);
    QFETCH(int, readEveryMs);
    QFETCH(int, jitterMs);
    QFETCH(int, expected);

    LiveThrottle throttle;
    QList<qint64> admitted;
    quint32 seed = 7;
    for (qint64 due = 0; due < 60000; due += readEveryMs) {
        seed = seed * 1103515245u + 12345u;
        const qint64 at = due + (jitterMs > 0 ? qint64((seed >> 8) % quint32(jitterMs + 1)) : 0);
        if (throttle.admit(at, intervalMs))
            admitted << at;
    }
    QVERIFY2(std::abs(admitted.size() - expected) <= 1, qPrintable(QString::number(admitted.size())));
    for (int i = 1; i < admitted.size(); ++i)
        QVERIFY2(admitted.at(i) - admitted.at(i - 1) >= intervalMs * 3 / 4,
                 qPrintable(QStringLiteral("%1 then %2").arg(admitted.at(i - 1)).arg(admitted.at(i))));
    // Never above the rate over any stretch of ten intervals.
    for (int i = 0; i < admitted.size(); ++i) {
        const auto end = std::upper_bound(admitted.begin() + i, admitted.end(), admitted.at(i) + 10 * intervalMs - 1);
        QVERIFY(end - (admitted.begin() + i) <= 11);
    }
}

QTEST_GUILESS_MAIN(TestLiveThrottle)
#include "tst_livethrottle.moc"
