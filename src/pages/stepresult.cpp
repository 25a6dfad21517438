// SPDX-License-Identifier: GPL-3.0-or-later
#include "stepresult.h"

#include "link/kvcodec.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MinimumFrame = 49;
constexpr int CurveAt = 45; // data offset of curve value 0
constexpr int MaxPoints = 1500;

} // namespace

StepResult decodeStepReply(const QByteArray &frame)
{
    StepResult r;
    if (frame.size() < MinimumFrame)
        return r;
    const auto value = [&frame](int dataOffset) { return floatAt(frame, Kv::DataStart + dataOffset); };
    r.refPhase = quint8(frame.at(Kv::DataStart));
    float *const header[] = { &r.U_ST,    &r.F_ST,    &r.PT,      &r.CT,      &r.TJ_Utime,
                              &r.TJ_Ftime, &r.TJ_Umin, &r.TJ_Fmin, &r.TJ_Imax, &r.TJ_Time };
    for (int k = 0; k < 10; ++k)
        *header[k] = value(1 + 4 * k);
    r.TJ_ADNum = value(41);

    const int available = std::min(MaxPoints, (frame.size() - MinimumFrame) / 4);
    int count = available;
    // The declared count, rounded half up, counts only when it lies in
    // 1 .. available - 1; compared as a double first, because a NaN or a
    // huge value has no integer.
    const double declared = double(r.TJ_ADNum) + 0.5;
    if (std::isfinite(declared) && declared >= 1.0 && declared < available)
        count = int(declared);
    r.curve.resize(count);
    for (int i = 0; i < count; ++i)
        r.curve[i] = value(CurveAt + 4 * i);
    return r;
}

StepOutcome stepOutcome(const StepResult &result, double ratedVoltage, double ratedFrequency)
{
    return stepOutcome(result.TJ_Umin, result.TJ_Utime, result.TJ_Fmin, result.TJ_Ftime, ratedVoltage, ratedFrequency);
}
