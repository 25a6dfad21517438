// SPDX-License-Identifier: GPL-3.0-or-later
#include "waitfor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Polls pred() from a 1 ms timer inside a nested event loop, so other events are delivered while
// the caller waits.
bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    // Asked again, so a condition met right at the timeout counts.
    return pred();
}
