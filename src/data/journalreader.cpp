// SPDX-License-Identifier: GPL-3.0-or-later
#include "journalreader.h"

#include <QByteArray>

#include <charconv>
#include <cstring>

namespace {

const char ByteOrderMark[] = "\xEF\xBB\xBF";

// The fields of a line after its first, as keys, up to the last that is
// not empty: a spreadsheet may end every line with empty cells. A CR in a
// key is left over from line ends of another system, never part of a name
// (and one at its end could not be written back); nor is a byte order mark
// at its start, which the UTF-8 conversion drops, once.
QStringList keysOf(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(',');
    QStringList keys;
    keys.reserve(fields.size());
    for (int i = 1; i < fields.size(); ++i) {
        QByteArray field = fields.at(i);
        field.replace('\r', QByteArray());
        QString key = QString::fromUtf8(field.constData(), field.size()); // every byte, a NUL too
        int marks = 0;
        while (marks < key.size() && key.at(marks) == QChar(0xFEFF))
            ++marks;
        keys << key.mid(marks);
    }
    while (!keys.isEmpty() && keys.last().isEmpty())
        keys.removeLast();
    return keys;
}

// Exactly `count` values after the first field (at `field`, its comma), then
// nothing but empty fields.
bool readValues(const char *field, const char *end, int count, float *values)
{
    for (int c = 0; c < count; ++c) {
        if (field == end || *field != ',')
            return false;
        ++field;
        const std::from_chars_result read = std::from_chars(field, end, values[c]);
        if (read.ec != std::errc() || (read.ptr != end && *read.ptr != ','))
            return false;
        field = read.ptr;
    }
    while (field != end && *field == ',')
        ++field;
    return field == end;
}

} // namespace

JournalReader::Event JournalReader::next()
{
    if (m_pendingTick) { // after the header taken from a damaged line
        m_pendingTick = false;
        m_readEnd = m_lines.offset();
        return Tick;
    }
    for (;;) {
        const char *p = nullptr;
        qint64 length = 0;
        const LineSource::Kind kind = m_lines.next(&p, &length);
        if (kind == LineSource::End)
            return End;
        if (kind == LineSource::ReadError)
            return ReadError;
        if (kind != LineSource::Line) {
            m_sawLine = true;
            return Unreadable;
        }
        // A spreadsheet's byte order mark, at the very start.
        if (m_readEnd == 0 && !m_sawLine && length >= 3 && std::memcmp(p, ByteOrderMark, 3) == 0) {
            p += 3;
            length -= 3;
        }
        if (length == 0) { // a blank line holds nothing
            m_readEnd = m_lines.offset();
            continue;
        }
        const bool firstLine = !m_sawLine;
        m_sawLine = true;
        const Event event = classify(QByteArray::fromRawData(p, int(length)), firstLine);
        if (event != Unreadable)
            m_readEnd = m_lines.offset();
        return event;
    }
}

JournalReader::Event JournalReader::classify(const QByteArray &line, bool firstLine)
{
    const int start = int(sizeof HeaderStart) - 1;
    if (line.startsWith(HeaderStart) && (line.size() == start || line.at(start) == ',')) {
        setChannels(keysOf(line));
        m_damagedFirstLine.reset();
        return Header;
    }
    const char *const p = line.constData();
    const int comma = line.indexOf(',');
    const qint64 timeLength = comma < 0 ? line.size() : comma;
    if (!m_times.read(p, timeLength, &m_date, &m_msOfDay)) {
        // A first line that is neither a header nor a tick: a damaged
        // header, perhaps with its keys still there.
        if (firstLine)
            m_damagedFirstLine = std::make_unique<QStringList>(keysOf(line));
        return Unreadable;
    }
    const char *const field = p + timeLength;
    const char *const end = p + line.size();
    if (m_haveHeader)
        return readValues(field, end, m_channels.size(), m_values.data()) ? Tick : Unreadable;
    // Ticks before any header: they can only be read with the keys of
    // a damaged first line of as many fields.
    if (m_damagedFirstLine) {
        std::vector<float> values(size_t(m_damagedFirstLine->size()));
        if (readValues(field, end, int(values.size()), values.data())) {
            setChannels(*m_damagedFirstLine);
            m_values = std::move(values);
            m_damagedFirstLine.reset();
            m_keysFromDamagedLine = true;
            m_pendingTick = true;
            return Header;
        }
    }
    return Unreadable;
}

void JournalReader::setChannels(const QStringList &channels)
{
    m_channels = channels;
    m_values.assign(size_t(channels.size()), 0.0f);
    m_haveHeader = true;
}
