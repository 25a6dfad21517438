// SPDX-License-Identifier: GPL-3.0-or-later
#include "simptyserver.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs a simulated meter behind a pseudo-terminal, driven by socket notifiers on the Qt event
// loop. Bytes read from the master first move the meter's clock forward, then go to the meter, and
// each non-empty reply is queued behind optional noise. One pump writes the queue out, resuming
// from the timer or the write notifier whenever pacing, a chunk pause or a full terminal holds it
// up. Nothing is written before open() succeeds, and closing drops unsent output but keeps the
// meter's state.
constexpr qint64 NsPerSecond = 1000000000;
constexpr qint64 PaceTickNs = 2000000; // coarsest wake-up step while pacing

int baudOf(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    // Zero stands for any rate not listed, and queue() then falls back to a default.
    default: return 0;
    }
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

QString systemError(const char *what)
{
    // Reads errno, so it must run before any cleanup call that could change it.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SimPtyServer::SimPtyServer(quint32 seed, QObject *parent)
    : QObject(parent)
    , m_meter(seed)
    , m_noiseState(seed * 2654435761u + 1)
    , m_hangUpTimer(new QTimer(this))
{
    m_hangUpTimer->setSingleShot(true);
    connect(m_hangUpTimer, &QTimer::timeout, this, &SimPtyServer::hangUp);
}

SimPtyServer::~SimPtyServer()
{
    closeAll();
}

bool SimPtyServer::open()
{
    if (isOpen())
        return true;
    if (!m_pty.open()) {
        m_error = m_pty.errorString();
        return false;
    }
    // A timerfd takes nanosecond waits, finer than a QTimer's milliseconds, as chunk pauses are
    // set in microseconds. Non-blocking mode keeps onTimer() from stalling the event loop.
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) {
        m_error = systemError("timerfd_create");
        m_pty.close();
        return false;
    }
    m_timerFd = timer;
    m_path = m_pty.path();

    m_readNotifier = new QSocketNotifier(m_pty.master(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimPtyServer::onReadable);
    m_writeNotifier = new QSocketNotifier(m_pty.master(), QSocketNotifier::Write, this);
    // Stays off until a write would block: an idle terminal is writable and would fire it
    // continuously, and pump() takes an enabled notifier to mean it must wait.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimPtyServer::onWritable);
    m_timerNotifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
    connect(m_timerNotifier, &QSocketNotifier::activated, this, &SimPtyServer::onTimer);

    m_clock.start();
    m_clockSeen = 0;
    if (m_hangUpAfter > 0)
        m_hangUpTimer->start(int(m_hangUpAfter * 1000));
    return true;
}

bool SimPtyServer::isOpen() const
{
    return m_pty.isOpen();
}

QString SimPtyServer::devicePath() const
{
    return m_path;
}

QString SimPtyServer::errorString() const
{
    return m_error;
}

SimMeter &SimPtyServer::meter()
{
    return m_meter;
}

void SimPtyServer::setNoise(int bytes)
{
    m_noise = qMax(0, bytes);
}

void SimPtyServer::setChunkSize(int bytes)
{
    m_chunkSize = qMax(0, bytes);
}

void SimPtyServer::setChunkPauseUs(int microseconds)
{
    m_chunkPauseUs = qMax(0, microseconds);
}

void SimPtyServer::setPaced(bool paced)
{
    m_paced = paced;
}

// On an open server the countdown restarts from this call. The cap keeps the milliseconds within
// an int: 2000000 s gives 2000000000, below 2147483647.
void SimPtyServer::setHangUpAfter(double seconds)
{
    m_hangUpAfter = seconds > 0 ? std::min(seconds, double(MaxHangUpSeconds)) : 0;
    if (!isOpen())
        return;
    if (m_hangUpAfter > 0)
        m_hangUpTimer->start(int(m_hangUpAfter * 1000));
    else
        m_hangUpTimer->stop();
}

int SimPtyServer::lineRate() const
{
    termios tio;
    // The settings are read through the server's own slave descriptor and belong to the terminal,
    // so they show what the client has set.
    if (!m_pty.isOpen() || ::tcgetattr(m_pty.slave(), &tio) != 0)
        return 0;
    return baudOf(::cfgetospeed(&tio));
}

void SimPtyServer::hangUp()
{
    if (!isOpen())
        return;
    closeAll();
    emit hungUp();
}

void SimPtyServer::closeAll()
{
    m_hangUpTimer->stop();
    // Notifiers are switched off before their descriptors close; they may
    // be the sender of the running slot, hence deleteLater.
    for (QSocketNotifier **n : { &m_readNotifier, &m_writeNotifier, &m_timerNotifier }) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    if (m_timerFd >= 0)
        ::close(m_timerFd);
    m_timerFd = -1;
    m_pty.close();
    m_out.clear();
    m_outPos = 0;
    // Must be cleared, or pump() would wait after a reopen for a timer that no longer exists.
    m_timerArmed = false;
}

void SimPtyServer::onReadable()
{
    QByteArray input;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
        if (n > 0) {
            input.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock())
            break;
        // End of file or an error: nothing more will come from this
        // terminal, and a notifier left on would fire forever.
        m_readNotifier->setEnabled(false);
        break;
    }
    if (input.isEmpty())
        return;

    const qint64 now = m_clock.nsecsElapsed();
    // Time is brought up to date before the bytes are fed, so all frames from one read are
    // answered as of the same moment.
    m_meter.advance(double(now - m_clockSeen) / NsPerSecond);
    m_clockSeen = now;

    const QList<SimMeter::Exchange> exchanges = m_meter.feed(input);
    for (const SimMeter::Exchange &e : exchanges) {
        emit frameReceived(e.command, e.payload);
        // A slot connected to the signal may have hung up, which leaves no terminal to reply on.
        if (!isOpen())
            return;
        if (e.reply.isEmpty())
            continue;
        emit replyQueued(e.command, e.reply.size(), e.corrupted);
        emit replied(e.command, e.reply);
        queue(noiseBytes() + e.reply);
        if (!isOpen())
            return;
    }
}

QByteArray SimPtyServer::noiseBytes()
{
    QByteArray bytes(m_noise, '\0');
    for (char &b : bytes) {
        // A linear congruential step that wraps at 32 bits. The top byte is used because the low
        // bits of such a generator repeat quickly. The state carries over between replies, so a
        // seed fixes the whole noise sequence.
        m_noiseState = m_noiseState * 1664525u + 1013904223u;
        const quint8 v = quint8(m_noiseState >> 24);
        b = char(v == 0xAA ? 0x5A : v);
    }
    return bytes;
}

void SimPtyServer::queue(const QByteArray &bytes)
{
    // Bytes queued while output is pending join the running transmission and keep its chunk and
    // pace counts.
    if (m_outPos >= m_out.size()) {
        // The line was idle: a new transmission starts now.
        m_out.clear();
        m_outPos = 0;
        m_chunkSent = 0;
        m_pacedBytes = 0;
        const int baud = lineRate();
        // Ten bit times per byte: 9600 baud gives 960 bytes per second, an unknown rate 1920.
        m_paceRate = qMax(1, (baud > 0 ? baud : 19200) / 10);
        m_paceClock.start();
    }
    m_out.append(bytes);
    pump();
}

void SimPtyServer::pump()
{
    // Sends until the queue is empty or something must be waited for; at most one wake-up source
    // is pending, and its handler calls back here.
    while (isOpen() && m_outPos < m_out.size()) {
        if (m_timerArmed || m_writeNotifier->isEnabled())
            return;
        qint64 n = m_out.size() - m_outPos;
        if (m_chunkSize > 0)
            n = qMin<qint64>(n, m_chunkSize - m_chunkSent);
        if (m_paced) {
            const qint64 elapsed = m_paceClock.nsecsElapsed();
            // Bytes allowed since the transmission began, less those sent; the 1 lets the first
            // byte go at once. At 960 bytes per second, 5 ms after the start with 1 sent: 1 + 4 -
            // 1 = 4. Counting from the start keeps late wake-ups from adding up.
            const qint64 due = 1 + elapsed * m_paceRate / NsPerSecond - m_pacedBytes;
            if (due <= 0) {
                const qint64 next = m_pacedBytes * NsPerSecond / m_paceRate - elapsed;
                // Waiting at least one tick sends several bytes per wake-up at high rates, about
                // 23 at 115200 baud.
                arm(qMax(next, PaceTickNs));
                return;
            }
            n = qMin(n, due);
        }
        const ssize_t written = ::write(m_pty.master(), m_out.constData() + m_outPos, size_t(n));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (wouldBlock()) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            // The terminal refuses output for good; drop it rather than retry.
            m_out.clear();
            m_outPos = 0;
            return;
        }
        // The terminal may take fewer bytes than offered; the loop then offers the rest.
        m_outPos += int(written);
        m_pacedBytes += written;
        if (m_chunkSize > 0) {
            m_chunkSent += int(written);
            if (m_chunkSent >= m_chunkSize) {
                m_chunkSent = 0;
                // No pause follows the last chunk, so the queue can empty and the next reply
                // starts afresh.
                if (m_outPos < m_out.size()) {
                    arm(qint64(m_chunkPauseUs) * 1000);
                    return;
                }
            }
        }
    }
    if (m_outPos >= m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    }
}

void SimPtyServer::arm(qint64 nanoseconds)
{
    // A zero expiry would disarm the timer; the shortest wait is 1 ns.
    const qint64 ns = qMax<qint64>(1, nanoseconds);
    itimerspec expiry {};
    expiry.it_value.tv_sec = time_t(ns / NsPerSecond);
    expiry.it_value.tv_nsec = long(ns % NsPerSecond);
    ::timerfd_settime(m_timerFd, 0, &expiry, nullptr);
    m_timerArmed = true;
}

void SimPtyServer::onTimer()
{
    quint64 expirations;
    // Reading clears the expiry, which would otherwise keep the notifier firing. If there is none
    // to read, the timer still counts as armed.
    if (::read(m_timerFd, &expirations, sizeof expirations) < 0 && wouldBlock())
        return;
    m_timerArmed = false;
    pump();
}

void SimPtyServer::onWritable()
{
    // Must come before pump(), which returns at once while this notifier is enabled.
    m_writeNotifier->setEnabled(false);
    pump();
}
