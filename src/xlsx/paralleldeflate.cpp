// SPDX-License-Identifier: GPL-3.0-or-later
#include "paralleldeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <system_error>

namespace {

// Pieces out per worker: one being compressed, one waiting for it, one
// done and waiting to be taken, so no worker runs dry while the caller
// writes.
constexpr int PiecesPerThread = 3;
// An empty stored block after a whole byte: its header bits, then LEN 0
// and NLEN 0xFFFF.
constexpr size_t EmptyStoredBlockBytes = 5;
constexpr size_t InflateScratchBytes = 256 * 1024;

// What a worker keeps from piece to piece.
class PieceCompressor
{
public:
    explicit PieceCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level))
    {
        // Raw deflate, no zlib header: ZIP has its own.
        m_inflating = inflateInit2(&m_inflate, -15) == Z_OK;
    }
    ~PieceCompressor()
    {
        if (m_compressor)
            libdeflate_free_compressor(m_compressor);
        if (m_inflating)
            inflateEnd(&m_inflate);
    }
    PieceCompressor(const PieceCompressor &) = delete;
    PieceCompressor &operator=(const PieceCompressor &) = delete;

    bool compress(const QByteArray &raw, bool last, ParallelDeflate::Piece &out);

private:
    bool keepOpen(size_t &size, qint64 rawSize);

    libdeflate_compressor *m_compressor;
    z_stream m_inflate{};
    bool m_inflating = false;
    std::vector<unsigned char> m_out;
    std::vector<unsigned char> m_scratch;
};

bool PieceCompressor::compress(const QByteArray &raw, bool last, ParallelDeflate::Piece &out)
{
    out.rawSize = raw.size();
    out.crc = quint32(libdeflate_crc32(0, raw.constData(), size_t(raw.size())));
    if (!m_compressor || !m_inflating)
        return false;
    const size_t bound = libdeflate_deflate_compress_bound(m_compressor, size_t(raw.size()));
    if (m_out.size() < bound + EmptyStoredBlockBytes)
        m_out.resize(bound + EmptyStoredBlockBytes);
    size_t size = libdeflate_deflate_compress(m_compressor, raw.constData(), size_t(raw.size()), m_out.data(), bound);
    if (size == 0 || (!last && !keepOpen(size, raw.size())))
        return false;
    out.data = QByteArray(reinterpret_cast<const char *>(m_out.data()), int(size));
    return true;
}

// Turns the whole stream of m_out[0, size) into one that goes on: the final
// block's "last" bit cleared, the stream closed with an empty stored block
// instead. Where the final block starts and how many padding bits follow
// its end come from inflating it block by block (which also checks that it
// holds all rawSize bytes).
bool PieceCompressor::keepOpen(size_t &size, qint64 rawSize)
{
    if (inflateReset(&m_inflate) != Z_OK)
        return false;
    m_scratch.resize(InflateScratchBytes);
    m_inflate.next_in = m_out.data();
    m_inflate.avail_in = uInt(size);
    qint64 header = 0; // bit offset of the latest block header
    int padding = -1;
    qint64 produced = 0;
    while (padding < 0) {
        m_inflate.next_out = m_scratch.data();
        m_inflate.avail_out = uInt(m_scratch.size());
        const int rc = inflate(&m_inflate, Z_BLOCK);
        produced += qint64(m_scratch.size() - m_inflate.avail_out);
        if (rc != Z_OK)
            return false; // ended or broke before its final block did
        // At a block boundary: bit 7 set, the bits left unread in the last
        // byte taken (below 8) in the low three, and bit 6 when the block
        // that ended was the final one.
        const int type = m_inflate.data_type;
        if (!(type & 128))
            continue;
        if (type & 64)
            padding = type & 7;
        else
            header = 8 * qint64(m_inflate.next_in - m_out.data()) - (type & 7);
    }
    if (m_inflate.avail_in != 0 || produced != rawSize)
        return false;
    m_out[size_t(header >> 3)] &= ~(1u << (header & 7));
    // The stored block's three header bits (all 0: not last, stored) go
    // into the padding when there is room, else into a byte of their own;
    // then the block is aligned to the byte.
    m_out[size - 1] &= 0xFFu >> padding;
    if (padding < 3)
        m_out[size++] = 0;
    const unsigned char lengths[] = {0x00, 0x00, 0xFF, 0xFF};
    for (unsigned char b : lengths)
        m_out[size++] = b;
    return true;
}

} // namespace

ParallelDeflate::ParallelDeflate(int threads, int level) : m_level(level)
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back(&ParallelDeflate::work, this);
        } catch (const std::system_error &) {
            break; // as many as the system gives
        }
    }
    m_window = qMax(1, int(m_threads.size()) * PiecesPerThread);
}

ParallelDeflate::~ParallelDeflate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_todo.clear();
    }
    m_queued.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool ParallelDeflate::hasRoom() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_out.size()) < m_window;
}

bool ParallelDeflate::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.empty();
}

void ParallelDeflate::submit(const QByteArray &raw, bool last)
{
    auto job = std::make_unique<Job>();
    job->raw = raw;
    job->last = last;
    Job *queued = job.get();
    if (m_threads.empty()) {
        compressHere(*queued);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_out.push_back(std::move(job));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_out.push_back(std::move(job));
        m_todo.push_back(queued);
    }
    m_queued.notify_one();
}

bool ParallelDeflate::take(Piece &piece, int waitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return !m_out.empty() && m_out.front()->done; };
    if (!m_finished.wait_for(lock, std::chrono::milliseconds(waitMs), ready))
        return false;
    piece = std::move(m_out.front()->out);
    m_out.pop_front();
    return true;
}

void ParallelDeflate::work()
{
    PieceCompressor compressor(m_level);
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stop || !m_todo.empty(); });
            if (m_stop)
                return;
            job = m_todo.front();
            m_todo.pop_front();
        }
        // The job is this worker's alone until it is marked done.
        const bool ok = compressor.compress(job->raw, job->last, job->out);
        job->raw = QByteArray();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job->out.ok = ok;
            job->done = true;
        }
        m_finished.notify_all();
    }
}

void ParallelDeflate::compressHere(Job &job) const
{
    PieceCompressor compressor(m_level);
    job.out.ok = compressor.compress(job.raw, job.last, job.out);
    job.raw = QByteArray();
    job.done = true;
}
