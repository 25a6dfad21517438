// SPDX-License-Identifier: GPL-3.0-or-later
#include "linesource.h"

#include <QFile>

// Cuts the file into lines from one growing buffer: it hands out a line when a line end is found,
// otherwise drops what was consumed, keeps the unfinished tail and reads more. m_blockStart and
// the positions in the buffer move together, so offset() and bytesRead() stay right whatever is
// dropped.
LineSource::Kind LineSource::next(const char **text, qint64 *length)
{
    for (;;) {
        const int newline = m_block.indexOf('\n', m_scanFrom);
        if (newline >= 0) {
            *text = m_block.constData() + m_lineStart;
            *length = newline - m_lineStart;
            while (*length > 0 && (*text)[*length - 1] == '\r')
                --*length;
            m_lineStart = m_scanFrom = newline + 1;
            if (m_overlong) {
                m_overlong = false;
                return Overlong;
            }
            return Line;
        }
        m_block.remove(0, m_lineStart);
        m_blockStart += m_lineStart;
        m_lineStart = 0;
        m_scanFrom = m_block.size();
        // Only the bytes go; the flag stays until the line end turns up, so the rest of the line
        // is not taken for a new one.
        if (m_block.size() > MaxLineBytes) {
            m_overlong = true;
            m_blockStart += m_block.size();
            m_block.clear();
            m_scanFrom = 0;
        }
        if (m_atEnd) {
            if (m_block.isEmpty() && !m_overlong)
                return End;
            // Counts the tail as passed and empties the buffer, so the next call returns End.
            m_blockStart += m_block.size();
            m_block.clear();
            m_scanFrom = 0;
            m_overlong = false;
            *text = nullptr;
            *length = 0;
            return CutOff;
        }
        // No bigger than what is left: a small journal costs no block.
        const QByteArray more = m_file.read(qBound<qint64>(1, m_file.bytesAvailable(), ReadBlock));
        // At least one byte was asked for, so an empty result means an error or the end of the
        // file.
        if (more.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                return ReadError;
            m_atEnd = true;
        }
        m_block += more;
    }
}
