// SPDX-License-Identifier: GPL-3.0-or-later
// The transport's receive path: one reply awaited with a given length and
// command, the line's bytes arriving in pieces of random sizes, with noise,
// lone start flags, cut-short frames and replies to other commands in
// between. Whatever the pieces, the replies cut out must be exactly those a
// plain scan of the whole byte stream finds (skip to the next start flag;
// a valid frame there is taken whole, anything else costs one byte), and
// after every scan less than one frame's worth is left in the buffer.
//
// Input: the reply length (two bytes, big-endian; outside 4 .. 8192 it is
// folded into that range),
// the command, the seed of the piece sizes, then the bytes on the line.

#include "link/kvcodec.h"
#include "link/kvreplybuffer.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr quint8 Address = 1;
constexpr int HeaderBytes = 4;
constexpr int MaxLength = 8192;

[[noreturn]] void fail(const char *what, int index)
{
    std::fprintf(stderr, "fuzz_receive: %s (reply %d)\n", what, index);
    std::abort();
}

// Written apart from the codec on purpose: the frame rules as plainly as
// they can be said.
bool validReply(const QByteArray &stream, int at, int length, quint8 command)
{
    const auto byte = [&](int i) { return quint8(stream.at(at + i)); };
    if (byte(0) != 0xAA || byte(1) != Address || byte(2) != command)
        return false;
    unsigned sum = 0;
    for (int i = 0; i < length - 1; ++i)
        sum += byte(i);
    return quint8(sum) == byte(length - 1);
}

QList<QByteArray> plainScan(const QByteArray &stream, int length, quint8 command)
{
    QList<QByteArray> replies;
    int at = 0;
    for (;;) {
        while (at < stream.size() && quint8(stream.at(at)) != 0xAA)
            ++at;
        if (stream.size() - at < length)
            return replies;
        if (validReply(stream, at, length, command)) {
            replies << stream.mid(at, length);
            at += length;
        } else {
            ++at;
        }
    }
}

class PieceSizes
{
public:
    explicit PieceSizes(quint8 seed)
        : m_state(0x9E3779B9u ^ (quint32(seed) * 0x85EBCA6Bu)), m_max(maxFor(seed))
    {
    }
    int next()
    {
        // xorshift32
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return 1 + int(m_state % quint32(m_max));
    }

private:
    static int maxFor(quint8 seed)
    {
        static const int limits[] = { 1, 3, 17, 64, 509, 4096 };
        return limits[seed % (sizeof limits / sizeof limits[0])];
    }
    quint32 m_state;
    int m_max;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < size_t(HeaderBytes) || size > size_t(1 << 24))
        return 0;
    const int raw = int(data[0]) << 8 | data[1];
    const int length = raw >= 4 && raw <= MaxLength ? raw : 4 + raw % (MaxLength - 3);
    const quint8 command = data[2];
    PieceSizes pieces(data[3]);
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + HeaderBytes,
                                                      int(size) - HeaderBytes);

    const QList<QByteArray> expected = plainScan(stream, length, command);

    KvReplyBuffer buffer;
    QBuffer device;
    QList<QByteArray> got;
    QByteArray frame;
    bool viaDevice = false;
    for (int at = 0; at < stream.size();) {
        const int piece = std::min(pieces.next(), stream.size() - at);
        // Both ways in: straight appends, and reads from a device as the
        // transport does from its port.
        if (viaDevice) {
            device.close();
            device.setData(stream.constData() + at, piece);
            device.open(QIODevice::ReadOnly);
            if (buffer.readFrom(&device) != piece)
                fail("a device read lost bytes", int(got.size()));
        } else {
            buffer.append(stream.constData() + at, piece);
        }
        viaDevice = !viaDevice;
        at += piece;
        while (buffer.takeReply(length, Address, command, &frame))
            got << frame;
        // A whole frame with a wrong checksum stays only as the very last
        // bytes received, until more come (the transport asks again then).
        if (buffer.holdsCorruptReply()) {
            const QByteArray last = stream.mid(at - length, length);
            if (buffer.size() != length || quint8(last.at(0)) != 0xAA || quint8(last.at(1)) != Address
                || quint8(last.at(2)) != command || checkReply(last, Address, command))
                fail("a corrupt reply reported that is none", int(got.size()));
        } else if (buffer.size() >= length) {
            fail("a frame's worth left after the scan", int(got.size()));
        }
    }

    if (got.size() != expected.size())
        fail("a different number of replies", int(got.size()));
    for (int i = 0; i < got.size(); ++i) {
        if (got.at(i) != expected.at(i))
            fail("a different reply", i);
    }
    return 0;
}
