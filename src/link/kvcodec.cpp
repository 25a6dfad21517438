// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvcodec.h"

#include <cstring>

namespace {

// Where char is signed, 0xAA would read as -86 and never match a start flag, hence the cast. The
// index must be valid, so callers check the length first.
quint8 byteAt(const QByteArray &a, int i)
{
    return static_cast<quint8>(a.at(i));
}

// Whether `width` bytes from `position` lie inside the frame. Written so
// that nothing can overflow: a position near INT_MAX must not wrap round
// into the array.
bool fits(const QByteArray &frame, int position, int width)
{
    // A frame shorter than `width` makes the right side negative, which no accepted position
    // satisfies.
    return position >= 0 && position <= frame.size() - width;
}

// Lengths count the whole frame, start flag to checksum, so 24 means 20 data bytes and 4 a reply
// without data. 0 marks an unknown command, which KvTransport::request refuses unless its caller
// gives a length.
int fixedReplyLength(quint8 command)
{
    switch (command) {
    case 0x30: case 0x31: case 0x32: case 0x33:
        return 24;
    case 0x34:
        return 44;
    case 0x35: case 0x36: case 0x37: case 0x38:
    case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E:
    case 0x40: case 0x41: case 0x42:
    case 0x50: case 0x51: case 0x52:
    case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C:
    case 0x60: case 0x62: case 0x63:
    case 0x70: case 0x72:
    case 0x76: case 0x77: case 0x78:
    case 0x7D:
        return 4;
    case 0x39:
        return 32;
    case 0x3F:
        return 72;
    case 0x43:
        return 12;
    case 0x44:
        return 5;
    case 0x46: case 0x47:
        return 8;
    case 0x48:
        return 12;
    case 0x49:
        return 92;
    case 0x4A:
        return 36;
    case 0x4B: case 0x4C:
        return 8;
    case 0x61:
        return 21;
    case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69:
        return 417;
    case 0x71:
        return 517;
    case 0x73:
        return 485;
    case 0x74:
        return 21;
    case 0x98:
        return 44;
    case 0x99:
        return 216;
    case 0x9A:
        return 280;
    default:
        return 0;
    }
}

// 0x7A reads a captured curve; which one (and so its length) is chosen by
// the first payload byte.
int curveReplyLength(const QByteArray &payload)
{
    // Without a first byte no curve is chosen, and reading index 0 would be out of range.
    if (payload.isEmpty())
        return 0;
    const quint8 b = byteAt(payload, 0);
    if (b <= 5)
        return 436;
    if (b == 7)
        return 60036;
    if (b == 0x62 || b == 0x63)
        return 6049;
    return 0;
}

// The cast keeps the sum modulo 256: 0xAA + 0x60 is 0x10A and leaves 0x0A. Taking a pointer and
// count lets checkReply leave out the last byte without copying the frame.
quint8 sumBytes(const char *data, int count)
{
    quint8 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(data[i]));
    return sum;
}

} // namespace

quint8 sum8(const QByteArray &bytes)
{
    return sumBytes(bytes.constData(), bytes.size());
}

QByteArray buildFrame(quint8 address, quint8 command, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(data.size() + Kv::FrameOverhead);
    frame.append(static_cast<char>(Kv::HostStart));
    frame.append(static_cast<char>(address));
    frame.append(static_cast<char>(command));
    frame.append(data);
    // The sum is taken before the append, so it covers start flag, address, command and data: 55
    // 01 30 ends in 86.
    frame.append(static_cast<char>(sum8(frame)));
    return frame;
}

QByteArray int32LE(qint32 value)
{
    // Shifting an unsigned copy keeps negative values well defined; 0x12345678 becomes 78 56 34
    // 12.
    const quint32 v = static_cast<quint32>(value);
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

QByteArray int32BE(qint32 value)
{
    const quint32 v = static_cast<quint32>(value);
    QByteArray out(4, '\0');
    // Index 0 gets the shift by 24, so the highest byte goes first.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
    return out;
}

QByteArray floatPayload(float value)
{
    qint32 bits;
    // Copies the bit pattern rather than converting the number: 1.0f is 0x3F800000 and goes out as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    return int32LE(bits);
}

float floatAt(const QByteArray &frame, int position)
{
    // The 0 returned here looks like a measured 0, so a caller that must tell them apart has to
    // check the frame's length itself.
    if (!fits(frame, position, 4))
        return 0.0f;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    const quint32 bits = quint32(byteAt(frame, position))
        | quint32(byteAt(frame, position + 1)) << 8
        | quint32(byteAt(frame, position + 2)) << 16
        | quint32(byteAt(frame, position + 3)) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint16 u16At(const QByteArray &frame, int position)
{
    if (!fits(frame, position, 2))
        return 0;
    // Integers in replies are read high byte first, unlike floats: 01 2C gives 300.
    return static_cast<quint16>(byteAt(frame, position) << 8 | byteAt(frame, position + 1));
}

quint32 u32At(const QByteArray &frame, int position)
{
    if (!fits(frame, position, 4))
        return 0;
    return quint32(byteAt(frame, position)) << 24
        | quint32(byteAt(frame, position + 1)) << 16
        | quint32(byteAt(frame, position + 2)) << 8
        | quint32(byteAt(frame, position + 3));
}

// The payload matters for 0x7A alone, since there the same command returns curves of different
// lengths.
int replyLength(quint8 command, const QByteArray &payload)
{
    if (command == 0x7A)
        return curveReplyLength(payload);
    return fixedReplyLength(command);
}

bool checkReply(const QByteArray &frame, quint8 address, quint8 command)
{
    // Guards the fixed indexes read below. The length is not compared with replyLength; takeReply
    // passes a view of exactly the expected size.
    if (frame.size() < Kv::FrameOverhead)
        return false;
    if (byteAt(frame, 0) != Kv::MeterStart || byteAt(frame, 1) != address
        || byteAt(frame, 2) != command)
        return false;
    // Summed last, so a frame with the wrong header is rejected without walking its up to 60036
    // bytes.
    return byteAt(frame, frame.size() - 1) == sumBytes(frame.constData(), frame.size() - 1);
}

QString hexByte(quint8 value)
{
    // Padding to two digits keeps 0x0A as "0A"; toUpper is needed because arg writes hex letters
    // in lower case.
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString hexBytes(const QByteArray &bytes, const QString &separator)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (int i = 0; i < bytes.size(); ++i) {
        // Separators go only between bytes, so none trails the last one.
        if (i > 0)
            out += separator;
        const quint8 b = byteAt(bytes, i);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
    }
    return out;
}
