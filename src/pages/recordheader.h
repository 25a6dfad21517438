// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The header of the meter's waveform record (reply to 0x7A with the
// selector 7). Umax and Umin are raw codes like the samples.
struct RecordHeader
{
    quint8 refPhase = 0;
    quint8 LB_Mode = 0;
    qint16 Uk = 0;     // volts = code × Uk ÷ 10000
    qint32 PT = 0;     // reported only; the samples are terminal voltages
    qint16 Umax = 0;
    qint16 Umin = 0;
    qint16 LB_Num = 0; // points recorded, as the meter counts them

    // Samples per second of the record mode; 0 when the mode has no fixed
    // rate (P-P, harmonics, unknown codes) and the axis counts samples.
    double sampleRate() const;
};

// A decoded record: the header and the signed 16-bit samples it holds.
struct RecordReply
{
    static constexpr int MaxSamples = 30000;

    RecordHeader header;
    QVector<qint16> samples;
};

// A frame of 35 bytes or less gives a zero header and no samples. The
// sample count is LB_Num when it lies in 1 .. 30000 and the frame holds
// that many; an LB_Num of 0 or above 30000 takes every sample the frame
// holds, at most 30000.
RecordReply decodeRecordReply(const QByteArray &frame);
