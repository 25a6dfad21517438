// SPDX-License-Identifier: GPL-3.0-or-later
// Every reply decoder on any bytes taken as a reply frame: whatever the
// meter or the line delivers, decoding must stay inside the frame and
// clear of undefined behaviour (the sanitizers watch both).
//
// The decoders are declared in the data and page headers, all of which
// replydecoders.h includes; a new decoder is one more line in the list.

#include "link/kvcodec.h"
#include "replydecoders.h"

#include <QByteArray>

#include <climits>
#include <cstdint>

namespace {

// Keeps a result alive, so no decoding is optimised away.
template <typename T>
void keep(const T &value)
{
    asm volatile("" : : "r"(&value) : "memory");
}

// The accessors at any position at all, the first four bytes taken as one.
void accessors(const QByteArray &frame)
{
    const int position = int(u32At(frame, 0));
    keep(floatAt(frame, position));
    keep(u16At(frame, position));
    keep(u32At(frame, position));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(INT_MAX))
        return 0;
    const QByteArray frame = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    accessors(frame);
    keep(decodeDataBlock(frame, fullItemList()));
    keep(decodeDataBlock(frame, partialItemList53()));
    keep(decodeDataBlock(frame, partialItemList10()));
    keep(decodeParamBlock(frame));
    keep(decodeFlickerReply(frame));
    keep(decodeStepReply(frame));
    keep(decodeSettingSummary(frame));
    keep(decodeSettingCurve(frame));
    keep(decodeRecordReply(frame));
    keep(decodeHarmonicReply(frame));
    keep(decodeWaveformReply(frame));
    return 0;
}
