// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordheader.h"

#include "link/kvcodec.h"

#include <algorithm>

namespace {

constexpr int MinimumFrame = 36; // header fields need the whole 14 bytes
constexpr int SamplesAt = 32;    // data offset of sample 0

// Both the header fields and the extremes can be negative, so the 16 bits are reread as two's
// complement: 0xFF38 gives -200.
qint16 signedAt(const QByteArray &frame, int dataOffset)
{
    return qint16(u16At(frame, Kv::DataStart + dataOffset));
}

} // namespace

double RecordHeader::sampleRate() const
{
    // Two code sets share the rates: 2 and 0x55 both give 2000. Callers must test for 0 before
    // dividing by the result.
    switch (LB_Mode) {
    case 1: case 0x54:
        return 1000;
    case 2: case 0x55:
        return 2000;
    case 3: case 0x56:
        return 4000;
    default:
        return 0;
    }
}

RecordReply decodeRecordReply(const QByteArray &frame)
{
    RecordReply reply;
    if (frame.size() < MinimumFrame)
        return reply;
    RecordHeader &h = reply.header;
    h.refPhase = quint8(frame.at(Kv::DataStart));
    h.LB_Mode = quint8(frame.at(Kv::DataStart + 1));
    h.Uk = signedAt(frame, 2);
    h.PT = qint32(u32At(frame, Kv::DataStart + 4));
    h.Umax = signedAt(frame, 8);
    h.Umin = signedAt(frame, 10);
    h.LB_Num = signedAt(frame, 12);

    // The frame's last byte is the checksum: available counts whole
    // samples in front of it.
    const int available = (frame.size() - MinimumFrame) / 2;
    const int n = h.LB_Num;
    const bool declared = n >= 1 && n <= RecordReply::MaxSamples;
    // A declared count is used only if the frame holds that many samples: with 5000 present, an
    // LB_Num of 3000 yields 3000 and one of 7000 yields 5000. A negative LB_Num counts as
    // undeclared. In the first branch a declared n always fits, being at most MaxSamples.
    int count;
    if (available > RecordReply::MaxSamples)
        count = declared ? n : RecordReply::MaxSamples;
    else
        count = declared && n <= available ? n : available;

    reply.samples.resize(count);
    // Samples arrive high byte first; reading them as unsigned bytes avoids sign extension before
    // the shift.
    const uchar *bytes = reinterpret_cast<const uchar *>(frame.constData()) + Kv::DataStart + SamplesAt;
    qint16 *out = reply.samples.data();
    for (int i = 0; i < count; ++i)
        out[i] = qint16(quint16(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    return reply;
}
