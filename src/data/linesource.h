// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

class QFile;

// The lines of a file, one at a time, read in large blocks. A line longer
// than MaxLineBytes is reported without being held whole; so is what
// follows the last line end.
class LineSource
{
public:
    enum Kind { Line, Overlong, CutOff, End, ReadError };

    static constexpr qint64 ReadBlock = 1 << 20;
    // A line the program writes is a few kilobytes for the 69 items; a run
    // loaded with 20 000 channels has lines of some 300 kB. One longer than
    // this (a quarter of a million values) is damage, and is dropped without
    // being held whole.
    static constexpr int MaxLineBytes = 4 << 20;

    explicit LineSource(QFile &file) : m_file(file) {}

    // The next line without its line end (LF, CR LF, or more CRs before
    // the LF, as a file passed between systems may end), valid until the
    // next call.
    Kind next(const char **text, qint64 *length);
    // The file offset after what next() returned last.
    qint64 offset() const { return m_blockStart + m_lineStart; }
    // Bytes taken from the file so far.
    qint64 bytesRead() const { return m_blockStart + m_block.size(); }

private:
    QFile &m_file;
    QByteArray m_block;
    qint64 m_blockStart = 0; // file offset of m_block[0]
    int m_lineStart = 0;
    int m_scanFrom = 0;      // m_block holds no line end between m_lineStart and this
    bool m_overlong = false; // the line at hand is too long; its start is gone
    bool m_atEnd = false;
};
