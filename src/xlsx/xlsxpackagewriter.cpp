// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxpackagewriter.h"

#include "paralleldeflate.h"
#include "workbookerror.h"
#include "xlsxpackage.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <future>
#include <system_error>
#include <utility>

#include <sched.h>
#include <unistd.h>

namespace {

// Deflate works on pieces of this size: large enough that the history
// lost at each start and the block that joins two pieces cost little (0.2 %
// of the size), small enough that a dozen in flight keep four threads busy.
constexpr int PieceBytes = 1 << 20;
constexpr int MaxThreads = 4;
// A trend sheet comes out at 6 : 1, a little smaller than libxlsxwriter
// makes it. Level 6 saves another 0.2 % for a third more time; level 4
// is faster but gives a file 14 % larger.
constexpr int DeflateLevel = 5;
// Waits for the threads or the disk come in slices of this length, each
// followed by a call of the wait handler.
constexpr int WaitMs = 10;

bool fsyncFile(int fd)
{
    // A special file that cannot be synced is written as far as it goes.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace

int XlsxPackageWriter::deflateThreads()
{
    int cores = QThread::idealThreadCount();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    return qBound(1, cores, MaxThreads);
}

XlsxPackageWriter::XlsxPackageWriter(const QString &path, const XlsxPackageOptions &options)
    : m_file(path), m_zip(&m_file, options.zip64From), m_options(options)
{
}

XlsxPackageWriter::~XlsxPackageWriter()
{
    cancel();
}

// Qt reports a write that stops short (a full disk, a file size limit)
// without a reason, but the system's error number still holds it: each step
// clears it first, so what is found there is that step's.
void XlsxPackageWriter::step()
{
    errno = 0;
}

void XlsxPackageWriter::recordFailure()
{
    setLastWorkbookError(m_file, errno);
}

bool XlsxPackageWriter::failed()
{
    recordFailure(); // before cancelWriting(), which resets the file's error
    cancel();
    return false;
}

void XlsxPackageWriter::cancel()
{
    m_deflate.reset();
    if (m_open)
        m_file.cancelWriting();
    m_open = false;
    m_inPart = false;
    m_held.clear();
    m_piece.clear();
}

bool XlsxPackageWriter::begin(const QStringList &sheetNames, bool withStyles)
{
    setLastWorkbookError(QString());
    step();
    if (m_open)
        return false;
    if (!m_file.open(QIODevice::WriteOnly))
        return failed();
    m_open = true;
    m_sheetNames = sheetNames;
    m_withStyles = withStyles;
    if (!addPart(QStringLiteral("xl/workbook.xml"), workbookXml(sheetNames))
        || !addPart(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelsXml(sheetNames.size(), withStyles)))
        return failed();
    return true;
}

bool XlsxPackageWriter::beginSheet()
{
    step();
    if (!m_open || m_sheetsStarted >= m_sheetNames.size())
        return failed();
    ++m_sheetsStarted;
    return beginPart(QStringLiteral("xl/worksheets/sheet%1.xml").arg(m_sheetsStarted)) || failed();
}

bool XlsxPackageWriter::write(const QByteArray &piece)
{
    step();
    return (m_open && writePart(piece.constData(), piece.size())) || failed();
}

bool XlsxPackageWriter::endSheet()
{
    step();
    return (m_open && endPart()) || failed();
}

bool XlsxPackageWriter::finish(const QByteArray &stylesXml)
{
    step();
    if (!m_open || m_inPart || m_sheetsStarted != m_sheetNames.size())
        return failed();
    if ((m_withStyles && !addPart(QStringLiteral("xl/styles.xml"), stylesXml))
        || !addPart(QStringLiteral("[Content_Types].xml"), contentTypesXml(m_sheetNames.size(), m_withStyles))
        || !addPart(QStringLiteral("_rels/.rels"), packageRelsXml()) || !m_zip.finish())
        return failed();
    m_deflate.reset();
    if (!syncToDisk())
        return failed();
    m_open = false;
    if (m_file.commit())
        return true;
    recordFailure();
    return false;
}

// The one rule for the method of a member: up to 16 MiB it is stored,
// beyond that deflated. Every ordinary export (a few kB to a few MB) thus
// stays byte for byte what it always was and costs no compression, while a
// long table's worksheets, where the size hurts, shrink to about a sixth.
// The size is the member's own, not a guess: the writer holds up to that
// much of a member before it knows.
bool XlsxPackageWriter::deflates(qint64 memberSize) const
{
    return memberSize > m_options.deflateAbove;
}

bool XlsxPackageWriter::beginPart(const QString &name)
{
    if (m_inPart)
        return false;
    m_partName = name;
    m_partSize = 0;
    m_inPart = true;
    m_deflating = false;
    m_held.clear();
    m_piece.clear();
    m_storing = m_options.deflateAbove == XlsxPackageOptions::NeverDeflate;
    return !m_storing || m_zip.beginMember(name);
}

bool XlsxPackageWriter::writePart(const char *data, qint64 size)
{
    if (!m_inPart)
        return false;
    if (m_storing)
        return m_zip.write(data, size) && m_file.error() == QFileDevice::NoError;
    while (size > 0) {
        if (m_piece.isEmpty() && m_partSize >= PieceBytes)
            m_piece.reserve(PieceBytes);
        const int n = int(qMin<qint64>(size, PieceBytes - m_piece.size()));
        m_piece.append(data, n);
        data += n;
        size -= n;
        m_partSize += n;
        if (m_piece.size() < PieceBytes)
            continue;
        const QByteArray full = std::exchange(m_piece, QByteArray());
        if (m_deflating) {
            if (!deflatePiece(full, false))
                return false;
            continue;
        }
        m_held.append(full);
        if (deflates(m_partSize) && !startDeflating())
            return false;
    }
    // A write error of the file itself (a full disk) ends the package at
    // once instead of after gigabytes more.
    return m_file.error() == QFileDevice::NoError;
}

bool XlsxPackageWriter::endPart()
{
    if (!m_inPart)
        return false;
    m_inPart = false;
    if (m_storing)
        return m_zip.endMember() && m_file.error() == QFileDevice::NoError;
    const QByteArray last = std::exchange(m_piece, QByteArray());
    if (!m_deflating && !deflates(m_partSize)) {
        if (!m_zip.beginMember(m_partName))
            return false;
        for (const QByteArray &piece : qAsConst(m_held)) {
            if (!m_zip.write(piece))
                return false;
        }
        m_held.clear();
        return m_zip.write(last) && m_zip.endMember() && m_file.error() == QFileDevice::NoError;
    }
    if ((!m_deflating && !startDeflating()) || !deflatePiece(last, true))
        return false;
    while (!m_deflate->isEmpty()) {
        if (!writeDeflated(WaitMs) || !serve())
            return false;
    }
    return m_zip.endMember() && m_file.error() == QFileDevice::NoError;
}

bool XlsxPackageWriter::addPart(const QString &name, const QByteArray &data)
{
    return beginPart(name) && writePart(data.constData(), data.size()) && endPart();
}

bool XlsxPackageWriter::startDeflating()
{
    m_deflating = true;
    if (!m_deflate)
        m_deflate.reset(new ParallelDeflate(deflateThreads(), DeflateLevel));
    if (!m_zip.beginMember(m_partName, ZipStreamWriter::Method::Deflated))
        return false;
    while (!m_held.isEmpty()) {
        if (!deflatePiece(m_held.takeFirst(), false))
            return false;
    }
    return true;
}

bool XlsxPackageWriter::deflatePiece(const QByteArray &piece, bool last)
{
    // The bounded window of pieces in flight is what keeps the memory
    // small: the rows wait while the threads are behind.
    while (!m_deflate->hasRoom()) {
        if (!writeDeflated(WaitMs) || !serve())
            return false;
    }
    m_deflate->submit(piece, last);
    return writeDeflated(0);
}

bool XlsxPackageWriter::writeDeflated(int waitMs)
{
    ParallelDeflate::Piece piece;
    int wait = waitMs;
    while (m_deflate->take(piece, wait)) {
        wait = 0;
        if (!piece.ok || !m_zip.writeDeflated(piece.data, piece.crc, piece.rawSize)
            || m_file.error() != QFileDevice::NoError)
            return false;
    }
    return true;
}

bool XlsxPackageWriter::serve()
{
    const bool goOn = !m_serve || m_serve();
    // What the event loop left in errno is none of this step's.
    errno = 0;
    return goOn;
}

bool XlsxPackageWriter::syncToDisk()
{
    // The last pieces are still in the file's buffer, and commit() would
    // replace the target even when writing them out fails.
    if (!m_file.flush())
        return false;
    // After a long export the kernel still holds hundreds of megabytes for
    // the disk, and commit() waits for them: they are synced on a thread
    // of its own while the wait handler keeps the event loop going, so
    // commit() then finds nothing left to do. A cancel that comes
    // meanwhile is honoured once the sync is over.
    const int fd = m_file.handle();
    std::future<bool> synced;
    try {
        synced = std::async(std::launch::async, fsyncFile, fd);
    } catch (const std::system_error &) {
        return fsyncFile(fd) && serve();
    }
    bool cancelled = false;
    while (synced.wait_for(std::chrono::milliseconds(WaitMs)) != std::future_status::ready)
        cancelled = !serve() || cancelled;
    return synced.get() && !cancelled && serve();
}
