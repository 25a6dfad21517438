// SPDX-License-Identifier: GPL-3.0-or-later
#include "trendjournal.h"

#include "trendstore.h"
#include "data/journalreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <charconv>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The names create() gives: "trend-<yyyyMMdd-HHmmss>[-<n>].csv".
const QRegularExpression &liveName()
{
    // After the seconds only a number may follow, so a name with "-damaged-" in it, as setAside()
    // gives, does not match.
    static const QRegularExpression name(QStringLiteral("^trend-\\d{8}-\\d{6}(-\\d+)?\\.csv$"));
    return name;
}

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

// A live owner's lock never goes stale by age, however long the run; one
// left behind by a dead process is recognised by its process id.
std::unique_ptr<QLockFile> lockFor(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(lockPath(path));
    lock->setStaleLockTime(0);
    // Does not wait: a journal owned elsewhere gives nullptr at once. The lock is held for as long
    // as the returned object lives.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// flush() only hands the data to the operating system; the call after it waits for the disk, which
// is what makes the lines survive a power cut.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#elif defined(Q_OS_LINUX)
    return fdatasync(file.handle()) == 0;
#else
    return fsync(file.handle()) == 0;
#endif
}

// Fills the field from the right with leading zeros, so 7 in width 2 gives "07". The value must
// not be negative and the width at most 8; digits beyond the width are lost.
void appendNumber(QByteArray &out, int value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

// "yyyy-MM-dd HH:mm:ss.zzz"
void appendTime(QByteArray &out, const QDate &date, int msOfDay)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // Keeps the year within four digits and above zero, as appendNumber() needs.
    appendNumber(out, qBound(0, y, 9999), 4);
    out.append('-');
    appendNumber(out, m, 2);
    out.append('-');
    appendNumber(out, d, 2);
    out.append(' ');
    char time[13];
    TrendStore::formatTime(msOfDay, time);
    // formatTime() writes 12 characters and a terminating zero; the zero must stay out of the
    // line.
    out.append(time, 12);
}

} // namespace

// Takes over a lock that is already held. createFile() then adds the file it has just opened,
// while a claimed journal has none until openForAppend() runs for its first write.
TrendJournal::TrendJournal(const QString &path, std::unique_ptr<QLockFile> lock)
    : m_path(path), m_lock(std::move(lock))
{
    // Started here so that syncIfDue() has a valid time to measure from before the first sync.
    m_sinceSync.start();
}

// Members are destroyed in reverse order of declaration, so the file is closed before the lock on
// it is released.
TrendJournal::~TrendJournal()
{
    if (m_file && m_file->isOpen() && m_unsynced)
        syncToDisk(*m_file);
}

QString TrendJournal::folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("trend-journal"));
}

QStringList TrendJournal::unfinished()
{
    QStringList found;
    const QDir dir(folder());
    QStringList names = dir.entryList({QStringLiteral("trend-*.csv")}, QDir::Files);
    // The wildcard also matches journals that were set aside; the stricter pattern drops them.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return !liveName().match(name).hasMatch(); }),
                names.end());
    // Names carry the start time; "trend-<time>-2" started after
    // "trend-<time>" in the same second.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Compared without ".csv" because "-" sorts before ".": with the extension,
        // "trend-<time>-2.csv" would come ahead of "trend-<time>.csv".
        return QFileInfo(a).completeBaseName() < QFileInfo(b).completeBaseName();
    });
    for (const QString &name : qAsConst(names)) {
        const QString path = dir.filePath(name);
        // The answer holds for this moment only. Another program may take the journal right after,
        // which is why claim() locks it again.
        if (lockFor(path)) // released again at once
            found << path;
    }
    return found;
}

std::unique_ptr<TrendJournal> TrendJournal::createFile(QString *error)
{
    const QDir dir(folder());
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir.path());
        return nullptr;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? QStringLiteral("trend-%1.csv").arg(stamp)
                                    : QStringLiteral("trend-%1-%2.csv").arg(stamp).arg(n);
        const QString path = dir.filePath(name);
        // Locked before the file exists, so another program's unfinished() cannot find the new
        // journal without an owner. If the open below fails, the lock is released as this round
        // ends and the next number is tried.
        std::unique_ptr<QLockFile> lock = lockFor(path);
        if (!lock)
            continue;
        auto file = std::make_unique<QFile>(path);
        // NewOnly: two programs started in the same second never share a file.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            continue;
        std::unique_ptr<TrendJournal> journal(new TrendJournal(path, std::move(lock)));
        // Handed over open, so openForAppend() goes on with this file instead of opening it again.
        journal->m_file = std::move(file);
        return journal;
    }
    if (error)
        *error = QStringLiteral("cannot create a journal in %1").arg(dir.path());
    return nullptr;
}

std::unique_ptr<TrendJournal> TrendJournal::create(const QStringList &channels, QString *error)
{
    std::unique_ptr<TrendJournal> journal = createFile(error);
    if (!journal)
        return nullptr;
    // A new journal knows no channels yet, so this writes a header even for an empty list. The
    // write reports failure only through isWritable().
    journal->setChannels(channels);
    if (!journal->isWritable()) {
        if (error)
            *error = journal->errorString();
        // Removes the file that was just created, so a failed start leaves no journal behind for
        // unfinished().
        journal->finish();
        return nullptr;
    }
    return journal;
}

std::unique_ptr<TrendJournal> TrendJournal::claim(const QString &path)
{
    std::unique_ptr<QLockFile> lock = lockFor(path);
    // Checked only once the lock is held: an owner that is finishing removes the file first and
    // releases the lock after, so an earlier check could see a file about to vanish.
    if (!lock || !QFileInfo(path).isFile())
        return nullptr;
    return std::unique_ptr<TrendJournal>(new TrendJournal(path, std::move(lock)));
}

// Reads through a file object of its own, leaving the one used for writing alone. Headers and
// unreadable lines only leave the switch, so the search goes on to the next line.
QDateTime TrendJournal::firstTick(bool *unreadable) const
{
    if (unreadable)
        *unreadable = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (unreadable)
            *unreadable = true;
        return QDateTime();
    }
    JournalReader reader(file);
    for (;;) {
        switch (reader.next()) {
        case JournalReader::Tick:
            return QDateTime(reader.date(), QTime::fromMSecsSinceStartOfDay(reader.msOfDay()));
        case JournalReader::Header:
            break;
        case JournalReader::Unreadable:
            if (unreadable)
                *unreadable = true;
            break;
        case JournalReader::ReadError:
            if (unreadable)
                *unreadable = true;
            return QDateTime();
        case JournalReader::End:
            return QDateTime();
        }
    }
}

QDateTime TrendJournal::lastWritten() const
{
    return QFileInfo(m_path).lastModified();
}

TrendJournal::LoadResult TrendJournal::load(TrendStore &store, const Progress &progress)
{
    LoadResult result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const qint64 total = file.size();
    JournalReader reader(file);
    // No byte count equals -1, so the first line read is reported; after that progress is called
    // only when the count has moved.
    qint64 told = -1;
    for (bool more = true; more;) {
        switch (reader.next()) {
        case JournalReader::Header:
            store.setChannels(reader.channels());
            break;
        case JournalReader::Tick:
            store.append(reader.msOfDay(), reader.values());
            ++result.ticks;
            break;
        case JournalReader::Unreadable:
            ++result.dropped;
            break;
        case JournalReader::ReadError:
            result.error = file.errorString();
            return result;
        case JournalReader::End:
            more = false;
            continue;
        }
        if (progress && told != reader.bytesRead() && !progress(told = reader.bytesRead(), total))
            return result;
    }
    // With the file's last channels known, setChannels() with the same list adds no second header
    // and the run simply goes on.
    m_channels = reader.channels();
    m_channelsKnown = reader.haveHeader();
    // openForAppend() compares this with the file's size to notice a change made after reading.
    m_appendAt = reader.readEnd();
    result.keysFromDamagedLine = reader.keysFromDamagedLine();
    result.ok = true;
    // What the program cannot read is the user's: never cut off by an
    // append, never removed.
    m_keep = result.dropped > 0;
    return result;
}

QString TrendJournal::setAside(QString *error)
{
    // Set before anything can fail, so openForAppend() refuses further writes even when the rename
    // does not succeed.
    m_keep = true;
    // Windows does not rename a file that is still open.
    if (m_file)
        m_file->close();
    const QFileInfo info(m_path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QFile file(m_path);
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? QStringLiteral("%1-damaged-%2.csv").arg(info.completeBaseName(), stamp)
                                    : QStringLiteral("%1-damaged-%2-%3.csv").arg(info.completeBaseName(), stamp).arg(n);
        const QString target = info.dir().filePath(name);
        if (QFileInfo::exists(target))
            continue;
        if (!file.rename(target))
            break;
        // The lock file is named after the old path, so it has no use once the journal has moved.
        m_lock.reset();
        m_path = target;
        return target;
    }
    if (error)
        *error = file.errorString();
    m_lock.reset();
    return QString();
}

std::unique_ptr<TrendJournal> TrendJournal::copyReadable(const QString &path, const Progress &progress,
                                                         QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    std::unique_ptr<TrendJournal> copy = createFile(error);
    if (!copy)
        return nullptr;
    const qint64 total = file.size();
    JournalReader reader(file);
    qint64 told = -1;
    for (bool more = true; more && copy->isWritable();) {
        switch (reader.next()) {
        case JournalReader::Header:
            // Writes nothing when the channels are the same as before, so repeated equal headers
            // become one in the copy.
            copy->setChannels(reader.channels());
            break;
        case JournalReader::Tick:
            copy->appendTick(reader.date(), reader.msOfDay(), reader.values(), reader.channels().size());
            break;
        case JournalReader::Unreadable:
            break;
        case JournalReader::ReadError:
            // A read error is recorded as a failure of the copy: the loop ends, and the check
            // after it passes on the reason and removes the partial file.
            copy->fail(file.errorString());
            break;
        case JournalReader::End:
            more = false;
            continue;
        }
        if (progress && told != reader.bytesRead() && !progress(told = reader.bytesRead(), total)) {
            // Removes the partial copy. *error is left untouched, so a cancelled copy brings no
            // reason with it.
            copy->finish();
            return nullptr;
        }
    }
    // Synced before the check, so a copy is returned only after its last lines were brought to the
    // disk without an error.
    copy->sync();
    if (!copy->isWritable()) {
        if (error)
            *error = copy->errorString();
        copy->finish();
        return nullptr;
    }
    return copy;
}

// Every write passes through here. An earlier failure is tested first, so the first reason stays
// in m_error; a file already open skips the checks below, which concern only its first opening.
bool TrendJournal::openForAppend()
{
    if (m_failed)
        return false;
    if (m_keep) {
        fail(QStringLiteral("%1 could not be read completely and is kept as it is").arg(m_path));
        return false;
    }
    if (m_file && m_file->isOpen())
        return true;
    m_file = std::make_unique<QFile>(m_path);
    // ReadWrite keeps the contents; WriteOnly alone would empty the file on opening.
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        fail(m_file->errorString());
        return false;
    }
    // If reading ended at byte 4096 and the file now has 4130, the journal fails instead of
    // writing. Without a load, m_appendAt is -1 and the current size is taken.
    const qint64 at = m_appendAt >= 0 ? m_appendAt : m_file->size();
    if (at != m_file->size()) {
        // Changed on the disk since it was read: not this journal's to cut.
        fail(QStringLiteral("%1 changed on the disk since it was read").arg(m_path));
        return false;
    }
    // ReadWrite starts at position 0, where a write would overwrite the first lines.
    if (!m_file->seek(at)) {
        fail(m_file->errorString());
        return false;
    }
    return true;
}

// Final for this object: nothing resets m_failed, so later writes return at once in
// openForAppend().
void TrendJournal::fail(const QString &error)
{
    m_failed = true;
    m_error = error;
    if (m_file)
        m_file->close();
}

void TrendJournal::writeLine(const QByteArray &line)
{
    if (!openForAppend())
        return;
    // A write that stops short (a full disk) comes back from Qt without a
    // reason; the system's error number holds it.
    errno = 0;
    if (m_file->write(line) != line.size()) {
        fail(errno != 0 ? qt_error_string(errno) : m_file->errorString());
        return;
    }
    m_unsynced = true;
    // No timer runs here. The last lines before a pause reach the disk with the next call of
    // sync() or syncIfDue(), or in the destructor.
    syncIfDue();
}

void TrendJournal::setChannels(const QStringList &channels)
{
    // m_channelsKnown tells a journal without a header from one whose header lists no channels.
    if (m_channelsKnown && channels == m_channels)
        return;
    m_channels = channels;
    m_channelsKnown = true;
    QByteArray header(JournalReader::HeaderStart);
    for (const QString &key : channels) {
        header += ',';
        header += key.toUtf8();
    }
    header += '\n';
    writeLine(header);
}

void TrendJournal::append(const QDateTime &when, const float *values, int count)
{
    appendTick(when.date(), when.time().msecsSinceStartOfDay(), values, count);
}

// Takes date and time of day apart, so copyReadable() passes on what the reader gave without going
// through a QDateTime. The values must be in header order, count of them.
void TrendJournal::appendTick(const QDate &date, int msOfDay, const float *values, int count)
{
    m_line.resize(0);
    appendTime(m_line, date, msOfDay);
    char number[32];
    for (int i = 0; i < count; ++i) {
        m_line.append(',');
        // The shortest text that reads back as the same float.
        const std::to_chars_result written = std::to_chars(number, number + sizeof number, values[i]);
        m_line.append(number, int(written.ptr - number));
    }
    m_line.append('\n');
    writeLine(m_line);
}

void TrendJournal::sync()
{
    if (!m_unsynced || !m_file || !m_file->isOpen())
        return;
    if (!syncToDisk(*m_file))
        fail(m_file->errorString());
    m_unsynced = false;
    m_sinceSync.restart();
}

void TrendJournal::syncIfDue()
{
    // With a tick every 250 ms, about one line in eight waits for the disk.
    if (m_unsynced && m_sinceSync.elapsed() >= SyncIntervalMs)
        sync();
}

void TrendJournal::finish()
{
    // The order matters: Windows does not remove an open file, and the lock goes last so that no
    // other program can claim a journal about to be deleted.
    if (m_file)
        m_file->close();
    m_unsynced = false;
    if (!m_keep)
        QFile::remove(m_path);
    m_lock.reset();
}
