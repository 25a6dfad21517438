#pragma once

#include <QString>

// Display text of a live value: power factors with 4 decimals, angles with
// 3, everything else with decimals chosen by magnitude; "--" when the value
// is not a finite number.
QString formatValue(const QString &key, double value);
