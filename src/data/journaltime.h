// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QtGlobal>

// The local date and time of a journal line's first field: "yyyy-MM-dd
// HH:mm:ss.zzz" as the journal writes it, or as a spreadsheet writes it
// back: "/" for "-", "T" for the blank, one-digit months, days and hours,
// no seconds or milliseconds, a zone suffix after the time. Digits past the
// millisecond must be zeros: the store keeps milliseconds, and nothing may
// be rounded away unseen. Times given with a UTC offset come back as local
// times; the local offset is looked up once per minute of the run, not once
// per line.
class JournalTime
{
public:
    // False when the field is not such a time.
    bool read(const char *p, qint64 n, QDate *date, int *msOfDay);

private:
    void toLocal(QDate *date, int *msOfDay, int offsetSeconds);

    qint64 m_minute = 0;
    bool m_known = false;
    int m_localOffset = 0;
};
