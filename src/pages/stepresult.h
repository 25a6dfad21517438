// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/stepoutcome.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// A load step test as the meter captured it, the reply to 0x7A with
// selector 0x62 (load increase) or 0x63 (load decrease): the bands and
// ratios in force, the recovery times and extremes, and the curve of the
// quantity asked for.
struct StepResult
{
    quint8 refPhase = 0;
    float U_ST = 0;     // V
    float F_ST = 0;     // Hz
    float PT = 0;
    float CT = 0;
    float TJ_Utime = 0; // s
    float TJ_Ftime = 0; // s
    float TJ_Umin = 0;  // V
    float TJ_Fmin = 0;  // Hz
    float TJ_Imax = 0;  // A
    float TJ_Time = 0;  // s
    float TJ_ADNum = 0; // points
    QVector<float> curve;

    // The request the reply answered, which the reply itself does not say:
    // the test's start command (0x62 load increase, 0x63 load decrease; 0
    // when unknown) and the quantity code (0 voltage, 1 frequency, 2
    // current). decodeStepReply leaves both 0.
    quint8 direction = 0;
    quint8 quantity = 0;

    bool isLoadDecrease() const { return direction == 0x63; }
};

// A frame of 48 bytes or less decodes to the default result. The curve
// holds the points the frame carries (at most 1500), or fewer when the
// meter's sample count TJ_ADNum, rounded, is positive and below that.
StepResult decodeStepReply(const QByteArray &frame);

// The result's extremes and recovery times against the rated values.
StepOutcome stepOutcome(const StepResult &result, double ratedVoltage, double ratedFrequency);
