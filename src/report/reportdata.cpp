// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportdata.h"

#include "text/uitext.h"
#include "data/reportnumber.h"
#include "data/valueformat.h"

#include <cmath>
#include <limits>

namespace {

// Holds the measured results of a report and derives the figures printed from them. Each take
// function accepts one kind of measurement, turns it away when nothing in it is usable, and
// otherwise stores the values with a sync flag and a status text. The derived figures are worked
// out afresh on each call from the load rows and the rated values in info, so they follow any
// change to either. A percentage that cannot be computed is NaN, which keeps it apart from a true
// 0.
const double Absent = std::numeric_limits<double>::quiet_NaN();

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

} // namespace

ReportData::ReportData()
{
    // The load climbs to 110% and comes back down, so every label but 110% occurs twice and a
    // label alone does not identify a row.
    const char *const labels[RowCount] = { "空载", "25%", "50%", "75%", "100%", "110%",
                                           "100%", "75%", "50%", "25%", "空载" };
    loadRows.reserve(RowCount);
    for (const char *label : labels) {
        LoadRow row;
        row.label = uiText(label);
        loadRows.append(row);
    }
}

// Leaves du and betaF alone: takeModulation() fills those, and they survive a new reading of the
// row.
void LoadRow::setReading(const LoadReading &reading)
{
    ua = reading.ua;
    ub = reading.ub;
    uc = reading.uc;
    uAvg = reading.uAvg;
    ia = reading.ia;
    ib = reading.ib;
    ic = reading.ic;
    pf = reading.pf;
    power = reading.power;
    frequency = reading.frequency;
    hasData = true;
}

int ReportData::nominalLoad(int row)
{
    return LoadSteps::nominalLoad(row);
}

QString ReportData::kindName(int kind)
{
    switch (kind) {
    case Modulation:
        return uiText("波动");
    case LoadStep:
        return uiText("突加 / 突卸");
    case Setting:
        return uiText("整定范围");
    case Harmonics:
        return uiText("波形畸变率");
    }
    return QString();
}

double ReportData::ratedVoltage() const
{
    return finiteOrZero(info.field("额定电压 V").toDouble());
}

// Unlike the rated voltage and power, an unknown frequency falls back to 50 Hz, so frequencyDrop()
// has a usable divisor.
double ReportData::ratedFrequency() const
{
    const double fr = info.field("额定频率 Hz").toDouble();
    return ratedValueKnown(fr) ? fr : 50.0;
}

// The field is in kW and the result in W: 12 gives 12000.
double ReportData::ratedPower() const
{
    return finiteOrZero(info.field("额定功率 kW").toDouble() * 1000.0);
}

// The first no-load row with data wins, so the last row serves only when the opening one was not
// read; -1 when neither was.
int ReportData::noLoadRow() const
{
    const QString noLoad = uiText("空载");
    for (int i = 0; i < loadRows.size(); ++i) {
        if (loadRows.at(i).label == noLoad && loadRows.at(i).hasData)
            return i;
    }
    return -1;
}

double ReportData::noLoadVoltage() const
{
    const int row = noLoadRow();
    return row < 0 ? 0 : finiteOrZero(loadRows.at(row).uAvg);
}

double ReportData::noLoadFrequency() const
{
    const int row = noLoadRow();
    return row < 0 ? 0 : finiteOrZero(loadRows.at(row).frequency);
}

// Signed percentage of the no-load voltage: 396 V against 400 V gives -1. The 0.001 limit also
// covers the 0 that noLoadVoltage() returns when there is no such reading.
double ReportData::voltageFromNoLoad(const LoadRow &row) const
{
    const double u0 = noLoadVoltage();
    return row.hasData && u0 > 0.001 ? (row.uAvg - u0) / u0 * 100.0 : Absent;
}

double ReportData::frequencyFromNoLoad(const LoadRow &row) const
{
    const double f0 = noLoadFrequency();
    return row.hasData && f0 > 0.001 ? (row.frequency - f0) / f0 * 100.0 : Absent;
}

// Half the spread between the highest and lowest average voltage, as a percentage of the rated
// one: 404 V and 396 V at 400 V rated give 8 / 800 * 100 = 1.
double ReportData::steadyVoltageDeviation() const
{
    const double ur = ratedVoltage();
    if (!ratedValueKnown(ur))
        return Absent;
    bool any = false;
    double high = 0;
    double low = 0;
    for (const LoadRow &row : loadRows) {
        if (!row.hasData || !std::isfinite(row.uAvg))
            continue;
        // The first usable row sets both ends; starting from the initial 0 would leave the low end
        // at 0.
        high = any ? qMax(high, row.uAvg) : row.uAvg;
        low = any ? qMin(low, row.uAvg) : row.uAvg;
        any = true;
    }
    return any ? (high - low) / (2 * ur) * 100.0 : Absent;
}

// The worst row counts. The flag tells a measured band of 0 from no measurement at all, which
// gives NaN.
double ReportData::frequencyBand() const
{
    bool any = false;
    double band = 0;
    for (const LoadRow &row : loadRows) {
        if (!row.hasBetaF || !std::isfinite(row.betaF))
            continue;
        any = true;
        band = qMax(band, row.betaF);
    }
    return any ? band : Absent;
}

// Measured from the rated frequency, not from a full-load reading: 51.5 Hz at no load and 50 Hz
// rated give 3.
double ReportData::frequencyDrop() const
{
    const double f0 = noLoadFrequency();
    if (!(f0 > 0.001))
        return Absent;
    const double fr = ratedFrequency();
    return (f0 - fr) / fr * 100.0;
}

// One matching row is enough, so 100% read only on the way down still counts. The argument picks
// the evidence: a meter reading, or a frequency band from takeModulation().
QStringList ReportData::missingEndSteps(bool hasLiveValues) const
{
    QStringList missing;
    for (const char *label : { "空载", "100%" }) {
        const QString name = uiText(label);
        bool found = false;
        for (const LoadRow &row : loadRows)
            found = found || (row.label == name && (hasLiveValues ? row.hasData : row.hasBetaF));
        if (!found)
            missing << name;
    }
    return missing;
}

// Either half is enough to succeed; a half that is not finite leaves the row's earlier value and
// flag in place.
ReportData::Taken ReportData::takeModulation(int row, const FlickerResult &result)
{
    if (row < 0 || row >= loadRows.size())
        return { false, uiText("请先在档位表里点选一个档位行, 再同步波动结果") };
    LoadRow &target = loadRows[row];
    QStringList parts;
    const double du = voltageModulation(result);
    if (std::isfinite(du)) {
        target.hasDu = true;
        target.du = du;
        parts << uiText("电压调制 δu %1 %").arg(du, 0, 'f', 3);
    }
    // The leading :: is needed because the member frequencyBand(), which takes no arguments, hides
    // the free function here.
    const double betaF = ::frequencyBand(result, ratedFrequency());
    if (std::isfinite(betaF)) {
        target.hasBetaF = true;
        target.betaF = betaF;
        parts << uiText("稳态频率带 βf %1 %").arg(betaF, 0, 'f', 3);
    }
    if (parts.isEmpty())
        return { false, uiText("波动数据无效(极值回 0) —— 请确认设备上已做过波动试验并召测到数据") };
    syncFlags[Modulation] = true;
    syncTexts[Modulation] = uiText("已写入「%1」档: %2").arg(target.label, parts.join(QStringLiteral(" · ")));
    return { true, syncTexts[Modulation] };
}

// Both directions share one flag and one text: either marks the kind as synced, and the later one
// replaces the text, while the two outcomes are kept separately.
ReportData::Taken ReportData::takeStep(bool decrease, const StepResult &result)
{
    const QString name = decrease ? uiText("突卸") : uiText("突加");
    const StepOutcome outcome = stepOutcome(result, ratedVoltage(), ratedFrequency());
    if (!outcome.valid())
        return { false, uiText("%1数据无效(回 0) —— 请先在该页做一次%1试验并读取曲线").arg(name) };
    (decrease ? stepDown : stepUp) = outcome;
    const bool voltage = outcome.voltageValid;
    const bool frequency = outcome.frequencyValid;

    // A half the meter did not deliver reads "—", not a perfect 0.
    syncTexts[LoadStep] = uiText("%1 · U 偏差 %2 % / 恢复 %3 s · F 偏差 %4 % / 恢复 %5 s")
                              .arg(name, reportNumber(voltage, outcome.du, 2), reportNumber(voltage, outcome.tu, 3),
                                   reportNumber(frequency, outcome.df, 2), reportNumber(frequency, outcome.tf, 3));
    syncFlags[LoadStep] = true;
    return { true, uiText("已同步: %1").arg(kindName(LoadStep)) };
}

// Voltage and frequency are judged separately; an invalid one keeps its earlier range, but the
// text names only what this call brought.
ReportData::Taken ReportData::takeSetting(const SettingSummary &summary)
{
    QStringList parts;
    const SettingRange voltage = settingRange(summary.ZD_Umax, summary.ZD_Umin, ratedVoltage());
    if (voltage.valid) {
        voltageRange = voltage;
        parts << uiText("电压整定 %1 / %2 %").arg(reportNumber(voltage.rise, 2), reportNumber(voltage.fall, 2));
    }
    const SettingRange frequency = settingRange(summary.ZD_Fmax, summary.ZD_Fmin, ratedFrequency());
    if (frequency.valid) {
        frequencyRange = frequency;
        parts << uiText("频率整定 %1 / %2 %").arg(reportNumber(frequency.rise, 2), reportNumber(frequency.fall, 2));
    }
    if (parts.isEmpty())
        return { false, uiText("整定数据无效(回 0) —— 请先在整定页启动整定试验, 再读取整定汇总") };
    syncFlags[Setting] = true;
    syncTexts[Setting] = parts.join(QStringLiteral(" · "));
    return { true, syncTexts[Setting] };
}

// One positive figure is enough, and the other is then stored as it came, even when it is 0.
ReportData::Taken ReportData::takeHarmonics(double u, double i)
{
    if (!positiveFinite(u) && !positiveFinite(i))
        return { false, uiText("谐波数据无效(畸变率全为 0) —— 请先启动谐波分析再读取") };
    thdValid = true;
    thdU = u;
    thdI = i;
    syncTexts[Harmonics] = uiText("波形正弦性畸变率   U %1 %   I %2 %").arg(reportNumber(u, 2), reportNumber(i, 2));
    syncFlags[Harmonics] = true;
    return { true, uiText("已同步: %1").arg(kindName(Harmonics)) };
}

// Each flag adds 0 or 1, so load steps in both directions count as one kind.
int ReportData::syncedKinds() const
{
    int n = 0;
    for (bool synced : syncFlags)
        n += synced;
    return n;
}

// Each row is rebuilt from its defaults with only the label carried over, since noLoadRow() and
// missingEndSteps() find rows by it. The entries in info, rated values included, stay.
void ReportData::clearResults()
{
    for (LoadRow &row : loadRows) {
        LoadRow fresh;
        fresh.label = row.label;
        row = fresh;
    }
    voltageRange = SettingRange();
    frequencyRange = SettingRange();
    thdValid = false;
    thdU = thdI = 0;
    stepUp = StepOutcome();
    stepDown = StepOutcome();
    syncFlags.fill(false);
    for (QString &text : syncTexts)
        text.clear();
    printedAt = QDateTime();
}
