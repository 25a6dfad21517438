// SPDX-License-Identifier: GPL-3.0-or-later
#include "loadreading.h"

#include "link/kvcodec.h"

#include <cmath>

namespace {

// Shorter replies cannot hold the values a load step takes.
constexpr int ShortestDataBlock = 106;

double value(const QByteArray &frame, int dataOffset)
{
    return floatAt(frame, Kv::DataStart + dataOffset);
}

// The fields in one order, for the operations that treat them alike.
constexpr double LoadReading::*Fields[] = {
    &LoadReading::ua, &LoadReading::ub, &LoadReading::uc, &LoadReading::uAvg, &LoadReading::ia,
    &LoadReading::ib, &LoadReading::ic, &LoadReading::pf, &LoadReading::power, &LoadReading::frequency,
};

} // namespace

bool LoadReading::isReadable(const QByteArray &frame)
{
    return frame.size() > ShortestDataBlock;
}

LoadReading LoadReading::fromDataBlock(const QByteArray &frame)
{
    // Data offsets of U1, U2, U3, SU, I1, I2, I3, SPF, SP and F1.
    LoadReading r;
    r.ua = value(frame, 0);
    r.ub = value(frame, 4);
    r.uc = value(frame, 8);
    r.uAvg = value(frame, 12);
    r.ia = value(frame, 16);
    r.ib = value(frame, 20);
    r.ic = value(frame, 24);
    r.power = value(frame, 44);
    r.pf = value(frame, 92);
    r.frequency = value(frame, 96);
    return r;
}

LoadReading LoadReading::mean(const QVector<LoadReading> &readings)
{
    LoadReading m;
    if (readings.isEmpty())
        return m;
    for (double LoadReading::*f : Fields) {
        double sum = 0;
        for (const LoadReading &r : readings)
            sum += r.*f;
        m.*f = sum / readings.size();
    }
    return m;
}

bool LoadReading::isFinite() const
{
    for (double LoadReading::*f : Fields) {
        if (!std::isfinite(this->*f))
            return false;
    }
    return true;
}
