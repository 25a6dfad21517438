// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVector>
#include <QtGlobal>

#include <random>

// The generator set under test as the meter's inputs see it: terminal
// (secondary-side) voltages and currents of a three-phase 230 V / 50 Hz set
// under a lagging load, its harmonic content, and the transients the meter
// captures in its tests. Everything is drawn from one seeded generator, so
// the same seed and the same sequence of calls give the same values.
class SimGenerator
{
public:
    static constexpr double NominalVoltage = 230.0;
    static constexpr double NominalFrequency = 50.0;
    static constexpr int CycleSamples = 128;
    static constexpr int HarmonicCount = 50;  // THD, then orders 2 .. 50
    static constexpr int StepSamples = 1000;
    static constexpr double StepRate = 200.0; // samples per second
    static constexpr int SettingSamples = 200;
    static constexpr double SettingDuration = 60.0;
    static constexpr int RecordSamples = 30000;
    static constexpr int RecordCoefficient = 250; // Uk: volts = code * Uk / 10000
    static constexpr double FlickerDuration = 60.0;

    struct Phase {
        double voltage = 0; // V rms
        double current = 0; // A rms
        double angle = 0;   // degrees the current lags the voltage
    };

    struct Extremes {
        double umax = 0, umin = 0, fmax = 0, fmin = 0;
    };

    // A load bank on the set: at `time` (s of this generator's clock) the
    // bank is set to `percent` of the rated power.
    struct LoadChange {
        double time = 0;
        double percent = 0;
    };

    // One captured load step. The extremes are the minima of voltage and
    // frequency and the maximum of current for a load increase, the
    // opposite for a decrease.
    struct StepCapture {
        double voltageExtreme = 0, frequencyExtreme = 0, currentExtreme = 0;
        double voltageRecovery = 0, frequencyRecovery = 0; // s after the step
        double duration = 0;                               // s
        QVector<float> voltage, frequency, current;
    };

    explicit SimGenerator(quint32 seed = 1);

    void advance(double seconds);
    double time() const { return m_time; }

    // Puts the set on a load bank that follows `changes` (in time order),
    // unloaded before the first. The currents then follow the load, as a
    // share of `ratedWatts` at the terminals; the terminal voltage and the
    // frequency droop a little with the load, and after each change they
    // dip (or rise, for less load) and are back within 0.1 % of their new
    // steady values some `recoverySeconds` later. Without a load bank the
    // set runs at its fixed load of about 24 kW.
    void setLoadBank(const QVector<LoadChange> &changes, double ratedWatts, double recoverySeconds);
    bool hasLoadBank() const { return m_ratedWatts > 0; }
    // One more change, at `time`; earlier changes than the last are ignored.
    void changeLoad(double time, double percent);
    // The bank's setting now, in % of the rated power; 0 without a bank.
    double loadPercent() const;
    // How far voltage and frequency are from their steady values now, as a
    // fraction of them: the part of a load change not yet recovered.
    double voltageTransient() const;
    double frequencyTransient() const;

    // Readings with measurement noise; steadyPhase is the noiseless state
    // (used to integrate energy).
    Phase phase(int index);
    Phase steadyPhase(int index) const;
    double frequency();

    // Element 0 the distortion rate in %, element k the content of order
    // k + 1 in % of the fundamental.
    QVector<double> harmonics(bool current);
    // One cycle of the phase's voltage or current as signed meter codes.
    QVector<qint16> cycle(bool current, int phase);

    Extremes flickerRun(int phase);
    // Bands are in terminal volts and hertz; a band of 0 or less means 1 %
    // of the voltage and 0.5 % of the frequency.
    StepCapture stepTest(bool increase, int phase, double voltageBand, double frequencyBand);
    // The phase's voltage (V) or the frequency (Hz) while the set's
    // setting is moved to its upper and lower end and back.
    QVector<double> settingRun(bool frequency, int phase);

    // Terminal voltage codes at the record mode's rate (index 0 .. 4).
    QVector<qint16> record(int mode, int phase);
    static double recordRate(int mode);

private:
    double jitter(); // uniform in [-1, 1)
    double wander(double period, double phase) const;
    double harmonicShape(int order, bool current) const;
    double loadFraction() const;
    double loadTransient(double depth, double fall, double rise) const;

    std::mt19937 m_random;
    double m_time = 0;
    QVector<LoadChange> m_loadChanges;
    double m_ratedWatts = 0;
    double m_recoverySeconds = 0;
};
