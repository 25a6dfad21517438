#include "trendjournal.h"

#include "trendstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const char HeaderStart[] = "time";
const char NamePattern[] = "trend-*.csv";
constexpr int TimeLength = 23; // yyyy-MM-dd HH:mm:ss.zzz
constexpr qint64 ReadBlock = 1 << 20;
// A line the journal writes is at most a few kilobytes (69 channels); one
// longer than this is damage, and is dropped without being held whole.
constexpr int MaxLineBytes = 1 << 16;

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
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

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
void appendTime(QByteArray &out, const QDateTime &when)
{
    int y = 0, m = 0, d = 0;
    when.date().getDate(&y, &m, &d);
    appendNumber(out, qBound(0, y, 9999), 4);
    out.append('-');
    appendNumber(out, m, 2);
    out.append('-');
    appendNumber(out, d, 2);
    out.append(' ');
    char time[13];
    TrendStore::formatTime(when.time().msecsSinceStartOfDay(), time);
    out.append(time, 12);
}

bool readNumber(const char *p, int width, int *value)
{
    int v = 0;
    for (int i = 0; i < width; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

// The local date and time of a line's first field.
bool readTime(const char *p, qint64 length, QDate *date, int *msOfDay)
{
    if (length != TimeLength || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':'
        || p[19] != '.')
        return false;
    // "yyyy-MM-dd HH:mm:ss.zzz": where each number starts and how long it is.
    // Read into one array that starts zeroed, so no path leaves a field unset.
    static constexpr int Fields[][2] = { { 0, 4 }, { 5, 2 }, { 8, 2 }, { 11, 2 }, { 14, 2 }, { 17, 2 }, { 20, 3 } };
    int v[std::size(Fields)] = {};
    for (size_t i = 0; i < std::size(Fields); ++i) {
        if (!readNumber(p + Fields[i][0], Fields[i][1], &v[i]))
            return false;
    }
    const int h = v[3], mi = v[4], s = v[5];
    if (h > 23 || mi > 59 || s > 59)
        return false;
    *date = QDate(v[0], v[1], v[2]);
    *msOfDay = ((h * 60 + mi) * 60 + s) * 1000 + v[6];
    return date->isValid();
}

QDateTime firstLineTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QDateTime();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(MaxLineBytes);
        QDate date;
        int ms = 0;
        const int comma = line.indexOf(',');
        if (!line.startsWith(HeaderStart) && comma > 0 && readTime(line.constData(), comma, &date, &ms))
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
    }
    return QDateTime();
}

} // namespace

TrendJournal::TrendJournal(const QString &path, std::unique_ptr<QLockFile> lock)
    : m_path(path), m_lock(std::move(lock))
{
    m_sinceSync.start();
}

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
    QStringList names = dir.entryList({QLatin1String(NamePattern)}, QDir::Files);
    // Names carry the start time; "trend-<time>-2" started after
    // "trend-<time>" in the same second.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QFileInfo(a).completeBaseName() < QFileInfo(b).completeBaseName();
    });
    for (const QString &name : qAsConst(names)) {
        const QString path = dir.filePath(name);
        if (lockFor(path)) // released again at once
            found << path;
    }
    return found;
}

std::unique_ptr<TrendJournal> TrendJournal::create(const QStringList &channels, QString *error)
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
        std::unique_ptr<QLockFile> lock = lockFor(path);
        if (!lock)
            continue;
        auto file = std::make_unique<QFile>(path);
        // NewOnly: two programs started in the same second never share a file.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            continue;
        std::unique_ptr<TrendJournal> journal(new TrendJournal(path, std::move(lock)));
        journal->m_file = std::move(file);
        journal->setChannels(channels);
        if (!journal->isWritable()) {
            if (error)
                *error = journal->errorString();
            journal->finish();
            return nullptr;
        }
        return journal;
    }
    if (error)
        *error = QStringLiteral("cannot create a journal in %1").arg(dir.path());
    return nullptr;
}

std::unique_ptr<TrendJournal> TrendJournal::claim(const QString &path)
{
    std::unique_ptr<QLockFile> lock = lockFor(path);
    if (!lock || !QFileInfo(path).isFile())
        return nullptr;
    return std::unique_ptr<TrendJournal>(new TrendJournal(path, std::move(lock)));
}

QDateTime TrendJournal::firstTick() const
{
    return firstLineTime(m_path);
}

QDateTime TrendJournal::lastWritten() const
{
    return QFileInfo(m_path).lastModified();
}

TrendJournal::LoadResult TrendJournal::load(TrendStore &store,
                                            const std::function<bool(qint64, qint64)> &progress)
{
    LoadResult result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const qint64 total = file.size();
    QStringList channels;
    bool haveHeader = false;
    std::vector<float> values;
    QByteArray block;
    qint64 blockStart = 0; // file offset of block[0]
    qint64 goodEnd = 0;    // file offset after the last line read
    int scanFrom = 0;      // block holds no line end before this
    bool overlong = false; // the line at hand is too long; its start is gone
    for (;;) {
        const QByteArray more = file.read(ReadBlock);
        if (more.isEmpty() && file.error() != QFileDevice::NoError) {
            result.error = file.errorString();
            return result;
        }
        block += more;
        qint64 lineStart = 0;
        for (;;) {
            const int newline = block.indexOf('\n', std::max(int(lineStart), scanFrom));
            if (newline < 0)
                break;
            const char *p = block.constData() + lineStart;
            qint64 length = newline - lineStart;
            lineStart = newline + 1;
            if (overlong) {
                overlong = false;
                ++result.dropped;
                continue;
            }
            if (length > 0 && p[length - 1] == '\r') // edited on another system
                --length;
            const QByteArray line = QByteArray::fromRawData(p, int(length));
            if (line == HeaderStart || line.startsWith(QByteArray(HeaderStart) + ',')) {
                channels.clear();
                for (const QByteArray &key : line.split(',').mid(1))
                    channels << QString::fromUtf8(key);
                store.setChannels(channels);
                values.assign(size_t(channels.size()), 0.0f);
                haveHeader = true;
                goodEnd = blockStart + lineStart;
                continue;
            }
            // A data line: the time, then exactly one value per channel.
            const int comma = line.indexOf(',');
            const qint64 timeLength = comma < 0 ? length : comma;
            QDate date;
            int msOfDay = 0;
            bool ok = haveHeader && readTime(p, timeLength, &date, &msOfDay);
            const char *field = p + timeLength;
            const char *const end = p + length;
            for (int c = 0; ok && c < channels.size(); ++c) {
                if (field == end || *field != ',') {
                    ok = false;
                    break;
                }
                ++field;
                const std::from_chars_result read = std::from_chars(field, end, values[size_t(c)]);
                ok = read.ec == std::errc() && (read.ptr == end || *read.ptr == ',');
                field = read.ptr;
            }
            if (!ok || field != end) {
                ++result.dropped;
                continue;
            }
            store.append(msOfDay, values.data());
            ++result.ticks;
            goodEnd = blockStart + lineStart;
        }
        block.remove(0, int(lineStart));
        blockStart += lineStart;
        scanFrom = block.size();
        if (block.size() > MaxLineBytes) {
            overlong = true;
            blockStart += block.size();
            block.clear();
            scanFrom = 0;
        }
        if (more.isEmpty())
            break;
        if (progress && !progress(blockStart, total))
            return result;
    }
    // What is left has no line end: the last line, cut off.
    if (!block.isEmpty() || overlong)
        ++result.dropped;
    m_channels = channels;
    m_channelsKnown = haveHeader;
    m_appendAt = goodEnd;
    result.ok = true;
    return result;
}

bool TrendJournal::openForAppend()
{
    if (m_failed)
        return false;
    if (m_file && m_file->isOpen())
        return true;
    m_file = std::make_unique<QFile>(m_path);
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        fail(m_file->errorString());
        return false;
    }
    // A line cut off at the end would swallow the next one.
    const qint64 at = m_appendAt >= 0 ? m_appendAt : m_file->size();
    if ((at < m_file->size() && !m_file->resize(at)) || !m_file->seek(at)) {
        fail(m_file->errorString());
        return false;
    }
    return true;
}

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
    if (m_file->write(line) != line.size()) {
        fail(m_file->errorString());
        return;
    }
    m_unsynced = true;
    syncIfDue();
}

void TrendJournal::setChannels(const QStringList &channels)
{
    if (m_channelsKnown && channels == m_channels)
        return;
    m_channels = channels;
    m_channelsKnown = true;
    QByteArray header(HeaderStart);
    for (const QString &key : channels) {
        header += ',';
        header += key.toUtf8();
    }
    header += '\n';
    writeLine(header);
}

void TrendJournal::append(const QDateTime &when, const float *values, int count)
{
    m_line.resize(0);
    appendTime(m_line, when);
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
    if (m_unsynced && m_sinceSync.elapsed() >= SyncIntervalMs)
        sync();
}

void TrendJournal::finish()
{
    if (m_file)
        m_file->close();
    m_unsynced = false;
    QFile::remove(m_path);
    m_lock.reset();
}
