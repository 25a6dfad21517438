// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/classlimits.h"
#include "data/stepoutcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The quantities of one load step test, as the report prints them.
struct StepQuantities
{
    std::optional<double> voltageDeviation;   // δu, %
    std::optional<double> voltageRecovery;    // s
    std::optional<double> frequencyDeviation; // δf, %
    std::optional<double> frequencyRecovery;  // s
};

// The quantities of a load step outcome; a half the meter did not deliver
// is absent.
StepQuantities stepQuantities(const StepOutcome &outcome);

// The report's quantities that the performance classes bound. An absent
// value (or one that is not a finite number) is one the report has not
// got: it is "未测" and counts neither way.
struct VerdictInput
{
    std::optional<double> voltageDeviation; // δUst, %
    std::optional<double> frequencyBand;    // βfk, %
    std::optional<double> frequencyDroop;   // δfst, %, signed
    // The voltage setting range; judged when both directions are there.
    std::optional<double> voltageRise;
    std::optional<double> voltageFall;
    // The frequency setting range, each direction on its own.
    std::optional<double> frequencyRise; // upward, %
    std::optional<double> frequencyFall; // downward, %
    StepQuantities loadIncrease;
    StepQuantities loadDecrease;
    // The load steps a set-level figure is computed from must include the
    // no-load and the 100 % step: the labels of those missing. While any
    // is, the figure is "未测", whatever the other steps gave.
    QStringList voltageDeviationLacks; // steps without live values
    QStringList frequencyDroopLacks;   // steps without live values
    QStringList frequencyBandLacks;    // steps without a modulation result
};

enum class Verdict { Pass, Fail, NotMeasured, ByAgreement };

// One quantity judged against the declared class.
struct VerdictLine
{
    LimitQuantity quantity;
    ClassLimit rule;        // its row of the limits table
    QString name;           // the item, with its unit
    QVector<double> values; // rounded as printed; empty when the report has no value
    int decimals;           // the report's decimals for it
    QString measured;       // as the report prints it; "—" when it has no value
    QString limit;          // "≤ 5", "≥ -10"; "按协议" for G4
    Verdict verdict;
    // Why a value the report has is not judged ("缺少 100% 档的实测值");
    // empty otherwise.
    QString note;
    // The best class the value meets: 3, 2 or 1; 0 when it meets none;
    // -1 when not measured.
    int bestClass;
};

struct ClassVerdict
{
    PerformanceClass performanceClass; // the declared one
    QString standard;                  // the edition's name
    QString standardLine;              // "标准: GB/T 2820.5-2009", translated
    QList<VerdictLine> lines;          // one per quantity, in the order of the limits table

    int count(Verdict verdict) const;
    const VerdictLine &line(LimitQuantity quantity) const { return lines.at(int(quantity)); }
};

// Judges every quantity against the declared class. Each value is judged
// as the report prints it (rounded to its decimals there), so the figure
// the engineer reads and the verdict always agree. G4 is not judged.
ClassVerdict judgeClass(const VerdictInput &input, PerformanceClass cls, const StandardEdition &edition);

// "合格", "不合格", "未测", "按协议".
QString verdictText(Verdict verdict);
// "G3" / "G2" / "G1", "未达 G1", or "—" when not measured.
QString bestClassText(int bestClass);

// "按 G2 判定: 9 项合格, 1 项不合格, 2 项未测"; for G4 that the limits are
// by agreement.
QString overallText(const ClassVerdict &verdict);
// The best class the measured quantities reach, and those that fall short
// of it: "可达等级: G3, 除 突加 电压恢复时间 (s): G2".
QString bestClassSummary(const ClassVerdict &verdict);

// The load step page's verdict of one direction's four quantities:
// "G2: 合格", "G2: 不合格 (电压恢复 6.800 s > 6 s)", "G2: 合格 (频率偏差
// 未测)", "G2: 未测", "G4: 按协议".
QString stepVerdictText(const ClassVerdict &verdict, bool decrease);
