// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Raw deflate streams compressed in pieces on worker threads. Each piece
// is compressed on its own with libdeflate, which is half again as fast as
// zlib at its default level and a few per cent smaller, but only writes
// whole streams: so the end of every piece but a stream's last is undone
// (zlib's inflate, stopping at block boundaries, finds the final block's
// header, whose "last block" bit is cleared) and closed with an empty
// stored block, which ends on a byte boundary, as a sync flush would. The
// pieces joined in order make one stream, the same bytes whichever worker
// did which piece. The CRC-32 of each piece is taken on its worker too.
//
// Pieces go in and come back compressed in the order given, one stream
// after the other. At most window() pieces are between the two at once,
// which bounds the memory however long the stream.
class ParallelDeflate
{
public:
    struct Piece
    {
        QByteArray data; // compressed
        quint32 crc = 0; // of the raw bytes
        qint64 rawSize = 0;
        bool ok = true; // false: it could not be compressed (out of memory)
    };

    // threads: workers to start (at least one; where none can be started
    // the pieces are compressed in submit()). level: libdeflate's 1 ... 12.
    ParallelDeflate(int threads, int level);
    // Drops what was not taken; a piece being compressed is finished first.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate &) = delete;
    ParallelDeflate &operator=(const ParallelDeflate &) = delete;

    int window() const { return m_window; }
    // Fewer than window() pieces are out.
    bool hasRoom() const;
    // Nothing submitted is still to be taken.
    bool isEmpty() const;
    // The next piece of the current stream; `last` ends the stream, and
    // the next piece starts a new one. Only when hasRoom().
    void submit(const QByteArray &raw, bool last);
    // The oldest piece not yet taken, once it is compressed, waiting up to
    // waitMs for it; false when it is not ready by then or nothing is out.
    bool take(Piece &piece, int waitMs);

private:
    struct Job
    {
        QByteArray raw;
        bool last = false;
        bool done = false;
        Piece out;
    };

    void work();
    void compressHere(Job &job) const;

    const int m_level;
    int m_window = 1;
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<std::unique_ptr<Job>> m_out; // submitted, not yet taken, in order
    std::deque<Job *> m_todo;               // of those, the ones no worker has started
    bool m_stop = false;
};
