// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A number of the report as text: fixed-point with `decimals` digits, "—"
// when it is not finite, and without the sign of a value that rounds to
// zero (-0.004 with two decimals is 0.00, as a reader expects).
QString reportNumber(double value, int decimals);

// The same for a value that may be unusable: "—" when `usable` is false.
QString reportNumber(bool usable, double value, int decimals);

// The value a workbook cell with `decimals` digits stores: 0 for one that
// rounds to zero, so no "-0.00" reaches the sheet.
double reportCellValue(double value, int decimals);
