// SPDX-License-Identifier: GPL-3.0-or-later
#include "trendstore.h"

#include <QHash>

#include <algorithm>
#include <limits>

TrendStore::TrendStore() = default;
TrendStore::~TrendStore() = default;

void TrendStore::setChannels(const QStringList &channels)
{
    // Looked up by key, not searched: a loaded run may have thousands. A
    // key listed twice (a hand-edited header) pairs its n-th place with its
    // n-th place before, so neither loses its samples.
    QHash<QString, std::vector<int>> old;
    old.reserve(m_channels.size());
    for (int i = 0; i < m_channels.size(); ++i)
        old[m_channels.at(i)].push_back(i);
    QHash<QString, size_t> taken;
    std::vector<Column<float>> columns(size_t(channels.size()));
    for (int i = 0; i < channels.size(); ++i) {
        const auto it = old.constFind(channels.at(i));
        if (it == old.constEnd())
            continue;
        size_t &next = taken[channels.at(i)];
        if (next < it->size())
            columns[size_t(i)] = std::move(m_columns[size_t(it->at(next++))]);
    }
    m_channels = channels;
    m_columns = std::move(columns);
}

void TrendStore::append(int msOfDay, const float *values)
{
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].append(values[c]);
    m_times.append(msOfDay);
}

void TrendStore::clear()
{
    for (Column<float> &column : m_columns)
        column.clear();
    m_times.clear();
    m_breaks.clear();
}

void TrendStore::markBreak()
{
    // A break before the first tick, or two in a row, separate nothing.
    const qint64 next = m_times.size();
    if (next > 0 && (m_breaks.empty() || m_breaks.back() != next))
        m_breaks.push_back(next);
}

QVector<double> TrendStore::newest(int channel, int window) const
{
    const Column<float> &column = m_columns.at(size_t(channel));
    const qint64 size = column.size();
    // Sample i of a channel ticked late belongs to tick i + offset.
    const qint64 offset = m_times.size() - size;
    qint64 from = window > 0 ? std::max<qint64>(0, size - window) : 0;
    // Breaks inside the window (one before its first sample separates
    // nothing), each taking a point's room; one marked for the coming
    // tick is not drawn yet.
    const auto last = std::lower_bound(m_breaks.cbegin(), m_breaks.cend(), m_times.size());
    auto brk = std::upper_bound(m_breaks.cbegin(), last, from + offset);
    const auto breaksInWindow = [&] { return qint64(last - brk); };
    while (window > 0 && from < size && (size - from) + breaksInWindow() > window) {
        ++from;
        while (brk != last && *brk <= from + offset)
            ++brk;
    }
    QVector<double> points;
    points.reserve(int(size - from + breaksInWindow()));
    for (qint64 i = from; i < size; ++i) {
        if (brk != last && *brk == i + offset) {
            points.append(std::numeric_limits<double>::quiet_NaN());
            ++brk;
        }
        points.append(double(column.at(i)));
    }
    return points;
}

qint64 TrendStore::memoryBytes() const
{
    qint64 bytes = m_times.bytes();
    for (const Column<float> &column : m_columns)
        bytes += column.bytes();
    return bytes;
}

void TrendStore::formatTime(int msOfDay, char *text)
{
    const int ms = msOfDay % 1000;
    const int s = msOfDay / 1000 % 60;
    const int m = msOfDay / 60000 % 60;
    const int h = msOfDay / 3600000 % 100;
    const int fields[] = {h / 10, h % 10, -1, m / 10, m % 10, -1, s / 10, s % 10, -2, ms / 100, ms / 10 % 10, ms % 10};
    for (int i = 0; i < 12; ++i)
        text[i] = fields[i] == -1 ? ':' : fields[i] == -2 ? '.' : char('0' + fields[i]);
    text[12] = '\0';
}

QString TrendStore::timeText(int msOfDay)
{
    char text[13];
    formatTime(msOfDay, text);
    return QString::fromLatin1(text, 12);
}
