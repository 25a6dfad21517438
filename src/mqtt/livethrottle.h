// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Lets live readings through at most at a given rate. Readings come from
// several pages at their own pace and with some jitter: one is let through
// when its turn has come, a quarter interval early at the most, and the
// turns keep their cadence. So over a stretch no more go than one per
// interval (and one), no two closer than three quarters of it, and a page
// reading at that very interval loses no reading to a jitter of up to a
// quarter of it.
class LiveThrottle
{
public:
    // Whether a reading taken at nowMs (any steady clock) goes out.
    bool admit(qint64 nowMs, int intervalMs);

private:
    bool m_started = false;
    qint64 m_next = 0;
};
