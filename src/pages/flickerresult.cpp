// SPDX-License-Identifier: GPL-3.0-or-later
#include "flickerresult.h"

#include "data/valueformat.h"
#include "link/kvcodec.h"

#include <limits>

namespace {

// Decodes the fluctuation reply into a FlickerResult and derives δu and βf from it, with NaN
// standing for a value that cannot be computed.
constexpr int MinimumFrame = 21;

} // namespace

FlickerResult decodeFlickerReply(const QByteArray &frame)
{
    FlickerResult r;
    if (frame.size() < MinimumFrame)
        return r;
    // One phase byte, then four floats of four bytes each: 17 bytes from DataStart on.
    r.refPhase = quint8(frame.at(Kv::DataStart));
    r.BD_Umax = floatAt(frame, Kv::DataStart + 1);
    r.BD_Umin = floatAt(frame, Kv::DataStart + 5);
    r.BD_Fmax = floatAt(frame, Kv::DataStart + 9);
    r.BD_Fmin = floatAt(frame, Kv::DataStart + 13);
    return r;
}

double voltageModulation(const FlickerResult &result)
{
    const double umax = result.BD_Umax;
    const double umin = result.BD_Umin;
    if (!positiveFinite(umax) || !positiveFinite(umin) || !(umax + umin > 0.1))
        return std::numeric_limits<double>::quiet_NaN();
    // The swing relative to the mean of the extremes: 231 V and 229 V give 2 * 2 / 460 * 100,
    // about 0.87 %.
    return 2 * (umax - umin) / (umax + umin) * 100;
}

double frequencyBand(const FlickerResult &result, double ratedFrequency)
{
    const double fmax = result.BD_Fmax;
    const double fmin = result.BD_Fmin;
    if (!positiveFinite(fmax) || !positiveFinite(fmin) || !ratedValueKnown(ratedFrequency))
        return std::numeric_limits<double>::quiet_NaN();
    // 50.2 Hz and 49.9 Hz at a rated 50 Hz give 0.3 / 50 * 100 = 0.6 %.
    return (fmax - fmin) / ratedFrequency * 100;
}
