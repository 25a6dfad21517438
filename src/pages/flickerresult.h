// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The meter's modulation (fluctuation) test result, the reply to 0x61:
// the reference phase code and the extremes of its RMS voltage and of the
// frequency recorded while the set ran in the fluctuation condition.
struct FlickerResult
{
    quint8 refPhase = 0;
    float BD_Umax = 0; // V
    float BD_Umin = 0; // V
    float BD_Fmax = 0; // Hz
    float BD_Fmin = 0; // Hz
};

// A frame of 20 bytes or less decodes to all zero.
FlickerResult decodeFlickerReply(const QByteArray &frame);

// Voltage modulation δu in %: 2 (Umax - Umin) / (Umax + Umin) x 100. NaN
// when it cannot be computed: an extreme not a positive finite number, or
// their sum not above 0.1.
double voltageModulation(const FlickerResult &result);

// Steady-state frequency band βf in %: (Fmax - Fmin) / rated x 100. NaN
// when an extreme is not a positive finite number or the rated frequency
// is missing (0.1 or below).
double frequencyBand(const FlickerResult &result, double ratedFrequency);
