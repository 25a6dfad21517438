// SPDX-License-Identifier: GPL-3.0-or-later
#include "livethrottle.h"

#include <algorithm>

bool LiveThrottle::admit(qint64 nowMs, int intervalMs)
{
    const qint64 interval = std::max(intervalMs, 1);
    const qint64 slack = interval / 4;
    if (m_started && nowMs < m_next - slack)
        return false;
    // On cadence while readings keep up; after a pause, from now.
    m_next = m_started ? std::max(m_next + interval, nowMs + interval) : nowMs + interval;
    m_started = true;
    return true;
}
