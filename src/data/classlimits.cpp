// SPDX-License-Identifier: GPL-3.0-or-later
#include "classlimits.h"

namespace {

// ISO 8528-5, Table 4, operating limits of the performance classes G1 to
// G3. GB/T 2820.5-2009 adopts the 2005 edition identically and
// GB/T 2820.5-2025 the 2022 edition; both set these figures. An edition
// that changes them gets a table of its own below.
const ClassLimit iso8528Part5Limits[LimitQuantityCount] = {
    // quantity                                  atLeast  G1     G2     G3
    { LimitQuantity::FrequencyDroop,            false,   8.0,   5.0,   3.0 },
    { LimitQuantity::FrequencyBand,             false,   2.5,   1.5,   0.5 },
    { LimitQuantity::VoltageDeviation,          false,   5.0,   2.5,   1.0 },
    { LimitQuantity::FrequencyDipOnIncrease,    true,  -15.0, -10.0,  -7.0 },
    { LimitQuantity::FrequencyRiseOnDecrease,   false,  18.0,  12.0,  10.0 },
    { LimitQuantity::FrequencyRecoveryIncrease, false,  10.0,   5.0,   3.0 },
    { LimitQuantity::FrequencyRecoveryDecrease, false,  10.0,   5.0,   3.0 },
    { LimitQuantity::VoltageDipOnIncrease,      true,  -25.0, -20.0, -15.0 },
    { LimitQuantity::VoltageRiseOnDecrease,     false,  35.0,  25.0,  20.0 },
    { LimitQuantity::VoltageRecoveryIncrease,   false,  10.0,   6.0,   4.0 },
    { LimitQuantity::VoltageRecoveryDecrease,   false,  10.0,   6.0,   4.0 },
    { LimitQuantity::VoltageSettingRange,       true,    5.0,   5.0,   5.0 },
    { LimitQuantity::FrequencySettingDown,      true,    2.5,   2.5,   2.5, true }, // (2.5 + δfst) %
    { LimitQuantity::FrequencySettingUp,        true,    2.5,   2.5,   2.5 },
};

} // namespace

// Compares with the names performanceClassName gives, so the two functions stay each other's
// inverse. The match is exact: "G3" gives G3, while "g3" or "G3 " gives no class.
std::optional<PerformanceClass> parsePerformanceClass(const QString &text)
{
    if (text.isEmpty())
        return PerformanceClass::G2;
    for (int c = 1; c <= 4; ++c) {
        if (text == performanceClassName(PerformanceClass(c)))
            return PerformanceClass(c);
    }
    return std::nullopt;
}

QString performanceClassName(PerformanceClass cls)
{
    // Relies on the enum values being 1 to 4; renumbering them would change the texts and break
    // the loop in parsePerformanceClass.
    return QStringLiteral("G%1").arg(int(cls));
}

std::optional<double> ClassLimit::bound(PerformanceClass cls, double droop) const
{
    // For a plusDroop row with 2.5 in the table and a droop of 2.1 the bound is 4.6; other rows
    // ignore droop, whatever is passed.
    const double extra = plusDroop ? droop : 0.0;
    switch (cls) {
    case PerformanceClass::G1:
        return g1 + extra;
    case PerformanceClass::G2:
        return g2 + extra;
    case PerformanceClass::G3:
        return g3 + extra;
    case PerformanceClass::G4:
        break;
    }
    return std::nullopt;
}

// The list is built on the first call and lives until the program ends, so references into it may
// be kept. Both editions point to the same limits table: a changed figure there applies to both.
const QList<StandardEdition> &standardEditions()
{
    static const QList<StandardEdition> editions = {
        { "GB/T 2820.5-2009", "标准: GB/T 2820.5-2009", iso8528Part5Limits },
        { "GB/T 2820.5-2025", "标准: GB/T 2820.5-2025", iso8528Part5Limits },
    };
    return editions;
}

// The name must match exactly; an empty or unknown one falls through to the first entry, so the
// list must not be empty and its order decides the default.
const StandardEdition &standardEdition(const QString &name)
{
    const QList<StandardEdition> &editions = standardEditions();
    for (const StandardEdition &e : editions) {
        if (name == QLatin1String(e.name))
            return e;
    }
    return editions.first();
}
