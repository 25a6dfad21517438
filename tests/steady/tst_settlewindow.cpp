// SPDX-License-Identifier: GPL-3.0-or-later
#include "steady/settlewindow.h"

#include <QtTest>

#include <limits>

// Lets the enum be stored as a column of test data and fetched again by type; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(SettleWindow::State)

namespace {

constexpr double Rated = 100000; // W

// A reading whose values agree with each other: uAvg is the mean of the three voltages, (230.4 +
// 229.7 + 230.2) / 3 = 230.1, and the currents follow from the power, about 85 A at 50000 W. A
// caller that changes one field afterwards leaves the others as they were.
LoadReading steady(double power)
{
    LoadReading r;
    r.ua = 230.4;
    r.ub = 229.7;
    r.uc = 230.2;
    r.uAvg = 230.1;
    r.ia = r.ib = r.ic = power / (3 * 230 * 0.85);
    r.pf = 0.85;
    r.power = power;
    r.frequency = 50.0;
    return r;
}

} // namespace

class TestSettleWindow : public QObject
{
    Q_OBJECT

private slots:
    void bands_data();
    void bands();
    void meanOfTheWindow();
};

// Seven readings half a second apart over a 3 s window, all at `power`;
// the one in the middle has `field` off by `share` (of rated for the
// power, of the value otherwise).
void TestSettleWindow::bands_data()
{
    QTest::addColumn<int>("nominal");
    // The load in percent of the row before, or -1 when there is none.
    QTest::addColumn<int>("previous");
    QTest::addColumn<double>("power");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("share");
    QTest::addColumn<SettleWindow::State>("state");
    QTest::addColumn<int>("stableMs");
    // The percentage of the other row whose load was recognised, or -1 for none.
    QTest::addColumn<int>("matched");

    using S = SettleWindow::State;
    QTest::newRow("at load") << 50 << 25 << 50000.0 << "" << 0.0 << S::Settled << 3000 << -1;
    // 47100 W is 47.1 % of rated, 2.9 points below the nominal 50. The next row is 3.1 points off,
    // so the two enclose the edge of the load band.
    QTest::newRow("2.9 % under") << 50 << 25 << 47100.0 << "" << 0.0 << S::Settled << 3000 << -1;
    QTest::newRow("3.1 % over") << 50 << 25 << 53100.0 << "" << 0.0 << S::Waiting << 0 << -1;
    QTest::newRow("no load") << 0 << 25 << 2900.0 << "" << 0.0 << S::Settled << 3000 << -1;
    QTest::newRow("no load, power back") << 0 << 25 << -2900.0 << "" << 0.0 << S::Settled << 3000 << -1;
    QTest::newRow("no load, 3.1 %") << 0 << 25 << 3100.0 << "" << 0.0 << S::Waiting << 0 << -1;
    // 77 % is far from the nominal 50 but within 2 points of 75, so the load is taken for that of
    // the 75 % row.
    QTest::newRow("another row's load") << 50 << 25 << 77000.0 << "" << 0.0 << S::WrongLoad << 0 << 75;
    QTest::newRow("no load for a loaded row") << 100 << 110 << 1000.0 << "" << 0.0 << S::WrongLoad << 0 << 0;
    // The same 77 % gives only Waiting here, because 75 is the previous row's load and the set may
    // still be running on it.
    QTest::newRow("the row before's load") << 50 << 75 << 77000.0 << "" << 0.0 << S::Waiting << 0 << -1;
    QTest::newRow("first row, 110 % for 100 %") << 100 << -1 << 110000.0 << "" << 0.0 << S::WrongLoad << 0 << 110;
    // A reading off by more than the spread starts the window after it.
    QTest::newRow("power 0.7 %") << 50 << 25 << 50000.0 << "power" << 0.007 << S::Settled << 3000 << -1;
    // The odd reading comes at 1500 ms and is 1300 W off. By the last reading at 3000 ms, only
    // 1500 ms count as stable.
    QTest::newRow("power 1.3 %") << 50 << 25 << 50000.0 << "power" << 0.013 << S::Settling << 1500 << -1;
    QTest::newRow("voltage 0.35 %") << 50 << 25 << 50000.0 << "ub" << 0.0035 << S::Settled << 3000 << -1;
    QTest::newRow("voltage 0.65 %") << 50 << 25 << 50000.0 << "ub" << 0.0065 << S::Settling << 1500 << -1;
    QTest::newRow("frequency 0.07 %") << 50 << 25 << 50000.0 << "frequency" << 0.0007 << S::Settled << 3000 << -1;
    QTest::newRow("frequency 0.13 %") << 50 << 25 << 50000.0 << "frequency" << 0.0013 << S::Settling << 1500 << -1;
    // A value the meter could not give breaks the window like a load off.
    QTest::newRow("frequency not a number")
        << 50 << 25 << 50000.0 << "frequency" << std::numeric_limits<double>::quiet_NaN() << S::Settling << 1000 << -1;
}

void TestSettleWindow::bands()
{
    QFETCH(int, nominal);
    QFETCH(int, previous);
    QFETCH(double, power);
    QFETCH(QString, field);
    QFETCH(double, share);
    QFETCH(SettleWindow::State, state);
    QFETCH(int, stableMs);
    QFETCH(int, matched);

    SettleWindow window;
    window.reset(nominal, previous, Rated);
    window.setLength(3000);
    SettleWindow::State last = SettleWindow::State::Waiting;
    for (int i = 0; i < 7; ++i) {
        LoadReading r = steady(power);
        // The fourth reading, at 1500 ms. An empty field name matches no branch, so those rows
        // stay constant throughout.
        if (i == 3) {
            if (field == QLatin1String("power"))
                r.power += share * Rated;
            else if (field == QLatin1String("ub"))
                r.ub *= 1 + share;
            else if (field == QLatin1String("frequency"))
                r.frequency *= 1 + share;
        }
        // Times run from 0 to 3000 ms, so the seventh reading spans exactly the window length, and
        // that must be enough to settle.
        last = window.add(500 * i, r);
        // Nothing is settled before the window is full.
        if (i < 6)
            QVERIFY(last != SettleWindow::State::Settled);
    }
    QCOMPARE(last, state);
    QCOMPARE(window.stableMs(), qint64(stableMs));
    QCOMPARE(window.matchedPercent(), matched);
    // This is the load of the latest reading, not the window's mean: in the 0.7 % power row the
    // mean would be 50.1 %, yet 50 is expected.
    QCOMPARE(window.loadPercent(), power / Rated * 100);
}

void TestSettleWindow::meanOfTheWindow()
{
    SettleWindow window;
    window.reset(25, 0, Rated);
    window.setLength(1000);
    // Off the load first: not part of the window.
    window.add(0, steady(40000));
    // The powers lie within 0.4 % of rated of each other, less than the 0.7 % that bands()
    // accepts, so no reading is dropped.
    const double powers[] = { 25100, 24900, 25300 };
    SettleWindow::State last = SettleWindow::State::Waiting;
    for (int i = 0; i < 3; ++i) {
        LoadReading r = steady(powers[i]);
        r.uc = 230 + i;
        r.pf = 0.8 + 0.01 * i;
        // Readings at 500, 1000 and 1500 ms span the 1000 ms length, so the third one settles the
        // window.
        last = window.add(500 * (i + 1), r);
    }
    QCOMPARE(last, SettleWindow::State::Settled);
    // Three, not four: the 40000 W reading would otherwise pull the mean power up.
    QCOMPARE(window.count(), 3);
    const LoadReading mean = window.mean();
    QCOMPARE(mean.power, (25100.0 + 24900 + 25300) / 3);
    QCOMPARE(mean.uc, 231.0);
    QCOMPARE(mean.pf, 0.81);
    QCOMPARE(mean.ua, 230.4);

    // A new step, and a gap, start from nothing.
    window.restart();
    QCOMPARE(window.count(), 0);
    // Settling rather than Waiting shows that restart() kept the nominal 25 % and dropped only the
    // readings; a single reading spans no time, so it cannot settle yet.
    QCOMPARE(window.add(2000, steady(25000)), SettleWindow::State::Settling);
    window.reset(50, 25, Rated);
    QCOMPARE(window.count(), 0);
}

QTEST_GUILESS_MAIN(TestSettleWindow)
#include "tst_settlewindow.moc"
