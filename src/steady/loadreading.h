// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>

// The quantities a load step of the report holds, as one reading of the
// meter's full data block gives them (or as the mean of several).
struct LoadReading
{
    double ua = 0, ub = 0, uc = 0; // V
    double uAvg = 0;               // V
    double ia = 0, ib = 0, ic = 0; // A
    double pf = 0;
    double power = 0;     // W
    double frequency = 0; // Hz

    // Whether a full data block reply is long enough to hold them.
    static bool isReadable(const QByteArray &frame);
    static LoadReading fromDataBlock(const QByteArray &frame);
    // Field by field; an empty list gives zeros.
    static LoadReading mean(const QVector<LoadReading> &readings);

    bool isFinite() const;
};
