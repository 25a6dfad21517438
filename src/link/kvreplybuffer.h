// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QIODevice;

// The bytes received while a reply is awaited, and the cutting of the
// reply out of them. Noise in front of a start flag is dropped; a
// candidate frame that fails validation costs one byte only, so a start
// flag inside noise or a frame cut short by the line never hides the good
// reply right behind it. Dropping bytes only moves an offset, so a
// resynchronisation never copies the buffer.
class KvReplyBuffer
{
public:
    // Appends everything the device has ready, read straight into the
    // buffer: a reply may come a byte at a time, and a temporary array per
    // read would cost more than the rest together. Returns the bytes read.
    qint64 readFrom(QIODevice *device);
    void append(const char *data, int count);
    void clear();

    // Bytes received and not yet consumed.
    int size() const { return m_bytes.size() - m_start; }

    // Cuts out the first valid reply of `length` bytes from `address` to
    // `command` and returns true; false when the bytes at hand hold none
    // yet (everything in front of the last possible candidate is dropped).
    bool takeReply(int length, quint8 address, quint8 command, QByteArray *frame);

    // After takeReply found none: the bytes at hand end with a whole frame
    // of the length, address and command asked for whose checksum is wrong.
    // The sender has finished then; the next byte (if any comes) resumes
    // the scan behind that frame's start flag.
    bool holdsCorruptReply() const { return m_corrupt; }

private:
    char *grow(int count);

    QByteArray m_bytes;
    int m_start = 0; // first byte not yet consumed
    bool m_corrupt = false;
};
