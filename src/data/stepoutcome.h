// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One load step test (increase or decrease) judged against the rated
// values. The voltage half and the frequency half stand on their own:
// either may be missing from the meter.
struct StepOutcome
{
    bool voltageValid = false;
    double du = 0; // transient voltage deviation, %
    double tu = 0; // voltage recovery time, s
    bool frequencyValid = false;
    double df = 0; // transient frequency deviation, %
    double tf = 0; // frequency recovery time, s

    bool valid() const { return voltageValid || frequencyValid; }
};

// The transient deviation of a recorded extreme from the rated value in %,
// (extreme - rated) / rated x 100. NaN when the extreme is not a positive
// finite number (the meter reports a test it has not run as zeros) or the
// rated value is missing.
double transientDeviation(double extreme, double rated);

// A load step's extremes and recovery times against the rated values: each
// half is valid when its deviation can be computed, and then carries the
// recorded recovery time.
StepOutcome stepOutcome(double voltageMin, double voltageRecovery, double frequencyMin, double frequencyRecovery,
                        double ratedVoltage, double ratedFrequency);
