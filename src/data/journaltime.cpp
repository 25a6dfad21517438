// SPDX-License-Identifier: GPL-3.0-or-later
#include "journaltime.h"

#include <QDateTime>

namespace {

// Parses the time field of a journal line by hand, character by character, into a date and
// milliseconds of the day. A time without a zone is taken as local already and returned as read;
// one with a zone goes through toLocal, which moves it to UTC and from there to local time. The
// object keeps the last local offset between calls, so one instance should serve a whole run of
// lines.
constexpr qint64 MsPerDay = 86400000;

// C++ division truncates towards zero, which would put times before 1970 in the wrong minute or
// day: -1 / 60000 is 0, but the minute wanted is -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// From min to max digits at p[*i]; false when there are fewer.
bool readDigits(const char *p, qint64 n, qint64 *i, int min, int max, int *value)
{
    int v = 0;
    int count = 0;
    while (*i < n && count < max && isDigit(p[*i])) {
        v = v * 10 + (p[*i] - '0');
        ++*i;
        ++count;
    }
    *value = v;
    return count >= min;
}

} // namespace

bool JournalTime::read(const char *p, qint64 n, QDate *date, int *msOfDay)
{
    qint64 i = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!readDigits(p, n, &i, 4, 4, &y) || i >= n || (p[i] != '-' && p[i] != '/'))
        return false;
    // The second separator must equal the first, so "2024-1/5" is refused.
    const char dateSeparator = p[i++];
    if (!readDigits(p, n, &i, 1, 2, &mo) || i >= n || p[i++] != dateSeparator || !readDigits(p, n, &i, 1, 2, &d)
        || i >= n || (p[i] != ' ' && p[i] != 'T'))
        return false;
    ++i;
    if (!readDigits(p, n, &i, 1, 2, &h) || i >= n || p[i++] != ':' || !readDigits(p, n, &i, 2, 2, &mi))
        return false;
    if (i < n && p[i] == ':') {
        ++i;
        if (!readDigits(p, n, &i, 2, 2, &s))
            return false;
        if (i < n && p[i] == '.') {
            ++i;
            const qint64 first = i;
            while (i < n && isDigit(p[i])) {
                const qint64 place = i - first;
                // The first three digits make the milliseconds; after them only zeros pass, up to
                // nine digits in all. So ".1230" gives 123 and ".1234" is refused.
                if (place < 3)
                    ms = ms * 10 + (p[i] - '0');
                else if (p[i] != '0' || place >= 9)
                    return false;
                ++i;
            }
            const qint64 count = i - first;
            if (count == 0)
                return false;
            // A short fraction is scaled up: ".5" is read as 5 and becomes 500.
            for (qint64 k = count; k < 3; ++k)
                ms *= 10;
        }
    }
    if (h > 23 || mi > 59 || s > 59)
        return false;
    *date = QDate(y, mo, d);
    *msOfDay = ((h * 60 + mi) * 60 + s) * 1000 + ms;
    // Month and day have had no range check until here. The outputs are already written, so they
    // mean something only when true is returned.
    if (!date->isValid())
        return false;
    if (i == n)
        return true;
    // The zone: "Z", "+08:00", "+0800" or "+08", perhaps after one blank.
    if (p[i] == ' ' && i + 1 < n)
        ++i;
    int offset = 0;
    if (p[i] == 'Z' || p[i] == 'z') {
        if (++i != n)
            return false;
    } else if (p[i] == '+' || p[i] == '-') {
        const int sign = p[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!readDigits(p, n, &i, 2, 2, &oh))
            return false;
        if (i < n && p[i] == ':')
            ++i;
        if (i < n && !readDigits(p, n, &i, 2, 2, &om))
            return false;
        if (i != n || oh > 14 || om > 59)
            return false;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return false;
    }
    toLocal(date, msOfDay, offset);
    // Within the years the journal can write back.
    return date->year() >= 1 && date->year() <= 9999;
}

// Works in milliseconds since 1970 UTC. For example, 1970-01-01 00:00 at +08:00 is -28800000;
// where local time is UTC, that is day -1 and 57600000 ms, 16:00 on 1969-12-31.
void JournalTime::toLocal(QDate *date, int *msOfDay, int offsetSeconds)
{
    static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 utc = (date->toJulianDay() - epochDay) * MsPerDay + *msOfDay - qint64(offsetSeconds) * 1000;
    const qint64 minute = floorDiv(utc, 60000);
    // m_known is needed because minute 0 is a real minute, equal to the initial m_minute.
    if (!m_known || minute != m_minute) {
        m_minute = minute;
        m_known = true;
        m_localOffset = QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc();
    }
    const qint64 local = utc + qint64(m_localOffset) * 1000;
    const qint64 day = floorDiv(local, MsPerDay);
    *date = QDate::fromJulianDay(epochDay + day);
    *msOfDay = int(local - day * MsPerDay);
}
