// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// The performance classes a generator set can be declared for. G4 has no
// figures of its own: its limits are agreed between maker and customer.
enum class PerformanceClass { G1 = 1, G2 = 2, G3 = 3, G4 = 4 };

// "G1" to "G4"; an empty text is G2, the class a new report starts with.
// Anything else gives no class.
std::optional<PerformanceClass> parsePerformanceClass(const QString &text);
QString performanceClassName(PerformanceClass cls);

// The quantities the operating limits bound, in the order the verdict
// lists them.
enum class LimitQuantity {
    FrequencyDroop,            // δfst, %
    FrequencyBand,             // βf, the largest of the steps (βfk), %
    VoltageDeviation,          // δUst, %
    FrequencyDipOnIncrease,    // δf of 突加, %
    FrequencyRiseOnDecrease,   // δf of 突卸, %
    FrequencyRecoveryIncrease, // s
    FrequencyRecoveryDecrease, // s
    VoltageDipOnIncrease,      // δu of 突加, %
    VoltageRiseOnDecrease,     // δu of 突卸, %
    VoltageRecoveryIncrease,   // s
    VoltageRecoveryDecrease,   // s
    VoltageSettingRange,       // rise and fall, %
    FrequencySettingDown,      // downward frequency setting range, %
    FrequencySettingUp,        // upward frequency setting range, %
};
constexpr int LimitQuantityCount = 14;

// One row of the limits table: a value meets a class when it is at most
// (or, for the dips and the setting ranges, at least) that class's figure.
struct ClassLimit
{
    LimitQuantity quantity;
    bool atLeast;
    double g1, g2, g3;
    // The figure is added to the set's frequency droop δfst: the downward
    // frequency setting range must cover the droop and then some.
    bool plusDroop = false;

    // The figure of cls, plus `droop` (δfst in %) for a plusDroop limit;
    // none for G4, which is never judged.
    std::optional<double> bound(PerformanceClass cls, double droop = 0) const;
};

// An edition of the standard the report is laid out after, with the
// limits it sets.
struct StandardEdition
{
    const char *name;         // "GB/T 2820.5-2009"
    const char *titleLine;    // the report's title line naming it (through uiText)
    const ClassLimit *limits; // LimitQuantityCount rows, in LimitQuantity order

    const ClassLimit &limit(LimitQuantity quantity) const { return limits[int(quantity)]; }
};

// Every edition the program knows, the default (the one the report has
// always printed) first.
const QList<StandardEdition> &standardEditions();
// The edition of that name; the default one for a name not in the list.
const StandardEdition &standardEdition(const QString &name);
