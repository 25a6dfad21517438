// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Frame layouts of the meter's master/slave protocol.
//   host:  55H, address, command, data..., CS
//   meter: AAH, address, command, data..., CS
// CS is the low byte of the plain sum of every byte before it. A position
// inside a reply is given to the accessors as a frame index; data offset d
// is frame byte 3 + d.

namespace Kv {
constexpr quint8 HostStart = 0x55;
constexpr quint8 MeterStart = 0xAA;
constexpr int FrameOverhead = 4; // start flag, address, command, CS
constexpr int DataStart = 3;     // frame index of data offset 0
}

QByteArray buildFrame(quint8 address, quint8 command, const QByteArray &data);
quint8 sum8(const QByteArray &bytes);

// Request payload encodings: integers go big-endian, float bit patterns
// little-endian (the meter mixes both).
QByteArray int32LE(qint32 value);
QByteArray int32BE(qint32 value);
QByteArray floatPayload(float value);

// Reply accessors; out-of-range positions read as 0.
float floatAt(const QByteArray &frame, int position);
quint16 u16At(const QByteArray &frame, int position);
quint32 u32At(const QByteArray &frame, int position);

int replyLength(quint8 command, const QByteArray &payload);
bool checkReply(const QByteArray &frame, quint8 address, quint8 command);
QString hexBytes(const QByteArray &bytes, const QString &separator);
QString hexByte(quint8 value);
