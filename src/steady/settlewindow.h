// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "steady/loadreading.h"

#include <QVector>
#include <QtGlobal>

// Decides, reading by reading, when the set has settled at the load of one
// load step. A reading is at the step's load when the total active power
// lies within 3 % of rated of the nominal load (for no load: below 3 % of
// rated). The window is the longest run of the latest readings at that load
// in which the power stays within 1 % of rated, every phase voltage within
// 0.5 % and the frequency within 0.1 % of their means over the run; the set
// has settled once that run spans the window length. A power at another
// row's load is a load that does not match the step, unless it is the load
// of the step before, which the bank has simply not left yet.
class SettleWindow
{
public:
    enum class State { Waiting, WrongLoad, Settling, Settled };

    // A new load step: nominal load in % of ratedWatts, after a step at
    // previousPercent (-1: none). Drops the readings.
    void reset(int nominalPercent, int previousPercent, double ratedWatts);
    void setLength(qint64 ms) { m_lengthMs = ms; }

    // A reading taken at atMs of a monotonic clock; the state after it.
    State add(qint64 atMs, const LoadReading &reading);
    // A gap in the readings (a read that failed): the window starts over,
    // since nothing is known of the set in between.
    void restart() { m_samples.clear(); }

    int nominalPercent() const { return m_nominal; }
    // The latest reading's power in % of rated; NaN when it had none.
    double loadPercent() const { return m_loadPercent; }
    // After WrongLoad: the other nominal load the power matches.
    int matchedPercent() const { return m_matched; }
    qint64 stableMs() const;
    int count() const { return m_samples.size(); }
    LoadReading mean() const;

    // Whether a load of `percent` % of rated is at the nominal load.
    static bool atLoad(double percent, int nominalPercent);

private:
    struct Sample
    {
        qint64 atMs;
        LoadReading reading;
    };
    bool steady() const;

    int m_nominal = 0;
    int m_previous = -1;
    double m_ratedWatts = 0;
    qint64 m_lengthMs = 10000;
    double m_loadPercent = 0;
    int m_matched = -1;
    QVector<Sample> m_samples;
};
