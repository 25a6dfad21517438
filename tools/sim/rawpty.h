// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A pseudo-terminal pair set up as a binary serial line: raw (no echo, no
// line editing), receiver on, modem lines ignored, 19200 bit/s until the
// client sets a rate of its own. A client opens path() with QSerialPort as
// it would a real adapter; the meter's side reads and writes master(),
// which does not block. Both ends close with the object.
class RawPty
{
public:
    RawPty() = default;
    ~RawPty();
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    bool open();
    // Closes both ends, as pulling the adapter out: the client's reads fail.
    void close();
    bool isOpen() const { return m_master >= 0; }

    int master() const { return m_master; }
    int slave() const { return m_slave; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Writes all the bytes to the master end, waiting while the terminal
    // is full; false when it refuses them or takes none for timeoutMs.
    bool writeAll(const char *data, qint64 size, int timeoutMs = 10000) const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_error;
};
