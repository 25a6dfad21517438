// SPDX-License-Identifier: GPL-3.0-or-later
#include "valueformat.h"

#include <cmath>

// Picks a number's notation from its key's prefix first and its magnitude second, so larger values
// show fewer decimals, while the helpers below screen out NaN and infinity.
ValueNotation valueNotation(const QString &key, double value)
{
    if (key.startsWith(QLatin1String("PF")))
        return { 'f', 4 };
    if (key.startsWith(QLatin1String("Deg")))
        return { 'f', 3 };
    // The sign is ignored and each limit belongs to the larger range: -12.5 gives 12.5, passes the
    // test for 10 and shows as "-12.50".
    const double m = std::fabs(value);
    if (m >= 1000000.0)
        return { 'g', 8 };
    if (m >= 1000.0)
        return { 'f', 1 };
    if (m >= 10.0)
        return { 'f', 2 };
    if (m >= 1.0)
        return { 'f', 3 };
    if (m >= 0.001)
        return { 'f', 4 };
    return { 'f', 6 };
}

QString formatValue(const QString &key, double value)
{
    // Must come first: NaN fails each comparison in valueNotation and would be printed with six
    // decimals.
    if (!std::isfinite(value))
        return QStringLiteral("--");
    const ValueNotation n = valueNotation(key, value);
    return QString::number(value, n.format, n.precision);
}

QString fixedOrDash(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : missingValue();
}

QString missingValue()
{
    return QString(QChar(0x2014));
}

bool positiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

bool ratedValueKnown(double value)
{
    return std::isfinite(value) && value > 0.1;
}
