// SPDX-License-Identifier: GPL-3.0-or-later
#include "simgenerator.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// A slightly unbalanced three-phase load at a lagging power factor of
// about 0.85.
const double baseVoltage[3] = { 230.4, 229.7, 230.2 };
const double baseCurrent[3] = { 41.2, 39.8, 40.5 };
const double baseAngle[3] = { 30.2, 31.5, 32.1 };

// On a load bank: the currents at no load (exciter and auxiliaries) as a
// share of the rated ones; the steady droop of voltage and frequency at
// full load; the dip of voltage and frequency for a step of the full load.
constexpr double NoLoadCurrentShare = 0.01;
constexpr double VoltageDroop = 0.004;
constexpr double FrequencyDroop = 0.005;
constexpr double NoLoadFrequencyRise = 0.0025;
constexpr double VoltageDip = 0.12;
constexpr double FrequencyDip = 0.04;

double basePower()
{
    double p = 0;
    for (int k = 0; k < 3; ++k)
        p += baseVoltage[k] * baseCurrent[k] * std::cos(qDegreesToRadians(baseAngle[k]));
    return p;
}

constexpr double VoltageCodesPerVolt = 30.0;
constexpr double CurrentCodesPerAmp = 150.0;
constexpr double StepAt = 0.25; // s of steady state captured before the step

// A transient that leaves 0 quickly (time constant fall) and comes back
// slowly (time constant rise), scaled so that its peak is 1.
double transient(double t, double fall, double rise)
{
    if (t <= 0)
        return 0;
    const double peakAt = std::log(rise / fall) * rise * fall / (rise - fall);
    const double peak = std::exp(-peakAt / rise) - std::exp(-peakAt / fall);
    return (std::exp(-t / rise) - std::exp(-t / fall)) / peak;
}

// Seconds from the step until the curve stays inside steady +- band.
double recoveryTime(const QVector<float> &curve, double steady, double band)
{
    const int first = int(StepAt * SimGenerator::StepRate);
    int last = -1;
    for (int i = first; i < curve.size(); ++i) {
        if (std::abs(curve.at(i) - steady) > band)
            last = i;
    }
    return last < 0 ? 0.0 : (last + 1) / SimGenerator::StepRate - StepAt;
}

qint16 toCode(double value)
{
    return qint16(qBound(-32768.0, std::round(value), 32767.0));
}

// Setting runs move from the rated point to the upper end, across to the
// lower end and back, holding each end for a while: +1, -1 or between.
double settingProfile(int i)
{
    const auto ramp = [](int i, int from, int to) { return double(i - from) / double(to - from); };
    if (i < 20)
        return 0;
    if (i < 70)
        return ramp(i, 20, 70);
    if (i < 90)
        return 1;
    if (i < 150)
        return 1 - 2 * ramp(i, 90, 150);
    if (i < 170)
        return -1;
    return -1 + ramp(i, 170, 200);
}

} // namespace

SimGenerator::SimGenerator(quint32 seed)
    : m_random(seed)
{
}

void SimGenerator::advance(double seconds)
{
    if (seconds > 0)
        m_time += seconds;
}

double SimGenerator::jitter()
{
    return double(m_random()) / 2147483648.0 - 1.0;
}

double SimGenerator::wander(double period, double phase) const
{
    return std::sin(2 * M_PI * m_time / period + phase);
}

void SimGenerator::setLoadBank(const QVector<LoadChange> &changes, double ratedWatts, double recoverySeconds)
{
    m_loadChanges = changes;
    m_ratedWatts = ratedWatts;
    m_recoverySeconds = recoverySeconds;
}

void SimGenerator::changeLoad(double time, double percent)
{
    const double after = m_loadChanges.isEmpty() ? time : std::max(time, m_loadChanges.constLast().time);
    m_loadChanges.append({ after, percent });
}

double SimGenerator::loadPercent() const
{
    double percent = 0;
    for (const LoadChange &c : m_loadChanges) {
        if (c.time > m_time)
            break;
        percent = c.percent;
    }
    return percent;
}

double SimGenerator::loadFraction() const
{
    return loadPercent() / 100.0;
}

// The sum of the transients of every change so far: `depth` per unit of
// load added, of the opposite sign for load taken off. The shapes scale
// with the recovery time, which is about five time constants.
double SimGenerator::loadTransient(double depth, double fall, double rise) const
{
    const double tau = m_recoverySeconds / 5.0;
    double before = 0;
    double sum = 0;
    for (const LoadChange &c : m_loadChanges) {
        if (c.time > m_time)
            break;
        const double step = (c.percent - before) / 100.0;
        before = c.percent;
        sum -= depth * step * transient(m_time - c.time, tau * fall, tau * rise);
    }
    return sum;
}

double SimGenerator::voltageTransient() const
{
    return hasLoadBank() ? loadTransient(VoltageDip, 1.0 / 15, 1.0) : 0.0;
}

double SimGenerator::frequencyTransient() const
{
    return hasLoadBank() ? loadTransient(FrequencyDip, 1.0 / 5, 1.0) : 0.0;
}

SimGenerator::Phase SimGenerator::steadyPhase(int index) const
{
    const int k = qBound(0, index, 2);
    Phase p;
    p.voltage = baseVoltage[k] * (1 + 0.0015 * wander(23, k));
    p.current = baseCurrent[k] * (1 + 0.004 * wander(37, 2 * k));
    p.angle = baseAngle[k];
    if (hasLoadBank()) {
        const double x = loadFraction();
        p.voltage *= (1 - VoltageDroop * x) * (1 + voltageTransient());
        p.current *= m_ratedWatts / basePower() * std::max(x, NoLoadCurrentShare);
    }
    return p;
}

SimGenerator::Phase SimGenerator::phase(int index)
{
    Phase p = steadyPhase(index);
    p.voltage *= 1 + 0.0004 * jitter();
    p.current *= 1 + 0.0015 * jitter();
    p.angle += 0.15 * jitter();
    return p;
}

double SimGenerator::frequency()
{
    double f = NominalFrequency;
    if (hasLoadBank())
        f *= (1 + NoLoadFrequencyRise - FrequencyDroop * loadFraction()) * (1 + frequencyTransient());
    return f + 0.015 * wander(41, 0) + 0.003 * jitter();
}

double SimGenerator::harmonicShape(int order, bool current) const
{
    if (order % 2)
        return (current ? 25.0 : 8.0) / std::pow(order, 1.3);
    return (current ? 0.3 : 0.1) / order;
}

QVector<double> SimGenerator::harmonics(bool current)
{
    QVector<double> h(HarmonicCount, 0.0);
    double squares = 0;
    for (int k = 1; k < HarmonicCount; ++k) {
        h[k] = harmonicShape(k + 1, current) * (1 + 0.01 * jitter());
        squares += h[k] * h[k];
    }
    h[0] = std::sqrt(squares);
    return h;
}

QVector<qint16> SimGenerator::cycle(bool current, int phaseIndex)
{
    const Phase p = steadyPhase(phaseIndex);
    const double rms = current ? p.current * CurrentCodesPerAmp : p.voltage * VoltageCodesPerVolt;
    const double lag = current ? qDegreesToRadians(p.angle) : 0.0;
    QVector<qint16> codes(CycleSamples);
    for (int i = 0; i < CycleSamples; ++i) {
        const double theta = 2 * M_PI * i / CycleSamples - lag;
        double v = std::sin(theta);
        // Harmonic phases scattered by order (golden angle): aligned phases
        // would add up to a sawtooth corner no generator shows.
        for (int n = 2; n <= HarmonicCount; ++n)
            v += harmonicShape(n, current) / 100.0 * std::sin(n * theta + 2.39996 * n * n);
        codes[i] = toCode(M_SQRT2 * rms * v + 3 * jitter());
    }
    return codes;
}

SimGenerator::Extremes SimGenerator::flickerRun(int phaseIndex)
{
    const double u = steadyPhase(phaseIndex).voltage;
    Extremes e;
    e.umax = u * (1 + 0.0042 + 0.0006 * jitter());
    e.umin = u * (1 - 0.0038 + 0.0006 * jitter());
    e.fmax = NominalFrequency * (1 + 0.0021 + 0.0003 * jitter());
    e.fmin = NominalFrequency * (1 - 0.0019 + 0.0003 * jitter());
    return e;
}

SimGenerator::StepCapture SimGenerator::stepTest(bool increase, int phaseIndex, double voltageBand,
                                                 double frequencyBand)
{
    const Phase steady = steadyPhase(phaseIndex);
    const double u0 = steady.voltage;
    const double f0 = NominalFrequency + 0.01 * jitter();
    const double loaded = steady.current;
    const double idle = 0.06 * loaded;
    const double du = (increase ? 0.14 : -0.11) * (1 + 0.05 * jitter());
    const double df = (increase ? 0.042 : -0.032) * (1 + 0.05 * jitter());

    StepCapture c;
    c.duration = StepSamples / StepRate;
    c.voltage.resize(StepSamples);
    c.frequency.resize(StepSamples);
    c.current.resize(StepSamples);
    for (int i = 0; i < StepSamples; ++i) {
        const double t = i / StepRate - StepAt;
        double amps;
        if (increase)
            amps = t < 0 ? idle : loaded * (1 + 0.35 * std::exp(-t / 0.12));
        else
            amps = t < 0 ? loaded : idle + (loaded - idle) * std::exp(-t / 0.015);
        c.voltage[i] = float(u0 * (1 - du * transient(t, 0.02, 0.35)) + 0.15 * jitter());
        c.frequency[i] = float(f0 * (1 - df * transient(t, 0.08, 0.9)) + 0.004 * jitter());
        c.current[i] = float(amps + 0.05 * jitter());
    }

    const auto extreme = [](const QVector<float> &v, bool low) {
        const auto range = std::minmax_element(v.cbegin(), v.cend());
        return double(low ? *range.first : *range.second);
    };
    c.voltageExtreme = extreme(c.voltage, increase);
    c.frequencyExtreme = extreme(c.frequency, increase);
    c.currentExtreme = extreme(c.current, !increase);
    c.voltageRecovery = recoveryTime(c.voltage, u0, voltageBand > 0 ? voltageBand : 0.01 * u0);
    c.frequencyRecovery = recoveryTime(c.frequency, f0, frequencyBand > 0 ? frequencyBand : 0.005 * f0);
    return c;
}

QVector<double> SimGenerator::settingRun(bool frequency, int phaseIndex)
{
    const double rated = frequency ? NominalFrequency : steadyPhase(phaseIndex).voltage;
    const double span = frequency ? 0.05 : 0.055;
    const double noise = frequency ? 0.003 : 0.1;
    QVector<double> run(SettingSamples);
    for (int i = 0; i < SettingSamples; ++i)
        run[i] = rated * (1 + span * settingProfile(i)) + noise * jitter();
    return run;
}

double SimGenerator::recordRate(int mode)
{
    switch (mode) {
    case 0:
        return 2 * NominalFrequency; // P-P: one peak per half cycle
    case 1:
        return 1000;
    case 2:
        return 2000;
    case 3:
        return 4000;
    default:
        return NominalFrequency * CycleSamples; // harmonic mode
    }
}

QVector<qint16> SimGenerator::record(int mode, int phaseIndex)
{
    const double rate = recordRate(mode);
    const double peak = M_SQRT2 * steadyPhase(phaseIndex).voltage;
    const double codesPerVolt = 10000.0 / RecordCoefficient;
    // A load step partway through, so the record shows an event.
    const double eventAt = 0.4 * RecordSamples / rate;
    QVector<qint16> samples(RecordSamples);
    for (int i = 0; i < RecordSamples; ++i) {
        const double t = i / rate;
        const double amplitude = peak * (1 - 0.12 * transient(t - eventAt, 0.02, 0.35));
        double volts;
        if (mode == 0) {
            volts = (i % 2 ? -amplitude : amplitude) + 0.2 * jitter();
        } else {
            const double theta = 2 * M_PI * NominalFrequency * t;
            volts = amplitude * (std::sin(theta) + 0.02 * std::sin(5 * theta + 0.3)) + 0.2 * jitter();
        }
        samples[i] = toCode(volts * codesPerVolt);
    }
    return samples;
}
