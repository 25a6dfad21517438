// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvreplybuffer.h"

#include "kvcodec.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {
// One read takes at most this much, so a flood of bytes is consumed (and
// its noise dropped) piece by piece instead of piling up in memory.
constexpr qint64 ReadPiece = 1 << 20;
}

qint64 KvReplyBuffer::readFrom(QIODevice *device)
{
    const qint64 available = std::min(device->bytesAvailable(), ReadPiece);
    if (available <= 0)
        return 0;
    char *tail = grow(int(available));
    const qint64 got = device->read(tail, available);
    m_bytes.resize(m_bytes.size() - int(available - std::max<qint64>(got, 0)));
    return std::max<qint64>(got, 0);
}

void KvReplyBuffer::append(const char *data, int count)
{
    if (count <= 0)
        return;
    std::memcpy(grow(count), data, size_t(count));
}

void KvReplyBuffer::clear()
{
    m_bytes.clear();
    m_start = 0;
    m_corrupt = false;
}

char *KvReplyBuffer::grow(int count)
{
    // Compact once the consumed front outweighs what is left, keeping
    // appends and drops linear in the bytes received.
    if (m_start > 0 && m_start >= size()) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    const int old = m_bytes.size();
    m_bytes.resize(old + count);
    return m_bytes.data() + old;
}

bool KvReplyBuffer::takeReply(int length, quint8 address, quint8 command, QByteArray *frame)
{
    if (length < Kv::FrameOverhead)
        return false;
    m_corrupt = false;
    const char *bytes = m_bytes.constData();
    const int end = m_bytes.size();
    for (;;) {
        while (m_start < end && static_cast<quint8>(bytes[m_start]) != Kv::MeterStart)
            ++m_start;
        if (end - m_start < length)
            return false;
        // Validate in place; only an accepted frame is copied out.
        const QByteArray view = QByteArray::fromRawData(bytes + m_start, length);
        if (checkReply(view, address, command)) {
            *frame = QByteArray(view.constData(), length);
            m_start += length;
            return true;
        }
        // Kept whole while it is the last thing received: more bytes may yet
        // show it was only noise in front of the real reply.
        if (end - m_start == length && quint8(bytes[m_start + 1]) == address
            && quint8(bytes[m_start + 2]) == command) {
            m_corrupt = true;
            return false;
        }
        ++m_start;
    }
}
