// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportnumber.h"

#include "data/valueformat.h"

namespace {

// Judges the rounded text by its digits alone, skipping sign and point: "-0.00" counts as zero,
// "-0.01" does not.
bool roundsToZero(const QString &fixed)
{
    for (QChar c : fixed) {
        if (c.isDigit() && c != QLatin1Char('0'))
            return false;
    }
    return true;
}

} // namespace

QString reportNumber(double value, int decimals)
{
    QString text = fixedOrDash(value, decimals);
    if (text.startsWith(QLatin1Char('-')) && roundsToZero(text))
        text.remove(0, 1);
    return text;
}

QString reportNumber(bool usable, double value, int decimals)
{
    return usable ? reportNumber(value, decimals) : missingValue();
}

double reportCellValue(double value, int decimals)
{
    // Other values pass through unrounded: with two decimals 1.234 stays 1.234, while -0.004
    // becomes 0.0.
    return roundsToZero(QString::number(value, 'f', decimals)) ? 0.0 : value;
}
