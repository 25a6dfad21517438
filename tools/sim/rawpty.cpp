// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawpty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Opens a pseudo-terminal pair as a raw serial line and writes to its master end with a bounded
// wait. open() stores both descriptors after the setup calls, and close() sets them to -1, which
// isOpen() goes by, so the object can be opened again. writeAll() needs an open pair.
RawPty::~RawPty()
{
    close();
}

bool RawPty::open()
{
    if (isOpen())
        return true;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        m_error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio); // no echo, no line editing: the line is binary
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    // Holding the slave open keeps the master from reporting a hang-up when a client closes its
    // own end.
    m_slave = slave;
    m_path = QString::fromLocal8Bit(::ttyname(slave));
    return true;
}

void RawPty::close()
{
    for (int *fd : { &m_master, &m_slave }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool RawPty::writeAll(const char *data, qint64 size, int timeoutMs) const
{
    while (size > 0) {
        const ssize_t n = ::write(m_master, data, size_t(size));
        if (n > 0) {
            // Short writes are normal: with 4 of 10 bytes taken, the loop goes on with 6.
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p { m_master, POLLOUT, 0 };
            // The timeout starts anew for each wait, so the whole write may take longer.
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        return false;
    }
    return true;
}
