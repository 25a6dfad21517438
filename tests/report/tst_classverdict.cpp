// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/uitext.h"
#include "data/classlimits.h"
#include "data/classverdict.h"
#include "report/htmlsink.h"
#include "report/reportdata.h"
#include "report/reportverdict.h"
#include "report/verdictdocument.h"
#include "report/verdictpanel.h"
#include "scriptedprompt.h"
#include "xlsxreadback.h"

#include <QLabel>
#include <QTableWidget>

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Tests how a generating set's measured figures are judged against performance classes G1 to G4,
// and how the result is worded, exported and shown. Test functions fill a VerdictInput, or a
// ReportData for reportVerdict, get a ClassVerdict back, then check its lines, the summary texts
// built from it, the workbook, the HTML or the panel. Expected figures and texts are typed here by
// hand, so a change to a limit, a wording or the order of the quantities shows up as a failure.
// The interface language is shared state, and cleanup() puts it back to Chinese. The metatype
// declarations let these types be columns of the test tables.
Q_DECLARE_METATYPE(LimitQuantity)
Q_DECLARE_METATYPE(PerformanceClass)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(StepQuantities)

namespace {

// The value of one quantity put where the report holds it; the setting
// range gets it in both directions.
void setQuantity(VerdictInput &in, LimitQuantity q, double v)
{
    // Only the two step directions share a StepQuantities layout, so dips and increase recoveries
    // go to loadIncrease, rises and decrease recoveries to loadDecrease. Setting one quantity
    // leaves the others as they were, which is what lets a test change a single figure of
    // goodSet().
    switch (q) {
    case LimitQuantity::FrequencyDroop: in.frequencyDroop = v; break;
    case LimitQuantity::FrequencyBand: in.frequencyBand = v; break;
    case LimitQuantity::VoltageDeviation: in.voltageDeviation = v; break;
    case LimitQuantity::FrequencyDipOnIncrease: in.loadIncrease.frequencyDeviation = v; break;
    case LimitQuantity::FrequencyRiseOnDecrease: in.loadDecrease.frequencyDeviation = v; break;
    case LimitQuantity::FrequencyRecoveryIncrease: in.loadIncrease.frequencyRecovery = v; break;
    case LimitQuantity::FrequencyRecoveryDecrease: in.loadDecrease.frequencyRecovery = v; break;
    case LimitQuantity::VoltageDipOnIncrease: in.loadIncrease.voltageDeviation = v; break;
    case LimitQuantity::VoltageRiseOnDecrease: in.loadDecrease.voltageDeviation = v; break;
    case LimitQuantity::VoltageRecoveryIncrease: in.loadIncrease.voltageRecovery = v; break;
    case LimitQuantity::VoltageRecoveryDecrease: in.loadDecrease.voltageRecovery = v; break;
    case LimitQuantity::VoltageSettingRange: in.voltageRise = v; in.voltageFall = v; break;
    case LimitQuantity::FrequencySettingDown: in.frequencyFall = v; break;
    case LimitQuantity::FrequencySettingUp: in.frequencyRise = v; break;
    }
}

// A set that meets G3 in every quantity, with the figures a good set shows.
VerdictInput goodSet()
{
    // Tests take this set and spoil one or two figures, then expect the remaining lines to stay at
    // G3. A new value here must therefore keep within the strictest column of the limits: βfk 0.21
    // against 0.5, for instance, or δfst 2.1 against 3.
    VerdictInput in;
    in.voltageDeviation = 0.42;
    in.frequencyBand = 0.21;
    in.frequencyDroop = 2.1;
    in.voltageRise = 6.5;
    in.voltageFall = 7.25;
    in.frequencyRise = 3.0;
    in.frequencyFall = 5.0; // at least 2.5 + 2.1
    // The order is voltage deviation, voltage recovery, frequency deviation, frequency recovery.
    // Deviations on a load increase are negative and have a lower bound: -12.5 is above G3's -15,
    // and -4.2 above -7.
    in.loadIncrease = { -12.5, 1.8, -4.2, 2.4 };
    in.loadDecrease = { 11.0, 1.2, 3.2, 1.9 };
    return in;
}

// A default-constructed input holds no value for any quantity. notMeasured() checks that it is
// judged exactly like one filled with NaN.
VerdictInput nothingMeasured()
{
    return VerdictInput();
}

// Tells by code ranges: radicals, kana and CJK punctuation, the two main ideograph blocks, and the
// full-width forms, so a leftover full-width comma or bracket counts too. Signs the English texts
// may keep, such as δ (U+03B4), the dash (U+2014) and ≥ (U+2265), lie below 0x2E80 and do not
// count.
bool isChinese(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x2E80 && u <= 0x312F) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)
        || (u >= 0xFF00 && u <= 0xFFEF);
}

// An empty text has no match and gives false, so empty cells and notes never count as
// untranslated.
bool hasChinese(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isChinese);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table, and the slot of the same name without the ending then runs once for each row, reading
// the columns with QFETCH by name and type. A column's name and type must therefore agree in both
// functions.
class TestClassVerdict : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // left the function early. Without it a failure in englishTexts() would leave the English
    // texts on for the tests that follow, which compare with Chinese ones.
    void cleanup() { setEnglishUi(false); }

    void limitsAtTheBoundary_data();
    void limitsAtTheBoundary();
    void judgedAsPrinted_data();
    void judgedAsPrinted();
    void settingRangeNeedsBothDirections_data();
    void settingRangeNeedsBothDirections();
    void frequencySettingRange_data();
    void frequencySettingRange();
    void setLevelNeedsNoLoadAndFullLoad_data();
    void setLevelNeedsNoLoadAndFullLoad();
    void notMeasured_data();
    void notMeasured();
    void g4IsByAgreement();
    void bestClass_data();
    void bestClass();
    void overallLine();
    void stepVerdict_data();
    void stepVerdict();
    void editions();
    void workbookReadBack_data();
    void workbookReadBack();
    void englishTexts();
    void panelShowsVerdict();
    void panelExport();
};

// Every quantity at, just inside and just outside each class's figure,
// one step of its printed decimals away: the figures typed from the
// standard's table again here, not taken from the program's table.
void TestClassVerdict::limitsAtTheBoundary_data()
{
    QTest::addColumn<LimitQuantity>("quantity");
    QTest::addColumn<PerformanceClass>("cls");
    QTest::addColumn<double>("value");
    QTest::addColumn<Verdict>("expected");
    QTest::addColumn<QString>("limitText");

    // One entry per quantity, with the bounds for G1, G2 and G3 in that order. atLeast marks a
    // lower bound, and decimals is how many places the report prints. The downward frequency
    // setting has no entry because its bound depends on the droop: given alone it could not be
    // judged. frequencySettingRange() covers it.
    const struct {
        LimitQuantity q;
        const char *tag;
        bool atLeast;
        int decimals;
        double g[3];
    } table[] = {
        { LimitQuantity::FrequencyDroop, "δfst", false, 2, { 8, 5, 3 } },
        { LimitQuantity::FrequencyBand, "βfk", false, 3, { 2.5, 1.5, 0.5 } },
        { LimitQuantity::VoltageDeviation, "δUst", false, 2, { 5, 2.5, 1 } },
        { LimitQuantity::FrequencyDipOnIncrease, "δf 突加", true, 2, { -15, -10, -7 } },
        { LimitQuantity::FrequencyRiseOnDecrease, "δf 突卸", false, 2, { 18, 12, 10 } },
        { LimitQuantity::FrequencyRecoveryIncrease, "tf 突加", false, 3, { 10, 5, 3 } },
        { LimitQuantity::FrequencyRecoveryDecrease, "tf 突卸", false, 3, { 10, 5, 3 } },
        { LimitQuantity::VoltageDipOnIncrease, "δu 突加", true, 2, { -25, -20, -15 } },
        { LimitQuantity::VoltageRiseOnDecrease, "δu 突卸", false, 2, { 35, 25, 20 } },
        { LimitQuantity::VoltageRecoveryIncrease, "tu 突加", false, 3, { 10, 6, 4 } },
        { LimitQuantity::VoltageRecoveryDecrease, "tu 突卸", false, 3, { 10, 6, 4 } },
        { LimitQuantity::VoltageSettingRange, "整定范围", true, 2, { 5, 5, 5 } },
        { LimitQuantity::FrequencySettingUp, "频率整定 上升", true, 2, { 2.5, 2.5, 2.5 } },
    };
    for (const auto &t : table) {
        // Signed so that adding it moves a value towards passing. δfst for G1 has an upper bound
        // of 8 and a step of -0.01, so 7.99 is inside and 8.01 outside; the dip for G1 has a lower
        // bound of -15 and a step of +0.01, so -14.99 is inside and -15.01 outside.
        const double step = std::pow(10.0, -t.decimals) * (t.atLeast ? 1 : -1); // towards passing
        for (int c = 0; c < 3; ++c) {
            // arg() writes a double without trailing zeros, which gives "≤ 8" and "≤ 2.5", the
            // form the limit column is expected to use.
            const QString limit = QStringLiteral("%1 %2").arg(t.atLeast ? "≥" : "≤").arg(t.g[c]);
            // The cast needs G1 to G3 to have the values 1 to 3, in step with the columns of g.
            const PerformanceClass cls = PerformanceClass(c + 1);
            const QByteArray tag = QByteArray(t.tag) + " G" + QByteArray::number(c + 1);
            QTest::newRow(tag + " at") << t.q << cls << t.g[c] << Verdict::Pass << limit;
            QTest::newRow(tag + " inside") << t.q << cls << t.g[c] + step << Verdict::Pass << limit;
            QTest::newRow(tag + " outside") << t.q << cls << t.g[c] - step << Verdict::Fail << limit;
        }
    }
}

void TestClassVerdict::limitsAtTheBoundary()
{
    QFETCH(LimitQuantity, quantity);
    QFETCH(PerformanceClass, cls);
    QFETCH(double, value);
    QFETCH(Verdict, expected);
    QFETCH(QString, limitText);

    VerdictInput in;
    setQuantity(in, quantity, value);
    const ClassVerdict v = judgeClass(in, cls, standardEditions().first());
    // A verdict has a line for each quantity, measured or not; the rows of the panel and the
    // workbook rely on that.
    QCOMPARE(v.lines.size(), LimitQuantityCount);
    const VerdictLine &l = v.line(quantity);
    QCOMPARE(l.quantity, quantity);
    QCOMPARE(l.verdict, expected);
    QCOMPARE(l.limit, limitText);
    // Just the one quantity set may be judged, with the others left not measured. This holds for
    // the droop as well: it feeds the bound of the downward setting range, but that line still
    // lacks its own value.
    QCOMPARE(v.count(Verdict::Pass) + v.count(Verdict::Fail), 1);
    QCOMPARE(v.count(Verdict::NotMeasured), LimitQuantityCount - 1);
}

// The verdict follows the figure the report prints, not digits it hides.
void TestClassVerdict::judgedAsPrinted_data()
{
    QTest::addColumn<LimitQuantity>("quantity");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<Verdict>("expected");

    // The rows are judged for G2, whose dip limit is -10. Rounded to two places, -10.004 becomes
    // -10.00 and passes, while -10.006 becomes -10.01 and fails, though both raw values lie below
    // the limit.
    QTest::newRow("dip -10.004 reads -10.00") << LimitQuantity::FrequencyDipOnIncrease << -10.004
                                             << QStringLiteral("-10.00") << Verdict::Pass;
    QTest::newRow("dip -10.006 reads -10.01") << LimitQuantity::FrequencyDipOnIncrease << -10.006
                                             << QStringLiteral("-10.01") << Verdict::Fail;
    QTest::newRow("dip -10.01") << LimitQuantity::FrequencyDipOnIncrease << -10.01 << QStringLiteral("-10.01")
                                << Verdict::Fail;
    QTest::newRow("βfk 1.5004 reads 1.500") << LimitQuantity::FrequencyBand << 1.5004 << QStringLiteral("1.500")
                                           << Verdict::Pass;
    QTest::newRow("βfk 1.5006 reads 1.501") << LimitQuantity::FrequencyBand << 1.5006 << QStringLiteral("1.501")
                                           << Verdict::Fail;
    QTest::newRow("tu 6.0004 reads 6.000") << LimitQuantity::VoltageRecoveryIncrease << 6.0004
                                          << QStringLiteral("6.000") << Verdict::Pass;
    QTest::newRow("δUst 2.504 reads 2.50") << LimitQuantity::VoltageDeviation << 2.504 << QStringLiteral("2.50")
                                          << Verdict::Pass;
    // Here rounding helps a lower bound: 4.996 is under 5 but is printed, and so judged, as 5.00.
    QTest::newRow("range 4.996 reads 5.00") << LimitQuantity::VoltageSettingRange << 4.996
                                           << QStringLiteral("5.00 / 5.00") << Verdict::Pass;
    // A rise has an upper bound only, so a value on the other side of zero passes however large
    // its size.
    QTest::newRow("δu 突卸 negative") << LimitQuantity::VoltageRiseOnDecrease << -3.0 << QStringLiteral("-3.00")
                                   << Verdict::Pass;
    // No load at 49.987 Hz against 50 Hz: a droop below zero is inside
    // every class, not a value missing.
    QTest::newRow("δfst negative -0.026 reads -0.03") << LimitQuantity::FrequencyDroop << -0.026
                                                     << QStringLiteral("-0.03") << Verdict::Pass;
    // The rounded value must lose its sign as well: "-0.00" would not match.
    QTest::newRow("δfst -0.004 reads 0.00") << LimitQuantity::FrequencyDroop << -0.004 << QStringLiteral("0.00")
                                           << Verdict::Pass;
}

void TestClassVerdict::judgedAsPrinted()
{
    QFETCH(LimitQuantity, quantity);
    QFETCH(double, value);
    QFETCH(QString, printed);
    QFETCH(Verdict, expected);

    VerdictInput in;
    setQuantity(in, quantity, value);
    // Copied into a value, not bound to a reference, because the ClassVerdict the line comes from
    // is a temporary that ends with this statement.
    const VerdictLine l = judgeClass(in, PerformanceClass::G2, standardEditions().first()).line(quantity);
    QCOMPARE(l.measured, printed);
    QCOMPARE(l.verdict, expected);
}

void TestClassVerdict::settingRangeNeedsBothDirections_data()
{
    QTest::addColumn<double>("rise");
    QTest::addColumn<double>("fall");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<Verdict>("expected");
    QTest::addColumn<int>("best");

    // The bound is 5 % for G1, G2 and G3 alike, so the best class can only be 3 (met by all), 0
    // (not even G1) or -1 (not judged). The smaller direction decides: 6.50 / 4.99 fails because
    // of 4.99.
    QTest::newRow("both wide") << 6.5 << 7.25 << QStringLiteral("6.50 / 7.25") << Verdict::Pass << 3;
    QTest::newRow("fall short") << 6.5 << 4.99 << QStringLiteral("6.50 / 4.99") << Verdict::Fail << 0;
    QTest::newRow("rise short") << 4.0 << 6.0 << QStringLiteral("4.00 / 6.00") << Verdict::Fail << 0;
    // With one direction missing the line is not measured and prints a dash; the 6.5 that is known
    // is not shown on its own.
    QTest::newRow("fall missing") << 6.5 << qQNaN() << QStringLiteral("—") << Verdict::NotMeasured << -1;
}

void TestClassVerdict::settingRangeNeedsBothDirections()
{
    QFETCH(double, rise);
    QFETCH(double, fall);
    QFETCH(QString, printed);
    QFETCH(Verdict, expected);
    QFETCH(int, best);

    VerdictInput in;
    in.voltageRise = rise;
    in.voltageFall = fall;
    const VerdictLine l =
        judgeClass(in, PerformanceClass::G3, standardEditions().first()).line(LimitQuantity::VoltageSettingRange);
    QCOMPARE(l.measured, printed);
    QCOMPARE(l.verdict, expected);
    QCOMPARE(l.bestClass, best);
}

// Downward at least 2.5 % beyond the droop, upward at least 2.5 %, for
// G1 to G3 alike; the downward bound waits for δfst.
void TestClassVerdict::frequencySettingRange_data()
{
    QTest::addColumn<double>("droop"); // NaN: not measured
    QTest::addColumn<double>("fall");
    QTest::addColumn<double>("rise");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<Verdict>("down");
    QTest::addColumn<QString>("downLimit");
    QTest::addColumn<QString>("downNote");
    QTest::addColumn<Verdict>("up");
    QTest::addColumn<QString>("upLimit");

    const QString none;
    // The downward bound is 2.5 plus the droop, here 2.5 + 2.1 = 4.6, and a fall of exactly 4.6
    // passes. The limit text shows the sum and, in brackets, where it comes from.
    QTest::newRow("both wide") << 2.1 << 4.6 << 2.5 << "G2" << Verdict::Pass << "≥ 4.6 (2.5 + δfst)" << none
                               << Verdict::Pass << "≥ 2.5";
    QTest::newRow("downward short of the droop")
        << 2.1 << 4.59 << 3.0 << "G3" << Verdict::Fail << "≥ 4.6 (2.5 + δfst)" << none << Verdict::Pass << "≥ 2.5";
    // The bound is built from the droop as printed: 2.104 counts as 2.10, so it stays 4.6. With
    // the raw droop it would be 4.604, and the fall of 4.6 would fail.
    QTest::newRow("droop rounds as printed")
        << 2.104 << 4.6 << 3.0 << "G1" << Verdict::Pass << "≥ 4.6 (2.5 + δfst)" << none << Verdict::Pass << "≥ 2.5";
    // 2.5 - 0.03 gives 2.47, which the fall just meets. The upward bound does not move with the
    // droop, so a rise of 2.49 fails against 2.5.
    QTest::newRow("a negative droop lowers the bound")
        << -0.03 << 2.47 << 2.49 << "G2" << Verdict::Pass << "≥ 2.47 (2.5 + δfst)" << none << Verdict::Fail << "≥ 2.5";
    // Without a droop there is no number to compare with, so the limit stays a formula, the wide
    // fall of 6.0 is not judged and the note names what is lacking. The upward direction is judged
    // all the same.
    QTest::newRow("droop not measured") << qQNaN() << 6.0 << 3.0 << "G2" << Verdict::NotMeasured << "≥ 2.5 + δfst"
                                        << "δfst 未测" << Verdict::Pass << "≥ 2.5";
    // The opposite case: the droop is known, so the limit can be given as a number even though
    // there is no range to hold against it. No note is expected, since the line's own value is
    // what is missing.
    QTest::newRow("range not measured") << 2.1 << qQNaN() << qQNaN() << "G2" << Verdict::NotMeasured
                                        << "≥ 4.6 (2.5 + δfst)" << none << Verdict::NotMeasured << "≥ 2.5";
    QTest::newRow("G4") << 2.1 << 4.6 << 2.5 << "G4" << Verdict::ByAgreement << "按协议" << none
                        << Verdict::ByAgreement << "按协议";
}

void TestClassVerdict::frequencySettingRange()
{
    QFETCH(double, droop);
    QFETCH(double, fall);
    QFETCH(double, rise);
    QFETCH(QString, cls);
    QFETCH(Verdict, down);
    QFETCH(QString, downLimit);
    QFETCH(QString, downNote);
    QFETCH(Verdict, up);
    QFETCH(QString, upLimit);

    VerdictInput in;
    in.frequencyDroop = droop;
    in.frequencyFall = fall;
    in.frequencyRise = rise;
    // The dereference needs a name the parser knows. A row with another name, such as "G5", would
    // dereference an empty result.
    const ClassVerdict v = judgeClass(in, *parsePerformanceClass(cls), standardEditions().first());
    const VerdictLine &d = v.line(LimitQuantity::FrequencySettingDown);
    const VerdictLine &u = v.line(LimitQuantity::FrequencySettingUp);
    QCOMPARE(d.name, QStringLiteral("频率整定范围 下降 (%)"));
    QCOMPARE(u.name, QStringLiteral("频率整定范围 上升 (%)"));
    QCOMPARE(d.verdict, down);
    QCOMPARE(d.limit, downLimit);
    QCOMPARE(d.note, downNote);
    QCOMPARE(u.verdict, up);
    QCOMPARE(u.limit, upLimit);
    // The same bounds for G1 to G3: a range meets all of them or none.
    if (down == Verdict::Pass || down == Verdict::Fail)
        QCOMPARE(d.bestClass, down == Verdict::Pass ? 3 : 0);
    // Not asked for G4, where the verdict is by agreement and the best class is still worked out;
    // see g4IsByAgreement().
    if (down == Verdict::NotMeasured)
        QCOMPARE(d.bestClass, -1);
}

// δUst, δfst and βfk span no load to full load: a report whose steps lack
// either end prints what it has but passes nothing on it.
void TestClassVerdict::setLevelNeedsNoLoadAndFullLoad_data()
{
    QTest::addColumn<QList<int>>("live");      // rows with live values
    QTest::addColumn<QList<int>>("modulated"); // rows with βf
    QTest::addColumn<QString>("deviation");    // δUst as printed
    QTest::addColumn<Verdict>("deviationVerdict");
    QTest::addColumn<QString>("liveNote");     // δUst and δfst
    QTest::addColumn<Verdict>("droopVerdict");
    QTest::addColumn<Verdict>("bandVerdict");
    QTest::addColumn<QString>("bandNote");

    const QString none;
    // Rows 0 and 10 are no load, rows 4 and 6 are 100 %. A single row gives a spread of zero,
    // printed as 0.00, which would pass any class; the missing 100 % step is what holds the
    // verdict back.
    QTest::newRow("one imported row") << QList<int>{ 0 } << QList<int>{ 0 } << "0.00" << Verdict::NotMeasured
                                      << "缺少 100% 档的实测值" << Verdict::NotMeasured << Verdict::NotMeasured
                                      << "缺少 100% 档的波动试验结果";
    // The voltages are 232.5 V and 228.5 V. Half their spread, 2.0 V, is 0.87 % of 230 V. The
    // frequency falls from 51.0 to 50.2 Hz, which is 1.6 % of 50 Hz.
    QTest::newRow("no load and 100 %") << QList<int>{ 0, 4 } << QList<int>{ 0, 4 } << "0.87" << Verdict::Pass << none
                                       << Verdict::Pass << Verdict::Pass << none;
    QTest::newRow("the falling half counts too")
        << QList<int>{ 6, 10 } << QList<int>{ 10, 6 } << "0.87" << Verdict::Pass << none << Verdict::Pass
        << Verdict::Pass << none;
    // Rows 2, 4 and 5 have 230.5, 228.5 and 227.5 V; half of 3.0 V is 0.65 % of 230 V. The figure
    // is still printed from the rows there are, and the note says which end is missing.
    QTest::newRow("no no-load row") << QList<int>{ 2, 4, 5 } << QList<int>{ 4 } << "0.65" << Verdict::NotMeasured
                                    << "缺少 空载 档的实测值" << Verdict::NotMeasured << Verdict::NotMeasured
                                    << "缺少 空载 档的波动试验结果";
    // The band looks for its own βf results at both ends, separately from the live values. δUst
    // and δfst pass here while βfk is held back, with both missing ends named in one note.
    QTest::newRow("βf of the ends missing") << QList<int>{ 0, 4 } << QList<int>{ 2 } << "0.87" << Verdict::Pass
                                            << none << Verdict::Pass << Verdict::NotMeasured
                                            << "缺少 空载 / 100% 档的波动试验结果";
    // With no rows at all there is no figure to hold back, so a dash is printed and no note is
    // given.
    QTest::newRow("nothing") << QList<int>{} << QList<int>{} << "—" << Verdict::NotMeasured << none
                             << Verdict::NotMeasured << Verdict::NotMeasured << none;
}

void TestClassVerdict::setLevelNeedsNoLoadAndFullLoad()
{
    QFETCH(QList<int>, live);
    QFETCH(QList<int>, modulated);
    QFETCH(QString, deviation);
    QFETCH(Verdict, deviationVerdict);
    QFETCH(QString, liveNote);
    QFETCH(Verdict, droopVerdict);
    QFETCH(Verdict, bandVerdict);
    QFETCH(QString, bandNote);

    ReportData data;
    // The percentages are taken against the rated values, so both fields must be set before
    // reportVerdict() is called. The field names are the keys and must match exactly.
    data.info.setField("额定电压 V", QStringLiteral("230"));
    data.info.setField("额定频率 Hz", QStringLiteral("50"));
    for (int r : live) {
        // Indexed without resizing: a fresh ReportData must already hold rows 0 to 10.
        LoadRow &row = data.loadRows[r];
        row.hasData = true;
        // Falling with the load: 232.5 V and 51.0 Hz at no load.
        const double load = r <= 5 ? r : 10 - r;
        row.uAvg = 232.5 - 1.0 * load;
        row.frequency = 51.0 - 0.2 * load;
    }
    // The same βf in each row, so the printed band is 0.310 whichever rows carry it and only the
    // verdict and the note differ.
    for (int r : modulated) {
        data.loadRows[r].hasBetaF = true;
        data.loadRows[r].betaF = 0.31;
    }
    const ClassVerdict v = reportVerdict(data);
    const VerdictLine &dev = v.line(LimitQuantity::VoltageDeviation);
    QCOMPARE(dev.measured, deviation);
    QCOMPARE(dev.verdict, deviationVerdict);
    QCOMPARE(dev.note, dev.measured == QStringLiteral("—") ? QString() : liveNote);
    const VerdictLine &droop = v.line(LimitQuantity::FrequencyDroop);
    QCOMPARE(droop.verdict, droopVerdict);
    if (droop.verdict == Verdict::NotMeasured)
        QCOMPARE(droop.bestClass, -1);
    const VerdictLine &band = v.line(LimitQuantity::FrequencyBand);
    QCOMPARE(band.verdict, bandVerdict);
    QCOMPARE(band.note, bandNote);
    // A figure held back is printed as it is, and shown on the panel's tool
    // tip and under the verdict's table.
    if (!band.note.isEmpty()) {
        QCOMPARE(band.measured, QStringLiteral("0.310"));
        // Declared before the panel, which is given its address, so it is destroyed after the
        // panel.
        QLabel status;
        VerdictPanel panel(&status);
        panel.setVerdict(v);
        auto *table = panel.findChild<QTableWidget *>();
        // The panel's rows follow the numeric order of LimitQuantity, so the enum value is the
        // row. Column 3 is the verdict.
        QCOMPARE(table->item(int(LimitQuantity::FrequencyBand), 3)->text(), QStringLiteral("未测"));
        QCOMPARE(table->item(int(LimitQuantity::FrequencyBand), 3)->toolTip(), bandNote);
        HtmlSink sink;
        writeVerdict(v, sink);
        QVERIFY(sink.toHtml().contains(QStringLiteral("稳态频率带 βfk (%): %1").arg(bandNote)));
    }
}

void TestClassVerdict::notMeasured_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << qQNaN();
    QTest::newRow("infinity") << qInf();
    QTest::newRow("-infinity") << -qInf();
}

// Values the report cannot compute are "未测" and count neither way.
void TestClassVerdict::notMeasured()
{
    QFETCH(double, value);
    VerdictInput in;
    // Needs the enum values to run from 0 without gaps up to LimitQuantityCount.
    for (int q = 0; q < LimitQuantityCount; ++q)
        setQuantity(in, LimitQuantity(q), value);
    // A value that is not finite and a value never set must give the same result, down to the
    // printed dash.
    for (const VerdictInput &input : { in, nothingMeasured() }) {
        const ClassVerdict v = judgeClass(input, PerformanceClass::G2, standardEditions().first());
        for (const VerdictLine &l : v.lines) {
            QCOMPARE(l.verdict, Verdict::NotMeasured);
            QCOMPARE(l.measured, QStringLiteral("—"));
            QVERIFY(l.values.isEmpty());
            QCOMPARE(l.bestClass, -1);
            QCOMPARE(verdictText(l.verdict), QStringLiteral("未测"));
            QCOMPARE(bestClassText(l.bestClass), QStringLiteral("—"));
        }
        QCOMPARE(overallText(v), QStringLiteral("按 G2 判定: 0 项合格, 0 项不合格, 14 项未测"));
        QCOMPARE(bestClassSummary(v), QStringLiteral("可达等级: —"));
    }
}

void TestClassVerdict::g4IsByAgreement()
{
    VerdictInput in = goodSet();
    // A missing value stays "not measured" for G4 too; "by agreement" is said only of a quantity
    // that has a figure.
    in.loadDecrease.voltageRecovery.reset();
    in.loadIncrease.voltageRecovery = 99.0; // would fail every table class
    const ClassVerdict v = judgeClass(in, PerformanceClass::G4, standardEditions().first());
    for (const VerdictLine &l : v.lines) {
        QCOMPARE(l.limit, QStringLiteral("按协议"));
        if (l.quantity == LimitQuantity::VoltageRecoveryDecrease)
            QCOMPARE(l.verdict, Verdict::NotMeasured);
        else
            QCOMPARE(l.verdict, Verdict::ByAgreement);
    }
    QCOMPARE(verdictText(Verdict::ByAgreement), QStringLiteral("按协议"));
    QCOMPARE(v.count(Verdict::Pass) + v.count(Verdict::Fail), 0);
    QCOMPARE(overallText(v), QStringLiteral("按 G4 判定: 限值按协议, 不作判定"));
    // What the set would meet is still worth knowing.
    QCOMPARE(v.line(LimitQuantity::VoltageDeviation).bestClass, 3);
    // 99 s exceeds even G1's 10 s, so the best class is 0. The best class is always worked out
    // against G1 to G3, whatever class is asked for.
    QCOMPARE(v.line(LimitQuantity::VoltageRecoveryIncrease).bestClass, 0);
    QCOMPARE(stepVerdictText(v, false), QStringLiteral("G4: 按协议"));
}

void TestClassVerdict::bestClass_data()
{
    QTest::addColumn<LimitQuantity>("quantity");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("best");
    QTest::addColumn<QString>("summary");

    QTest::newRow("all G3") << LimitQuantity::VoltageDeviation << 0.42 << 3 << QStringLiteral("可达等级: 各项均达 G3");
    // 4.2 s is over G3's 4 but within G2's 6. The summary names G3 as the class reached and then
    // lists each line that stays below it with its own class.
    QTest::newRow("voltage recovery G2")
        << LimitQuantity::VoltageRecoveryIncrease << 4.2 << 2 << QStringLiteral("可达等级: G3, 除 突加 电压恢复时间 (s): G2");
    // -12 is below G2's -10 but above G1's -15.
    QTest::newRow("dip G1") << LimitQuantity::FrequencyDipOnIncrease << -12.0 << 1
                            << QStringLiteral("可达等级: G3, 除 突加 瞬态频率偏差 δf (%): G1");
    // The downward setting range must cover the droop: 5.00 < 2.5 + 8.01.
    QTest::newRow("droop below G1")
        << LimitQuantity::FrequencyDroop << 8.01 << 0
        << QStringLiteral("可达等级: G3, 除 频率降 δfst (%): 未达 G1, 频率整定范围 下降 (%): 未达 G1");
}

void TestClassVerdict::bestClass()
{
    QFETCH(LimitQuantity, quantity);
    QFETCH(double, value);
    QFETCH(int, best);
    QFETCH(QString, summary);

    VerdictInput in = goodSet();
    setQuantity(in, quantity, value);
    const ClassVerdict v = judgeClass(in, PerformanceClass::G2, standardEditions().first());
    QCOMPARE(v.line(quantity).bestClass, best);
    QCOMPARE(bestClassSummary(v), summary);
    for (const VerdictLine &l : v.lines) {
        // Lines named in the summary are left out, since one change can pull down a second line:
        // the droop also moves the downward setting range. The others must be untouched.
        if (l.quantity != quantity && !summary.contains(l.name))
            QCOMPARE(l.bestClass, 3);
    }

    // Just two quantities are measured, both past G1: 5.5 against 5 and 2.6 against 2.5. The
    // summary speaks of the measured lines only; the twelve without a value do not stop it from
    // saying that none reaches G1.
    VerdictInput poor;
    setQuantity(poor, LimitQuantity::VoltageDeviation, 5.5);
    setQuantity(poor, LimitQuantity::FrequencyBand, 2.6);
    QCOMPARE(bestClassSummary(judgeClass(poor, PerformanceClass::G2, standardEditions().first())),
             QStringLiteral("可达等级: 各项均未达 G1"));
}

void TestClassVerdict::overallLine()
{
    VerdictInput in = goodSet();
    in.loadIncrease.voltageRecovery = 6.8;   // fails G2
    in.loadDecrease.frequencyRecovery.reset();
    // One missing direction makes the whole voltage setting range not measured. With the missing
    // recovery that is 2 of the 14 lines, and with the failed one 11 remain as passed.
    in.voltageFall.reset();
    const ClassVerdict v = judgeClass(in, PerformanceClass::G2, standardEditions().first());
    QCOMPARE(overallText(v), QStringLiteral("按 G2 判定: 11 项合格, 1 项不合格, 2 项未测"));
    QCOMPARE(v.line(LimitQuantity::VoltageRecoveryIncrease).verdict, Verdict::Fail);
    QCOMPARE(verdictText(Verdict::Fail), QStringLiteral("不合格"));
    QCOMPARE(verdictText(Verdict::Pass), QStringLiteral("合格"));

    const ClassVerdict g3 = judgeClass(goodSet(), PerformanceClass::G3, standardEditions().first());
    QCOMPARE(overallText(g3), QStringLiteral("按 G3 判定: 14 项合格, 0 项不合格, 0 项未测"));
}

// The step text covers the four quantities of one load step. A pass may carry a remark on what was
// not measured; a failure lists each figure that fails with its limit, in the order of
// StepQuantities and without that remark.
void TestClassVerdict::stepVerdict_data()
{
    QTest::addColumn<StepQuantities>("step");
    QTest::addColumn<bool>("decrease");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("expected");

    const StepQuantities upGood{ -12.5, 1.8, -4.2, 2.4 };
    const StepQuantities downGood{ 11.0, 1.2, 3.2, 1.9 };
    QTest::newRow("increase passes") << upGood << false << "G2" << QStringLiteral("G2: 合格");
    QTest::newRow("decrease passes") << downGood << true << "G3" << QStringLiteral("G3: 合格");
    // The reason is written as the comparison that went wrong, so an upper bound shows ">" and a
    // lower one "<". Deviations have two decimals and recoveries three, as in the report.
    QTest::newRow("voltage recovery fails")
        << StepQuantities{ -12.5, 6.8, -4.2, 2.4 } << false << "G2" << QStringLiteral("G2: 不合格 (电压恢复 6.800 s > 6 s)");
    QTest::newRow("dip and recovery fail")
        << StepQuantities{ -22.0, 1.8, -4.2, 5.5 } << false << "G2"
        << QStringLiteral("G2: 不合格 (电压偏差 -22.00 % < -20 %, 频率恢复 5.500 s > 5 s)");
    QTest::newRow("rise fails G3")
        << StepQuantities{ 21.0, 1.2, 10.01, 1.9 } << true << "G3"
        << QStringLiteral("G3: 不合格 (电压偏差 21.00 % > 20 %, 频率偏差 10.01 % > 10 %)");
    QTest::newRow("frequency not measured")
        << StepQuantities{ -12.5, 1.8, std::nullopt, std::nullopt } << false << "G2"
        << QStringLiteral("G2: 合格 (频率偏差, 频率恢复 未测)");
    QTest::newRow("fail wins over not measured")
        << StepQuantities{ std::nullopt, 7.0, std::nullopt, std::nullopt } << true << "G2"
        << QStringLiteral("G2: 不合格 (电压恢复 7.000 s > 6 s)");
    // A step without any figure must not read as passed, although nothing in it fails.
    QTest::newRow("nothing measured") << StepQuantities{} << false << "G1" << QStringLiteral("G1: 未测");
    QTest::newRow("G4") << upGood << false << "G4" << QStringLiteral("G4: 按协议");
}

void TestClassVerdict::stepVerdict()
{
    QFETCH(StepQuantities, step);
    QFETCH(bool, decrease);
    QFETCH(QString, cls);
    QFETCH(QString, expected);

    // The other direction's figures, failing everything, must not leak in.
    const StepQuantities bad{ 40.0, 20.0, 30.0, 20.0 };
    VerdictInput in;
    in.loadIncrease = decrease ? bad : step;
    in.loadDecrease = decrease ? step : bad;
    const ClassVerdict v = judgeClass(in, *parsePerformanceClass(cls), standardEditions().first());
    QCOMPARE(stepVerdictText(v, decrease), expected);
}

void TestClassVerdict::editions()
{
    const QList<StandardEdition> &all = standardEditions();
    // Other tests take the 2009 edition with first() and the 2025 one with at(1), so the order of
    // this list matters as well as its length.
    QCOMPARE(all.size(), 2);
    QCOMPARE(QString::fromUtf8(all.at(0).name), QStringLiteral("GB/T 2820.5-2009"));
    QCOMPARE(QString::fromUtf8(all.at(1).name), QStringLiteral("GB/T 2820.5-2025"));
    QCOMPARE(uiText(all.at(0).titleLine), QStringLiteral("标准: GB/T 2820.5-2009"));
    QCOMPARE(uiText(all.at(1).titleLine), QStringLiteral("标准: GB/T 2820.5-2025"));
    QCOMPARE(QString::fromUtf8(standardEdition(QStringLiteral("GB/T 2820.5-2025")).name),
             QStringLiteral("GB/T 2820.5-2025"));
    // A name that is not in the list gives the 2009 edition rather than no edition.
    QCOMPARE(QString::fromUtf8(standardEdition(QStringLiteral("ISO 8528-5")).name), QStringLiteral("GB/T 2820.5-2009"));
    for (const StandardEdition &e : all) {
        // Each limit must carry the quantity it was asked for. If the two came apart, values would
        // be judged against another quantity's figures.
        for (int q = 0; q < LimitQuantityCount; ++q)
            QCOMPARE(e.limit(LimitQuantity(q)).quantity, LimitQuantity(q));
    }

    // An empty name means G2, the class used when none has been chosen. Anything else must match
    // exactly, including the capital letter; otherwise there is no class at all.
    QVERIFY(parsePerformanceClass(QString()) == PerformanceClass::G2);
    QVERIFY(parsePerformanceClass(QStringLiteral("G3")) == PerformanceClass::G3);
    QVERIFY(!parsePerformanceClass(QStringLiteral("G5")));
    QVERIFY(!parsePerformanceClass(QStringLiteral("g2")));
}

void TestClassVerdict::workbookReadBack_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("2009") << 0;
    QTest::newRow("2025") << 1;
}

void TestClassVerdict::workbookReadBack()
{
    QFETCH(int, edition);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("verdict.xlsx"));

    // One failing line and one not measured, so that the sheet shows the three verdicts pass, fail
    // and not measured. 6.8 s is over G2's 6 but within G1's 10.
    VerdictInput in = goodSet();
    in.loadIncrease.voltageRecovery = 6.8;
    in.voltageFall.reset();
    const ClassVerdict v = judgeClass(in, PerformanceClass::G2, standardEditions().at(edition));
    QVERIFY(writeVerdictXlsx(path, v));

    QString error;
    const QJsonObject book = readWorkbook(path, &error);
    QVERIFY2(!book.isEmpty(), qPrintable(error));
    QCOMPARE(book.value("sheets").toArray().size(), 1);
    QCOMPARE(book.value("sheets").toArray().at(0).toObject().value("name").toString(), QStringLiteral("性能等级判定"));
    // Finds a cell by its reference and returns its value, so that the checks below read like the
    // sheet itself.
    auto value = [&](const char *ref) { return workbookValue(workbookCell(book, QString::fromLatin1(ref))); };
    QCOMPARE(value("A1"), QVariant(QStringLiteral("机组性能等级判定")));
    QCOMPARE(value("A2"), QVariant(QStringLiteral("性能等级: G2")));
    QCOMPARE(value("B2"), QVariant(edition == 0 ? QStringLiteral("标准: GB/T 2820.5-2009")
                                                : QStringLiteral("标准: GB/T 2820.5-2025")));
    const char *const headers[] = { "项目", "实测值", "限值", "判定", "可达等级" };
    // Builds the references A4 to E4. The temporary byte array lives until the check has been
    // evaluated, so the pointer handed to the lambda stays valid.
    for (int c = 0; c < 5; ++c)
        QCOMPARE(value(QByteArray(1, char('A' + c)).append('4').constData()), QVariant(QString::fromUtf8(headers[c])));

    // Rows 5 to 16: the quantities in the order of the standard's table.
    QCOMPARE(value("A5"), QVariant(QStringLiteral("频率降 δfst (%)")));
    // A quantity's row is its enum value plus 5: the droop, 0, is in row 5 and the voltage
    // recovery on increase, 9, in row 14. Measured figures are checked as numbers; limits and
    // verdicts are text.
    QVERIFY(sameValue(value("B5"), QVariant(2.1)));
    QCOMPARE(value("C5"), QVariant(QStringLiteral("≤ 5")));
    QCOMPARE(value("D5"), QVariant(QStringLiteral("合格")));
    QCOMPARE(value("E5"), QVariant(QStringLiteral("G3")));
    QCOMPARE(value("A8"), QVariant(QStringLiteral("突加 瞬态频率偏差 δf (%)")));
    QVERIFY(sameValue(value("B8"), QVariant(-4.2)));
    QCOMPARE(value("C8"), QVariant(QStringLiteral("≥ -10")));
    QCOMPARE(value("A14"), QVariant(QStringLiteral("突加 电压恢复时间 (s)")));
    QVERIFY(sameValue(value("B14"), QVariant(6.8)));
    QCOMPARE(value("D14"), QVariant(QStringLiteral("不合格")));
    // Bold marks a failed verdict, and a passed one must not have it.
    QVERIFY(workbookCell(book, QStringLiteral("D14")).value("bold").toBool());
    QVERIFY(!workbookCell(book, QStringLiteral("D5")).value("bold").toBool());
    QCOMPARE(value("E14"), QVariant(QStringLiteral("G1")));
    QCOMPARE(value("A16"), QVariant(QStringLiteral("电压整定范围 上升/下降 (%)")));
    QCOMPARE(value("B16"), QVariant(QStringLiteral("—")));
    QCOMPARE(value("D16"), QVariant(QStringLiteral("未测")));
    QCOMPARE(value("E16"), QVariant(QStringLiteral("—")));
    QCOMPARE(value("A17"), QVariant(QStringLiteral("频率整定范围 下降 (%)")));
    QVERIFY(sameValue(value("B17"), QVariant(5.0)));
    QCOMPARE(value("C17"), QVariant(QStringLiteral("≥ 4.6 (2.5 + δfst)")));
    QCOMPARE(value("A18"), QVariant(QStringLiteral("频率整定范围 上升 (%)")));
    QCOMPARE(value("C18"), QVariant(QStringLiteral("≥ 2.5")));
    QCOMPARE(value("A20"), QVariant(QStringLiteral("按 G2 判定: 12 项合格, 1 项不合格, 1 项未测")));
    // The setting range that was not measured is not among the exceptions: the summary leaves out
    // lines without a best class.
    QCOMPARE(value("A21"), QVariant(QStringLiteral("可达等级: G3, 除 突加 电压恢复时间 (s): G1")));
    // Every number shows its decimals in any spreadsheet.
    for (const char *ref : { "B5", "B8", "B17" })
        QCOMPARE(workbookCell(book, QLatin1String(ref)).value("numberFormat").toString(), QStringLiteral("0.00"));
    // The frequency band and the recovery times have three decimals, so 6.8 shows as 6.800, the
    // same as in the panel.
    for (const char *ref : { "B6", "B14" })
        QCOMPARE(workbookCell(book, QLatin1String(ref)).value("numberFormat").toString(), QStringLiteral("0.000"));
    QCOMPARE(workbookCell(book, QStringLiteral("A4")).value("fill").toString(), QStringLiteral("FFF2F2F2"));
    const QJsonArray merges = book.value("sheets").toArray().at(0).toObject().value("merges").toArray();
    QVERIFY(merges.contains(QStringLiteral("A1:E1")));
    QVERIFY(merges.contains(QStringLiteral("B2:E2")));
    QVERIFY(merges.contains(QStringLiteral("A20:E20")));

    // The folder does not exist. The writer must report failure instead of creating it or claiming
    // success.
    QVERIFY(!writeVerdictXlsx(dir.filePath(QStringLiteral("missing/verdict.xlsx")), v));
}

// Every text of the verdict has its English entry.
void TestClassVerdict::englishTexts()
{
    // Switched on before anything is judged, because names, limits and notes are already finished
    // text in the ClassVerdict and would keep the language they were made in.
    setEnglishUi(true);
    QStringList texts;
    // G2 brings out the limits with figures and G4 the wording by agreement. The input is mixed on
    // purpose: a failed recovery, a missing dip, and a droop of 9.0 that does not reach G1, so
    // that these wordings are all collected.
    for (PerformanceClass cls : { PerformanceClass::G2, PerformanceClass::G4 }) {
        for (int e = 0; e < standardEditions().size(); ++e) {
            VerdictInput in = goodSet();
            in.loadIncrease.voltageRecovery = 6.8;
            in.loadIncrease.frequencyDeviation.reset();
            in.frequencyDroop = 9.0;
            const ClassVerdict v = judgeClass(in, cls, standardEditions().at(e));
            texts << v.standardLine << overallText(v) << bestClassSummary(v) << stepVerdictText(v, false)
                  << stepVerdictText(v, true);
            for (const VerdictLine &l : v.lines)
                texts << l.name << l.limit << verdictText(l.verdict) << bestClassText(l.bestClass);
        }
    }
    // These cases add wordings the loop does not reach: a step that passes with one figure
    // missing, a step and a summary with nothing measured, and below, with 9.0 against a limit of
    // 5, a summary where no line reaches G1.
    VerdictInput in = goodSet();
    in.loadDecrease.frequencyRecovery.reset();
    const ClassVerdict v = judgeClass(in, PerformanceClass::G2, standardEditions().first());
    texts << stepVerdictText(v, true) << stepVerdictText(judgeClass({}, PerformanceClass::G2, standardEditions().first()), true)
          << bestClassSummary(judgeClass({}, PerformanceClass::G2, standardEditions().first()))
          << bestClassSummary(v) << verdictText(Verdict::Pass) << verdictText(Verdict::NotMeasured);
    VerdictInput poor;
    poor.voltageDeviation = 9.0;
    texts << bestClassSummary(judgeClass(poor, PerformanceClass::G2, standardEditions().first()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verdict.xlsx"));
    QVERIFY(writeVerdictXlsx(path, v));
    const QJsonObject book = readWorkbook(path);
    const QJsonObject sheet = book.value("sheets").toArray().at(0).toObject();
    texts << sheet.value("name").toString();
    // Goes through each cell of the sheet, so a text that only the workbook writes, such as a
    // column heading, is checked without being listed here. Numbers become digits and cannot
    // match.
    const QJsonObject cells = sheet.value("cells").toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it)
        texts << workbookValue(it.value().toObject()).toString();

    // Collected first and reported together, so one run names every text still without an English
    // entry, not just the first.
    QStringList chinese;
    for (const QString &t : texts) {
        if (hasChinese(t))
            chinese << t;
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral(" | "))));
    QCOMPARE(overallText(v), QStringLiteral("Against G2: 13 passed, 0 failed, 1 not measured"));
    QCOMPARE(stepVerdictText(v, true), QStringLiteral("G2: pass (Freq. recovery not measured)"));
}

void TestClassVerdict::panelShowsVerdict()
{
    QLabel status;
    VerdictPanel panel(&status);
    auto *table = panel.findChild<QTableWidget *>();
    // The table is found by its type; the checks that follow use the pointer, so a missing table
    // must end the test here.
    QVERIFY(table);
    QCOMPARE(table->rowCount(), LimitQuantityCount);
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("实测值"));
    // The rows exist before any verdict is set and read as not measured.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("未测"));

    VerdictInput in = goodSet();
    in.loadIncrease.voltageRecovery = 6.8;
    panel.setVerdict(judgeClass(in, PerformanceClass::G2, standardEditions().at(1)));
    const int row = int(LimitQuantity::VoltageRecoveryIncrease);
    QCOMPARE(table->item(row, 0)->text(), QStringLiteral("突加 电压恢复时间 (s)"));
    QCOMPARE(table->item(row, 1)->text(), QStringLiteral("6.800"));
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("≤ 6"));
    QCOMPARE(table->item(row, 3)->text(), QStringLiteral("不合格"));
    QVERIFY(table->item(row, 3)->font().bold());
    QVERIFY(!table->item(0, 3)->font().bold());
    QCOMPARE(table->item(row, 4)->text(), QStringLiteral("G1"));
    QStringList labels;
    // The labels are searched by their text, so the test does not depend on where the panel places
    // them.
    for (QLabel *l : panel.findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("按 G2 判定: 13 项合格, 1 项不合格, 0 项未测")));
    QVERIFY(labels.contains(QStringLiteral("可达等级: G3, 除 突加 电压恢复时间 (s): G1")));
    QVERIFY(labels.contains(QStringLiteral("性能等级判定    性能等级: G2    标准: GB/T 2820.5-2025")));

    // A new verdict replaces the old one's rows.
    panel.setVerdict(judgeClass(goodSet(), PerformanceClass::G3, standardEditions().first()));
    QCOMPARE(table->item(row, 3)->text(), QStringLiteral("合格"));
    QVERIFY(!table->item(row, 3)->font().bold());
}

void TestClassVerdict::panelExport()
{
    QTemporaryDir dir;
    // Takes the place of the dialogs: what the panel asks is recorded in asked as one string with
    // its parts joined by "|", and a save prompt is answered with savePath. While savePath is
    // empty the prompt counts as cancelled.
    ScriptedPrompt answers;
    // A known text, so that a status line written without a successful export is noticed.
    QLabel status(QStringLiteral("before"));
    VerdictPanel panel(&status);

    // Nothing measured yet: nothing to save.
    panel.onExport();
    // Exactly one entry: the message alone, with no save prompt after it.
    QCOMPARE(answers.asked, QStringList{ QStringLiteral("information|提示|还没有可判定的实测值") });

    panel.setVerdict(judgeClass(goodSet(), PerformanceClass::G3, standardEditions().first()));
    answers.asked.clear();
    panel.onExport(); // cancelled
    QCOMPARE(answers.asked.size(), 1);
    // The suggested name ends in a date and time, eight and six digits, that change from run to
    // run, so it is matched by a pattern. The title and the file filter must be exact.
    QVERIFY2(QRegularExpression(QStringLiteral("^save\\|导出性能等级判定\\|性能等级判定_\\d{8}_\\d{6}\\.xlsx\\|"
                                               "Excel 文件 \\(\\*\\.xlsx\\)$"))
                 .match(answers.asked.at(0))
                 .hasMatch(),
             qPrintable(answers.asked.at(0)));
    QCOMPARE(status.text(), QStringLiteral("before"));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    answers.savePath = dir.filePath(QStringLiteral("missing/v.xlsx"));
    panel.onExport();
    // The save prompt is recorded first and the warning after it, hence last(). The message gives
    // the path and the reason, and the status line keeps its old text.
    QCOMPARE(answers.asked.last(), QStringLiteral("warning|导出失败|写入失败: %1\n原因: 文件夹不存在").arg(answers.savePath));
    QCOMPARE(status.text(), QStringLiteral("before"));

    answers.savePath = dir.filePath(QStringLiteral("v.xlsx"));
    panel.onExport();
    QCOMPARE(status.text(), QStringLiteral("已导出: %1").arg(answers.savePath));
    // The file is read back to show that it holds the verdict the panel was given last, not just
    // that a file was written.
    const QJsonObject book = readWorkbook(answers.savePath);
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("A2"))), QVariant(QStringLiteral("性能等级: G3")));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("A20"))),
             QVariant(QStringLiteral("按 G3 判定: 14 项合格, 0 项不合格, 0 项未测")));
}

// Supplies main() with the application object the widgets in these tests need. The .moc file has
// to be included below because the class with Q_OBJECT is declared in this source file and not in
// a header.
QTEST_MAIN(TestClassVerdict)
#include "tst_classverdict.moc"
