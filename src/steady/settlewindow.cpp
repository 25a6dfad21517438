// SPDX-License-Identifier: GPL-3.0-or-later
#include "settlewindow.h"

#include "steady/loadsteps.h"

#include <cmath>
#include <limits>

namespace {

constexpr double LoadBand = 3.0;          // % of rated
constexpr double PowerSpread = 0.01;      // of rated
constexpr double VoltageSpread = 0.005;   // of the window mean
constexpr double FrequencySpread = 0.001; // of the window mean

bool within(double value, double mean, double spread)
{
    return std::abs(value - mean) <= spread;
}

} // namespace

void SettleWindow::reset(int nominalPercent, int previousPercent, double ratedWatts)
{
    m_nominal = nominalPercent;
    m_previous = previousPercent;
    m_ratedWatts = ratedWatts;
    m_loadPercent = 0;
    m_matched = -1;
    m_samples.clear();
}

bool SettleWindow::atLoad(double percent, int nominalPercent)
{
    // Power flowing back is no idle set either.
    return nominalPercent == 0 ? std::abs(percent) < LoadBand : std::abs(percent - nominalPercent) <= LoadBand;
}

SettleWindow::State SettleWindow::add(qint64 atMs, const LoadReading &reading)
{
    m_matched = -1;
    m_loadPercent = m_ratedWatts > 0 ? reading.power / m_ratedWatts * 100.0
                                     : std::numeric_limits<double>::quiet_NaN();
    // A reading with a value the meter could not give says nothing of the
    // set's steadiness: it breaks the window like a load off the mark.
    if (!reading.isFinite() || !atLoad(m_loadPercent, m_nominal)) {
        m_samples.clear();
        for (int row = 0; row < LoadSteps::Count && std::isfinite(m_loadPercent); ++row) {
            const int other = LoadSteps::nominalLoad(row);
            if (other != m_nominal && other != m_previous && atLoad(m_loadPercent, other)) {
                m_matched = other;
                return State::WrongLoad;
            }
        }
        return State::Waiting;
    }
    m_samples.append({ atMs, reading });
    // The oldest readings go until the rest agree: what remains is the
    // latest steady stretch (a single reading always is one).
    while (!steady())
        m_samples.removeFirst();
    return stableMs() >= m_lengthMs ? State::Settled : State::Settling;
}

qint64 SettleWindow::stableMs() const
{
    return m_samples.isEmpty() ? 0 : m_samples.constLast().atMs - m_samples.constFirst().atMs;
}

LoadReading SettleWindow::mean() const
{
    QVector<LoadReading> readings;
    readings.reserve(m_samples.size());
    for (const Sample &s : m_samples)
        readings.append(s.reading);
    return LoadReading::mean(readings);
}

bool SettleWindow::steady() const
{
    const LoadReading m = mean();
    for (const Sample &s : m_samples) {
        const LoadReading &r = s.reading;
        if (!within(r.power, m.power, PowerSpread * m_ratedWatts)
            || !within(r.ua, m.ua, VoltageSpread * std::abs(m.ua))
            || !within(r.ub, m.ub, VoltageSpread * std::abs(m.ub))
            || !within(r.uc, m.uc, VoltageSpread * std::abs(m.uc))
            || !within(r.frequency, m.frequency, FrequencySpread * std::abs(m.frequency)))
            return false;
    }
    return true;
}
