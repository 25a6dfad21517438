// SPDX-License-Identifier: GPL-3.0-or-later
#include "classverdict.h"

#include "text/uitext.h"
#include "data/reportnumber.h"
#include "data/valueformat.h"

#include <cmath>

namespace {

// How the report names and prints each quantity of the limits table.
struct Item
{
    // Repeats the row's place in the table; judgeClass reads it to pick the limit and the input
    // values.
    LimitQuantity quantity;
    const char *name;      // the item, with its unit
    const char *shortName; // on the load step page, whose direction is known; null for the set-level ones
    const char *unit;
    // Sets the precision of the judgement as well as of the print, because the rounded figure is
    // what gets compared.
    int decimals;
};

// The rows must stay in LimitQuantity order: stepVerdictText indexes this table by quantity, and
// judgeClass adds its lines in this order and then looks up the δfst line by its quantity's
// number.
const Item items[LimitQuantityCount] = {
    { LimitQuantity::FrequencyDroop, "频率降 δfst (%)", nullptr, "%", 2 },
    { LimitQuantity::FrequencyBand, "稳态频率带 βfk (%)", nullptr, "%", 3 },
    { LimitQuantity::VoltageDeviation, "稳态电压偏差 δUst (%)", nullptr, "%", 2 },
    { LimitQuantity::FrequencyDipOnIncrease, "突加 瞬态频率偏差 δf (%)", "频率偏差", "%", 2 },
    { LimitQuantity::FrequencyRiseOnDecrease, "突卸 瞬态频率偏差 δf (%)", "频率偏差", "%", 2 },
    { LimitQuantity::FrequencyRecoveryIncrease, "突加 频率恢复时间 (s)", "频率恢复", "s", 3 },
    { LimitQuantity::FrequencyRecoveryDecrease, "突卸 频率恢复时间 (s)", "频率恢复", "s", 3 },
    { LimitQuantity::VoltageDipOnIncrease, "突加 瞬态电压偏差 δu (%)", "电压偏差", "%", 2 },
    { LimitQuantity::VoltageRiseOnDecrease, "突卸 瞬态电压偏差 δu (%)", "电压偏差", "%", 2 },
    { LimitQuantity::VoltageRecoveryIncrease, "突加 电压恢复时间 (s)", "电压恢复", "s", 3 },
    { LimitQuantity::VoltageRecoveryDecrease, "突卸 电压恢复时间 (s)", "电压恢复", "s", 3 },
    { LimitQuantity::VoltageSettingRange, "电压整定范围 上升/下降 (%)", nullptr, "%", 2 },
    { LimitQuantity::FrequencySettingDown, "频率整定范围 下降 (%)", nullptr, "%", 2 },
    { LimitQuantity::FrequencySettingUp, "频率整定范围 上升 (%)", nullptr, "%", 2 },
};

// The load step page's quantities of each direction, in the order its
// deviation line names them.
const LimitQuantity directionQuantities[2][4] = {
    { LimitQuantity::VoltageDipOnIncrease, LimitQuantity::VoltageRecoveryIncrease,
      LimitQuantity::FrequencyDipOnIncrease, LimitQuantity::FrequencyRecoveryIncrease },
    { LimitQuantity::VoltageRiseOnDecrease, LimitQuantity::VoltageRecoveryDecrease,
      LimitQuantity::FrequencyRiseOnDecrease, LimitQuantity::FrequencyRecoveryDecrease },
};

// All or nothing: one missing or non-finite value empties the whole list. A setting range with a
// rise of 6 but no fall thus counts as not measured, rather than being judged on the rise alone.
QVector<double> present(std::initializer_list<std::optional<double>> values)
{
    QVector<double> out;
    for (const std::optional<double> &v : values) {
        if (!v || !std::isfinite(*v))
            return {};
        out << *v;
    }
    return out;
}

// An empty list means not measured. Only the voltage setting range gives two values, rise then
// fall, and both must meet the limit.
QVector<double> inputValues(const VerdictInput &in, LimitQuantity quantity)
{
    switch (quantity) {
    case LimitQuantity::FrequencyDroop:
        return present({ in.frequencyDroop });
    case LimitQuantity::FrequencyBand:
        return present({ in.frequencyBand });
    case LimitQuantity::VoltageDeviation:
        return present({ in.voltageDeviation });
    case LimitQuantity::FrequencyDipOnIncrease:
        return present({ in.loadIncrease.frequencyDeviation });
    case LimitQuantity::FrequencyRiseOnDecrease:
        return present({ in.loadDecrease.frequencyDeviation });
    case LimitQuantity::FrequencyRecoveryIncrease:
        return present({ in.loadIncrease.frequencyRecovery });
    case LimitQuantity::FrequencyRecoveryDecrease:
        return present({ in.loadDecrease.frequencyRecovery });
    case LimitQuantity::VoltageDipOnIncrease:
        return present({ in.loadIncrease.voltageDeviation });
    case LimitQuantity::VoltageRiseOnDecrease:
        return present({ in.loadDecrease.voltageDeviation });
    case LimitQuantity::VoltageRecoveryIncrease:
        return present({ in.loadIncrease.voltageRecovery });
    case LimitQuantity::VoltageRecoveryDecrease:
        return present({ in.loadDecrease.voltageRecovery });
    case LimitQuantity::VoltageSettingRange:
        return present({ in.voltageRise, in.voltageFall });
    case LimitQuantity::FrequencySettingDown:
        return present({ in.frequencyFall });
    case LimitQuantity::FrequencySettingUp:
        return present({ in.frequencyRise });
    }
    return {};
}

// Why a figure the report has is not judged yet: the load steps it lacks.
QString lackNote(const VerdictInput &in, LimitQuantity quantity)
{
    // Only these three quantities carry a list of lacking load steps; for the others the pointer
    // is null and the note stays empty.
    const QStringList *lacks = quantity == LimitQuantity::VoltageDeviation ? &in.voltageDeviationLacks
        : quantity == LimitQuantity::FrequencyDroop                         ? &in.frequencyDroopLacks
        : quantity == LimitQuantity::FrequencyBand                          ? &in.frequencyBandLacks
                                                                            : nullptr;
    if (!lacks || lacks->isEmpty())
        return QString();
    // βfk is the modulation tests' figure, the others the live values'.
    const char *format = quantity == LimitQuantity::FrequencyBand ? "缺少 %1 档的波动试验结果" : "缺少 %1 档的实测值";
    return uiText(format).arg(lacks->join(QStringLiteral(" / ")));
}

QString relation(const ClassLimit &limit)
{
    return limit.atLeast ? QStringLiteral("≥") : QStringLiteral("≤");
}

// The opposite relation, for a value that broke the limit.
QString breach(const ClassLimit &limit)
{
    return limit.atLeast ? QStringLiteral("<") : QStringLiteral(">");
}

// The bound of cls as the verdict prints it: one built on δfst is rounded
// to the quantity's decimals, so a figure that reads as its bound meets it.
std::optional<double> printedBound(const ClassLimit &limit, PerformanceClass cls, double droop, int decimals)
{
    const std::optional<double> b = limit.bound(cls, droop);
    if (!b || !limit.plusDroop)
        return b;
    // Both sides of the comparison go through the same rounding and text conversion, so a sum that
    // is off in its last binary digit cannot fail a figure that prints the same as its bound.
    return reportNumber(*b, decimals).toDouble();
}

// The bound itself still passes. Dips are negative with atLeast set: against -20, a dip of -18
// meets the limit and -22 does not. A class without a figure is never met, while an empty list of
// values would pass, so the caller must sort out unmeasured lines first.
bool meetsAll(const VerdictLine &line, PerformanceClass cls, double droop)
{
    const std::optional<double> bound = printedBound(line.rule, cls, droop, line.decimals);
    if (!bound)
        return false;
    for (double v : line.values) {
        if (line.rule.atLeast ? v < *bound : v > *bound)
            return false;
    }
    return true;
}

// "≥ 5"; for a bound built on δfst "≥ 4.6 (2.5 + δfst)", or "≥ 2.5 + δfst"
// while δfst is not known.
QString limitText(const VerdictLine &line, PerformanceClass cls, const std::optional<double> &droop)
{
    // Called without a droop, this gives the bare table figure, which the text shows next to δfst.
    // It is empty only for G4.
    const std::optional<double> figure = line.rule.bound(cls);
    if (!figure)
        return uiText("按协议");
    const QString table = QString::number(*figure);
    if (!line.rule.plusDroop)
        return QStringLiteral("%1 %2").arg(relation(line.rule), table);
    if (!droop)
        return QStringLiteral("%1 %2 + δfst").arg(relation(line.rule), table);
    return QStringLiteral("%1 %2 (%3 + δfst)")
        .arg(relation(line.rule), QString::number(*printedBound(line.rule, cls, *droop, line.decimals)), table);
}

} // namespace

// Each pair has its own flag, so an invalid voltage result does not hold back the frequency
// figures. A pair that is not valid keeps its default.
StepQuantities stepQuantities(const StepOutcome &outcome)
{
    StepQuantities q;
    if (outcome.voltageValid) {
        q.voltageDeviation = outcome.du;
        q.voltageRecovery = outcome.tu;
    }
    if (outcome.frequencyValid) {
        q.frequencyDeviation = outcome.df;
        q.frequencyRecovery = outcome.tf;
    }
    return q;
}

int ClassVerdict::count(Verdict verdict) const
{
    int n = 0;
    for (const VerdictLine &l : lines)
        n += l.verdict == verdict ? 1 : 0;
    return n;
}

// Makes one line for each row of items, in table order. For each it rounds the input values, finds
// the droop if the limit needs it, collects a note on what is lacking, and only then judges. A
// note on a line that has values turns it into NotMeasured, so the notes must be complete before
// the verdict is set.
ClassVerdict judgeClass(const VerdictInput &input, PerformanceClass cls, const StandardEdition &edition)
{
    ClassVerdict out;
    out.performanceClass = cls;
    out.standard = QString::fromUtf8(edition.name);
    out.standardLine = uiText(edition.titleLine);
    for (const Item &item : items) {
        VerdictLine line;
        line.quantity = item.quantity;
        line.rule = edition.limit(item.quantity);
        line.name = uiText(item.name);
        line.decimals = item.decimals;
        QStringList printed;
        // A voltage deviation of 2.504 is printed with two decimals as 2.50 and so meets the G2
        // limit of 2.5.
        for (double v : inputValues(input, item.quantity)) {
            printed << reportNumber(v, item.decimals);
            // Judge the printed figure: what the engineer reads decides.
            line.values << printed.last().toDouble();
        }
        // The measured text is filled even when the line ends up as NotMeasured because of a note,
        // so the reader still sees the figure.
        line.measured = printed.isEmpty() ? missingValue() : printed.join(QStringLiteral(" / "));

        // δfst comes first in the table; a bound built on it needs it judged.
        std::optional<double> droop;
        if (line.rule.plusDroop) {
            // The lookup works only because the δfst line has already been added at its enum
            // position, 0. A δfst with lacking load steps has values but is NotMeasured, so it is
            // not used as a droop either.
            const VerdictLine &d = out.lines.at(int(LimitQuantity::FrequencyDroop));
            if (d.verdict != Verdict::NotMeasured)
                droop = d.values.first();
            else if (!line.values.isEmpty())
                line.note = uiText("δfst 未测");
        }
        // A note about δfst set above takes precedence over the one on lacking load steps.
        if (!line.values.isEmpty() && line.note.isEmpty())
            line.note = lackNote(input, item.quantity);
        line.limit = limitText(line, cls, droop);

        if (line.values.isEmpty() || !line.note.isEmpty()) {
            line.verdict = Verdict::NotMeasured;
            // -1 stands for not judged and 0 for judged but below G1; bestClassText and
            // bestClassSummary rely on the difference.
            line.bestClass = -1;
        } else {
            // The 0 never stands in for an unknown δfst: a plusDroop line with values but no droop
            // has a note and took the branch above.
            const double d = droop.value_or(0);
            // Under G4 the line gets no pass or fail, but its best class is still worked out
            // below.
            line.verdict = cls == PerformanceClass::G4 ? Verdict::ByAgreement
                                                       : meetsAll(line, cls, d) ? Verdict::Pass : Verdict::Fail;
            line.bestClass = 0;
            // Runs from the strictest class down, so the first one met is the best. A droop of 4
            // breaks the G3 limit of 3, meets the G2 limit of 5 and gives 2.
            for (int c = 3; c >= 1; --c) {
                if (meetsAll(line, PerformanceClass(c), d)) {
                    line.bestClass = c;
                    break;
                }
            }
        }
        out.lines << line;
    }
    return out;
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return uiText("合格");
    case Verdict::Fail:
        return uiText("不合格");
    case Verdict::NotMeasured:
        return uiText("未测");
    case Verdict::ByAgreement:
        break;
    }
    return uiText("按协议");
}

QString bestClassText(int bestClass)
{
    if (bestClass < 0)
        return missingValue();
    if (bestClass == 0)
        return uiText("未达 G1");
    return performanceClassName(PerformanceClass(bestClass));
}

// ByAgreement is only given under G4, which returns early, so the three counts add up to the
// number of lines.
QString overallText(const ClassVerdict &verdict)
{
    const QString cls = performanceClassName(verdict.performanceClass);
    if (verdict.performanceClass == PerformanceClass::G4)
        return uiText("按 %1 判定: 限值按协议, 不作判定").arg(cls);
    return uiText("按 %1 判定: %2 项合格, %3 项不合格, %4 项未测")
        .arg(cls)
        .arg(verdict.count(Verdict::Pass))
        .arg(verdict.count(Verdict::Fail))
        .arg(verdict.count(Verdict::NotMeasured));
}

// Names the highest class reached by any judged line, then the lines that fall short of it. With
// best classes 3, 3, 2 and -1 the text gives G3 as the top and lists the third line as the
// exception; the unmeasured one is left out.
QString bestClassSummary(const ClassVerdict &verdict)
{
    int top = -1;
    bool uniform = true;
    for (const VerdictLine &l : verdict.lines) {
        if (l.bestClass < 0)
            continue;
        // Compares before top is raised, so a higher class after a lower one also clears uniform.
        // The first judged line finds top at -1 and clears nothing.
        if (top >= 0 && l.bestClass != top)
            uniform = false;
        top = qMax(top, l.bestClass);
    }
    if (top < 0)
        return uiText("可达等级: %1").arg(missingValue());
    if (uniform)
        return top == 0 ? uiText("可达等级: 各项均未达 G1") : uiText("可达等级: 各项均达 %1").arg(bestClassText(top));
    QStringList below;
    for (const VerdictLine &l : verdict.lines) {
        // The test for 0 or more keeps unmeasured lines out, as their -1 would otherwise count as
        // below top. The list is never empty here, because differing classes mean at least one is
        // lower.
        if (l.bestClass >= 0 && l.bestClass < top)
            below << QStringLiteral("%1: %2").arg(l.name, bestClassText(l.bestClass));
    }
    return uiText("可达等级: %1, 除 %2").arg(bestClassText(top), below.join(QStringLiteral(", ")));
}

// Sums up the four quantities of one load direction. Failures come first and hide any unmeasured
// items; a pass with gaps names what was not measured.
QString stepVerdictText(const ClassVerdict &verdict, bool decrease)
{
    const QString cls = performanceClassName(verdict.performanceClass);
    if (verdict.performanceClass == PerformanceClass::G4)
        return uiText("%1: 按协议").arg(cls);
    QStringList failed;
    QStringList unmeasured;
    for (LimitQuantity q : directionQuantities[decrease ? 1 : 0]) {
        const VerdictLine &l = verdict.line(q);
        const Item &item = items[int(q)];
        // All eight quantities in directionQuantities have a short name in items; one added there
        // without it would pass a null pointer on.
        const QString name = uiText(item.shortName);
        if (l.verdict == Verdict::NotMeasured) {
            unmeasured << name;
        } else if (l.verdict == Verdict::Fail) {
            // The unit, %3, is used twice: a dip of -22 under G2 reads "-22.00 % < -20 %". The
            // bound needs no droop, since none of these quantities is a plusDroop one, and it has
            // a value because G4 returned above.
            failed << QStringLiteral("%1 %2 %3 %4 %5 %3")
                          .arg(name, l.measured, QString::fromUtf8(item.unit), breach(l.rule),
                               QString::number(*l.rule.bound(verdict.performanceClass)));
        }
    }
    if (!failed.isEmpty())
        return uiText("%1: 不合格 (%2)").arg(cls, failed.join(QStringLiteral(", ")));
    // 4 is the number of quantities per direction in directionQuantities and must change along
    // with it.
    if (unmeasured.size() == 4)
        return uiText("%1: 未测").arg(cls);
    if (!unmeasured.isEmpty())
        return uiText("%1: 合格 (%2 未测)").arg(cls, unmeasured.join(QStringLiteral(", ")));
    return uiText("%1: 合格").arg(cls);
}
