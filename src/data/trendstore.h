// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The trend page's collected samples, compactly: per channel the values
// as the meter sends them (32-bit floats), and per completed tick its local
// time of day in milliseconds. Both grow in fixed blocks, so a day-long run
// needs neither a copy of everything on growth nor twice the room; only the
// first block starts small and doubles up to the full size, so a loaded run
// of thousands of channels and a few ticks takes kilobytes per channel, not
// a whole block each.
//
// A channel ticked late has fewer samples than there are ticks: its sample
// i belongs to the i-th tick after it was ticked, as the export pairs them.
class TrendStore
{
public:
    TrendStore();
    ~TrendStore();
    TrendStore(const TrendStore &) = delete;
    TrendStore &operator=(const TrendStore &) = delete;

    const QStringList &channels() const { return m_channels; }
    // The channels in this order: those still listed keep their samples,
    // new ones start empty, the others lose theirs.
    void setChannels(const QStringList &channels);

    // One completed tick: its time of day and one value per channel, in
    // channel order.
    void append(int msOfDay, const float *values);
    void clear();

    // The next tick follows a break in the run (the link was lost): the
    // chart's curves are not joined across it. Nothing is stored for the
    // break itself.
    void markBreak();
    // Ticks that follow a break, in order.
    const std::vector<qint64> &breaks() const { return m_breaks; }

    qint64 tickCount() const { return m_times.size(); }
    int timeOfDay(qint64 tick) const { return m_times.at(tick); }
    qint64 sampleCount(int channel) const { return m_columns.at(size_t(channel)).size(); }
    float sample(int channel, qint64 i) const { return m_columns.at(size_t(channel)).at(i); }
    // The newest `window` samples of a channel (all when window is 0), as
    // chart points: a NaN stands between two samples a break separates,
    // within the window's length.
    QVector<double> newest(int channel, int window) const;

    // Bytes held for samples and time stamps, blocks included.
    qint64 memoryBytes() const;

    // "HH:mm:ss.zzz" of a time of day; 13 bytes with the final NUL.
    static void formatTime(int msOfDay, char *text);
    static QString timeText(int msOfDay);

private:
    template <typename T>
    class Column
    {
    public:
        static constexpr qint64 BlockSize = 16384;
        static constexpr qint64 FirstCapacity = 16;
        Column() = default;
        // A column moved from is empty: one taken twice (a channel listed
        // twice) then starts empty instead of counting samples it lost.
        Column(Column &&other) noexcept
            : m_blocks(std::exchange(other.m_blocks, {})), m_size(std::exchange(other.m_size, 0)),
              m_firstCapacity(std::exchange(other.m_firstCapacity, 0))
        {
        }
        Column &operator=(Column &&other) noexcept
        {
            m_blocks = std::exchange(other.m_blocks, {});
            m_size = std::exchange(other.m_size, 0);
            m_firstCapacity = std::exchange(other.m_firstCapacity, 0);
            return *this;
        }
        qint64 size() const { return m_size; }
        T at(qint64 i) const { return m_blocks[size_t(i / BlockSize)][i % BlockSize]; }
        void append(T v)
        {
            if (m_size < BlockSize) {
                if (m_size == m_firstCapacity)
                    growFirstBlock();
                m_blocks.front()[m_size] = v;
            } else {
                if (m_size % BlockSize == 0)
                    m_blocks.emplace_back(new T[BlockSize]);
                m_blocks.back()[m_size % BlockSize] = v;
            }
            ++m_size;
        }
        void clear()
        {
            m_blocks.clear();
            m_size = 0;
            m_firstCapacity = 0;
        }
        qint64 bytes() const
        {
            return m_blocks.empty() ? 0
                                    : (m_firstCapacity + qint64(m_blocks.size() - 1) * BlockSize) * qint64(sizeof(T));
        }

    private:
        void growFirstBlock()
        {
            const qint64 capacity = m_firstCapacity == 0 ? FirstCapacity : std::min(BlockSize, 2 * m_firstCapacity);
            std::unique_ptr<T[]> block(new T[size_t(capacity)]);
            if (m_blocks.empty()) {
                m_blocks.push_back(std::move(block));
            } else {
                std::copy(m_blocks.front().get(), m_blocks.front().get() + m_size, block.get());
                m_blocks.front() = std::move(block);
            }
            m_firstCapacity = capacity;
        }

        std::vector<std::unique_ptr<T[]>> m_blocks;
        qint64 m_size = 0;
        qint64 m_firstCapacity = 0; // of block 0, which alone grows
    };

    QStringList m_channels;
    std::vector<Column<float>> m_columns;
    Column<int> m_times;
    std::vector<qint64> m_breaks;
};
