// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/journaltime.h"
#include "data/linesource.h"

#include <QDate>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;

// A journal's lines as what they hold: headers, ticks and lines that
// cannot be read.
class JournalReader
{
public:
    enum Event { Header, Tick, Unreadable, End, ReadError };

    // A header line's first field.
    static constexpr char HeaderStart[] = "time";

    explicit JournalReader(QFile &file) : m_lines(file) {}

    Event next();

    bool haveHeader() const { return m_haveHeader; }
    const QStringList &channels() const { return m_channels; }
    const QDate &date() const { return m_date; }
    int msOfDay() const { return m_msOfDay; }
    const float *values() const { return m_values.data(); }
    bool keysFromDamagedLine() const { return m_keysFromDamagedLine; }
    // After the last line read, blank lines included.
    qint64 readEnd() const { return m_readEnd; }
    qint64 bytesRead() const { return m_lines.bytesRead(); }

private:
    Event classify(const QByteArray &line, bool firstLine);
    void setChannels(const QStringList &channels);

    LineSource m_lines;
    JournalTime m_times;
    QStringList m_channels;
    std::vector<float> m_values;
    bool m_haveHeader = false;
    std::unique_ptr<QStringList> m_damagedFirstLine;
    bool m_keysFromDamagedLine = false;
    bool m_pendingTick = false;
    bool m_sawLine = false; // a line other than blank ones
    QDate m_date;
    int m_msOfDay = 0;
    qint64 m_readEnd = 0;
};
