// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>

// The harmonic analysis replies of the meter, for the reference phase.

// 0x73: 50 floats of voltage, then of current; element 0 the distortion
// rate in %, element k the content of order k + 1 in % of the fundamental.
// Both lists are empty when the frame is shorter than the full reply.
struct HarmonicReply
{
    QVector<float> voltage;
    QVector<float> current;
};
HarmonicReply decodeHarmonicReply(const QByteArray &frame);

// 0x71: one cycle of 128 signed 16-bit meter codes of voltage, then of
// current; both empty when the frame is shorter than the full reply.
struct WaveformReply
{
    QVector<double> voltage;
    QVector<double> current;
};
WaveformReply decodeWaveformReply(const QByteArray &frame);
