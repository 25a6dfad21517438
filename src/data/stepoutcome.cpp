// SPDX-License-Identifier: GPL-3.0-or-later
#include "stepoutcome.h"

#include "data/valueformat.h"

#include <cmath>
#include <limits>

// Judges a load step's lowest voltage and frequency against their rated values, each by itself.
// stepOutcome() runs both through transientDeviation(), whose NaN leaves that half invalid at its
// default zeros, recovery time included. A minimum of 207 against a rated 230 gives -10 %.
double transientDeviation(double extreme, double rated)
{
    if (!positiveFinite(extreme) || !ratedValueKnown(rated))
        return std::numeric_limits<double>::quiet_NaN();
    return (extreme - rated) / rated * 100;
}

StepOutcome stepOutcome(double voltageMin, double voltageRecovery, double frequencyMin, double frequencyRecovery,
                        double ratedVoltage, double ratedFrequency)
{
    StepOutcome outcome;
    const double du = transientDeviation(voltageMin, ratedVoltage);
    const double df = transientDeviation(frequencyMin, ratedFrequency);
    outcome.voltageValid = std::isfinite(du);
    if (outcome.voltageValid) {
        outcome.du = du;
        outcome.tu = voltageRecovery;
    }
    outcome.frequencyValid = std::isfinite(df);
    if (outcome.frequencyValid) {
        outcome.df = df;
        outcome.tf = frequencyRecovery;
    }
    return outcome;
}
