// SPDX-License-Identifier: GPL-3.0-or-later
#include "harmonicreply.h"

#include "link/kvcodec.h"

namespace {

// Harmonic reply: each group of 50 floats is followed by 40 unused bytes.
constexpr int HarmonicValues = 50;
// A list takes 50 * 4 = 200 bytes plus the 40 unused ones, so the current starts at 1 + 240 = 241
// and its last float ends before offset 441.
constexpr int HarmonicFrameLength = 485;
constexpr int VoltageHarmonicsAt = 1;
constexpr int CurrentHarmonicsAt = 241;

constexpr int WaveSamples = 128;
constexpr int WaveFrameLength = 517;
constexpr int VoltageWaveAt = 1;
// 128 codes of 2 bytes fill 256 bytes, so the current follows the voltage without a gap: 1 + 256 =
// 257.
constexpr int CurrentWaveAt = 257;

// dataOffset counts from Kv::DataStart; the caller checks the frame length beforehand.
QVector<float> floatsAt(const QByteArray &frame, int dataOffset, int count)
{
    QVector<float> values(count);
    for (int k = 0; k < count; ++k)
        values[k] = floatAt(frame, Kv::DataStart + dataOffset + 4 * k);
    return values;
}

QVector<double> codesAt(const QByteArray &frame, int dataOffset, int count)
{
    QVector<double> values(count);
    // The cast to qint16 restores the sign: 0xFFFF becomes -1, not 65535.
    for (int k = 0; k < count; ++k)
        values[k] = qint16(u16At(frame, Kv::DataStart + dataOffset + 2 * k));
    return values;
}

} // namespace

HarmonicReply decodeHarmonicReply(const QByteArray &frame)
{
    if (frame.size() < HarmonicFrameLength)
        return {};
    return { floatsAt(frame, VoltageHarmonicsAt, HarmonicValues), floatsAt(frame, CurrentHarmonicsAt, HarmonicValues) };
}

WaveformReply decodeWaveformReply(const QByteArray &frame)
{
    if (frame.size() < WaveFrameLength)
        return {};
    return { codesAt(frame, VoltageWaveAt, WaveSamples), codesAt(frame, CurrentWaveAt, WaveSamples) };
}
