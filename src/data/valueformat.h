// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Display text of a live value: power factors with 4 decimals, angles with
// 3, everything else with decimals chosen by magnitude; "--" when the value
// is not a finite number.
QString formatValue(const QString &key, double value);

// How formatValue writes a finite value: 'f' (fixed-point) or 'g' (8
// significant digits) and the digits. For anything else that must show a
// live value as the page does.
struct ValueNotation
{
    char format;
    int precision;
};
ValueNotation valueNotation(const QString &key, double value);

// A measured or derived number in fixed-point notation with `decimals`
// digits; "—" (U+2014) when it is not finite, so a NaN or infinity from the
// meter never shows as "nan" or "inf".
QString fixedOrDash(double value, int decimals);

// The "—" that stands for a value that cannot be computed.
QString missingValue();

// A meter value that an extreme or a derived value can be built on: finite
// and above 0 (the meter reports a test it has not run as zeros).
bool positiveFinite(double value);

// A rated voltage or frequency that values can be related to: finite and
// above 0.1 (0 until the parameter block has been read).
bool ratedValueKnown(double value);
