// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsummary.h"

#include "data/valueformat.h"
#include "link/kvcodec.h"
#include "pages/flickerresult.h"

#include <algorithm>

namespace {

constexpr int CurveMinimumFrame = 36;
constexpr int CurveCodesAt = 32;
constexpr int CurveMaxCodes = 200;

} // namespace

// Only five of the decoded fields are carried over. The return list fills SettingSummary by
// position, so its order must follow the struct's members.
SettingSummary decodeSettingSummary(const QByteArray &frame)
{
    // The meter sends the setting summary in the modulation result's layout.
    const FlickerResult f = decodeFlickerReply(frame);
    return { f.refPhase, f.BD_Umax, f.BD_Umin, f.BD_Fmax, f.BD_Fmin };
}

QVector<qint16> decodeSettingCurve(const QByteArray &frame)
{
    QVector<qint16> codes;
    if (frame.size() < CurveMinimumFrame)
        return codes;
    // Codes past the first 200 are ignored, whatever the frame's length.
    const int count = std::min(CurveMaxCodes, (frame.size() - (Kv::DataStart + CurveCodesAt)) / 2);
    codes.resize(count);
    for (int i = 0; i < count; ++i)
        codes[i] = qint16(u16At(frame, Kv::DataStart + CurveCodesAt + 2 * i));
    return codes;
}

SettingRange settingRange(double maximum, double minimum, double rated)
{
    // Returned as it stands, with valid false, when a value is unusable, which also keeps a
    // missing rated value out of the divisions. For a rated 400 with extremes 440 and 380, rise is
    // 10 and fall is 5. A maximum below the rated value gives a negative rise.
    SettingRange range;
    if (!positiveFinite(maximum) || !positiveFinite(minimum) || !ratedValueKnown(rated))
        return range;
    range.valid = true;
    range.rise = (maximum - rated) / rated * 100;
    range.fall = (rated - minimum) / rated * 100;
    return range;
}
