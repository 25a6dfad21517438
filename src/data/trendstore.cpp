#include "trendstore.h"

#include <QHash>

#include <algorithm>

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
}

QVector<double> TrendStore::newest(int channel, int window) const
{
    const Column<float> &column = m_columns.at(size_t(channel));
    const qint64 from = window > 0 ? std::max<qint64>(0, column.size() - window) : 0;
    QVector<double> points;
    points.reserve(int(column.size() - from));
    for (qint64 i = from; i < column.size(); ++i)
        points.append(double(column.at(i)));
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
