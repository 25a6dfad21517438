#include "trendjournal.h"

#include "trendstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const char HeaderStart[] = "time";
const char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qint64 ReadBlock = 1 << 20;
// A line the program writes is a few kilobytes for the 69 items; a run
// loaded with 20 000 channels has lines of some 300 kB. One longer than
// this (a quarter of a million values) is damage, and is dropped without
// being held whole.
constexpr int MaxLineBytes = 4 << 20;
constexpr qint64 MsPerDay = 86400000;

// The names create() gives: "trend-<yyyyMMdd-HHmmss>[-<n>].csv".
const QRegularExpression &liveName()
{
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
void appendTime(QByteArray &out, const QDate &date, int msOfDay)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    appendNumber(out, qBound(0, y, 9999), 4);
    out.append('-');
    appendNumber(out, m, 2);
    out.append('-');
    appendNumber(out, d, 2);
    out.append(' ');
    char time[13];
    TrendStore::formatTime(msOfDay, time);
    out.append(time, 12);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Times given with a UTC offset, as local times. The local offset is
// looked up once per minute of the run, not once per line.
class LocalTimes
{
public:
    void convert(QDate *date, int *msOfDay, int offsetSeconds)
    {
        static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
        const qint64 utc = (date->toJulianDay() - epochDay) * MsPerDay + *msOfDay - qint64(offsetSeconds) * 1000;
        const qint64 minute = floorDiv(utc, 60000);
        if (!m_known || minute != m_minute) {
            m_minute = minute;
            m_known = true;
            m_localOffset = QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc();
        }
        const qint64 local = utc + qint64(m_localOffset) * 1000;
        const qint64 day = floorDiv(local, MsPerDay);
        *date = QDate::fromJulianDay(epochDay + day);
        *msOfDay = int(local - day * MsPerDay);
    }

private:
    qint64 m_minute = 0;
    bool m_known = false;
    int m_localOffset = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// From min to max digits at p[*i]; false when there are fewer.
bool readDigits(const char *p, qint64 n, qint64 *i, int min, int max, int *value)
{
    int v = 0;
    int count = 0;
    while (*i < n && count < max && isDigit(p[*i])) {
        v = v * 10 + (p[*i] - '0');
        ++*i;
        ++count;
    }
    *value = v;
    return count >= min;
}

// The local date and time of a line's first field: "yyyy-MM-dd HH:mm:ss.zzz"
// as the journal writes it, or as a spreadsheet writes it back: "/" for
// "-", "T" for the blank, one-digit months, days and hours, no seconds or
// milliseconds, a zone suffix after the time. Digits past the millisecond
// must be zeros: the store keeps milliseconds, and nothing may be rounded
// away unseen.
bool readTime(const char *p, qint64 n, LocalTimes &zones, QDate *date, int *msOfDay)
{
    qint64 i = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!readDigits(p, n, &i, 4, 4, &y) || i >= n || (p[i] != '-' && p[i] != '/'))
        return false;
    const char dateSeparator = p[i++];
    if (!readDigits(p, n, &i, 1, 2, &mo) || i >= n || p[i++] != dateSeparator || !readDigits(p, n, &i, 1, 2, &d)
        || i >= n || (p[i] != ' ' && p[i] != 'T'))
        return false;
    ++i;
    if (!readDigits(p, n, &i, 1, 2, &h) || i >= n || p[i++] != ':' || !readDigits(p, n, &i, 2, 2, &mi))
        return false;
    if (i < n && p[i] == ':') {
        ++i;
        if (!readDigits(p, n, &i, 2, 2, &s))
            return false;
        if (i < n && p[i] == '.') {
            ++i;
            const qint64 first = i;
            while (i < n && isDigit(p[i])) {
                const qint64 place = i - first;
                if (place < 3)
                    ms = ms * 10 + (p[i] - '0');
                else if (p[i] != '0' || place >= 9)
                    return false;
                ++i;
            }
            const qint64 count = i - first;
            if (count == 0)
                return false;
            for (qint64 k = count; k < 3; ++k)
                ms *= 10;
        }
    }
    if (h > 23 || mi > 59 || s > 59)
        return false;
    *date = QDate(y, mo, d);
    *msOfDay = ((h * 60 + mi) * 60 + s) * 1000 + ms;
    if (!date->isValid())
        return false;
    if (i == n)
        return true;
    // The zone: "Z", "+08:00", "+0800" or "+08", perhaps after one blank.
    if (p[i] == ' ' && i + 1 < n)
        ++i;
    int offset = 0;
    if (p[i] == 'Z' || p[i] == 'z') {
        if (++i != n)
            return false;
    } else if (p[i] == '+' || p[i] == '-') {
        const int sign = p[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!readDigits(p, n, &i, 2, 2, &oh))
            return false;
        if (i < n && p[i] == ':')
            ++i;
        if (i < n && !readDigits(p, n, &i, 2, 2, &om))
            return false;
        if (i != n || oh > 14 || om > 59)
            return false;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return false;
    }
    zones.convert(date, msOfDay, offset);
    // Within the years the journal can write back.
    return date->year() >= 1 && date->year() <= 9999;
}

// The fields of a line after its first, as keys, up to the last that is
// not empty: a spreadsheet may end every line with empty cells. A CR in a
// key is left over from line ends of another system, never part of a name
// (and one at its end could not be written back); nor is a byte order mark
// at its start, which the UTF-8 conversion drops, once.
QStringList keysOf(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(',');
    QStringList keys;
    keys.reserve(fields.size());
    for (int i = 1; i < fields.size(); ++i) {
        QByteArray field = fields.at(i);
        field.replace('\r', QByteArray());
        QString key = QString::fromUtf8(field.constData(), field.size()); // every byte, a NUL too
        int marks = 0;
        while (marks < key.size() && key.at(marks) == QChar(0xFEFF))
            ++marks;
        keys << key.mid(marks);
    }
    while (!keys.isEmpty() && keys.last().isEmpty())
        keys.removeLast();
    return keys;
}

// Exactly `count` values after the first field (at `field`, its comma), then
// nothing but empty fields.
bool readValues(const char *field, const char *end, int count, float *values)
{
    for (int c = 0; c < count; ++c) {
        if (field == end || *field != ',')
            return false;
        ++field;
        const std::from_chars_result read = std::from_chars(field, end, values[c]);
        if (read.ec != std::errc() || (read.ptr != end && *read.ptr != ','))
            return false;
        field = read.ptr;
    }
    while (field != end && *field == ',')
        ++field;
    return field == end;
}

// The lines of a file, one at a time, read in large blocks. A line longer
// than MaxLineBytes is reported without being held whole; so is what
// follows the last line end.
class LineSource
{
public:
    enum Kind { Line, Overlong, CutOff, End, ReadError };

    explicit LineSource(QFile &file) : m_file(file) {}

    // The next line without its line end (LF, CR LF, or more CRs before
    // the LF, as a file passed between systems may end), valid until the
    // next call.
    Kind next(const char **text, qint64 *length)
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
            if (m_block.size() > MaxLineBytes) {
                m_overlong = true;
                m_blockStart += m_block.size();
                m_block.clear();
                m_scanFrom = 0;
            }
            if (m_atEnd) {
                if (m_block.isEmpty() && !m_overlong)
                    return End;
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
            if (more.isEmpty()) {
                if (m_file.error() != QFileDevice::NoError)
                    return ReadError;
                m_atEnd = true;
            }
            m_block += more;
        }
    }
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

// A journal's lines as what they hold: headers, ticks and lines that
// cannot be read.
class JournalReader
{
public:
    enum Event { Header, Tick, Unreadable, End, ReadError };

    explicit JournalReader(QFile &file) : m_lines(file) {}

    Event next()
    {
        if (m_pendingTick) { // after the header taken from a damaged line
            m_pendingTick = false;
            m_readEnd = m_lines.offset();
            return Tick;
        }
        for (;;) {
            const char *p = nullptr;
            qint64 length = 0;
            const LineSource::Kind kind = m_lines.next(&p, &length);
            if (kind == LineSource::End)
                return End;
            if (kind == LineSource::ReadError)
                return ReadError;
            if (kind != LineSource::Line) {
                m_sawLine = true;
                return Unreadable;
            }
            // A spreadsheet's byte order mark, at the very start.
            if (m_readEnd == 0 && !m_sawLine && length >= 3 && std::memcmp(p, ByteOrderMark, 3) == 0) {
                p += 3;
                length -= 3;
            }
            if (length == 0) { // a blank line holds nothing
                m_readEnd = m_lines.offset();
                continue;
            }
            const bool firstLine = !m_sawLine;
            m_sawLine = true;
            const Event event = classify(QByteArray::fromRawData(p, int(length)), firstLine);
            if (event != Unreadable)
                m_readEnd = m_lines.offset();
            return event;
        }
    }

    bool haveHeader() const { return m_haveHeader; }
    const QStringList &channels() const { return m_channels; }
    const QDate &date() const { return m_date; }
    int msOfDay() const { return m_msOfDay; }
    const float *values() const { return m_values.data(); }
    bool keysFromDamagedLine() const { return m_keysFromDamagedLine; }
    // After the last line read, blank lines included.
    qint64 readEnd() const { return m_readEnd; }
    qint64 bytesRead() const { return m_lines.bytesRead(); }

private:
    Event classify(const QByteArray &line, bool firstLine)
    {
        const int start = int(sizeof HeaderStart) - 1;
        if (line.startsWith(HeaderStart) && (line.size() == start || line.at(start) == ',')) {
            setChannels(keysOf(line));
            m_damagedFirstLine.reset();
            return Header;
        }
        const char *const p = line.constData();
        const int comma = line.indexOf(',');
        const qint64 timeLength = comma < 0 ? line.size() : comma;
        if (!readTime(p, timeLength, m_zones, &m_date, &m_msOfDay)) {
            // A first line that is neither a header nor a tick: a damaged
            // header, perhaps with its keys still there.
            if (firstLine)
                m_damagedFirstLine = std::make_unique<QStringList>(keysOf(line));
            return Unreadable;
        }
        const char *const field = p + timeLength;
        const char *const end = p + line.size();
        if (m_haveHeader)
            return readValues(field, end, m_channels.size(), m_values.data()) ? Tick : Unreadable;
        // Ticks before any header: they can only be read with the keys of
        // a damaged first line of as many fields.
        if (m_damagedFirstLine) {
            std::vector<float> values(size_t(m_damagedFirstLine->size()));
            if (readValues(field, end, int(values.size()), values.data())) {
                setChannels(*m_damagedFirstLine);
                m_values = std::move(values);
                m_damagedFirstLine.reset();
                m_keysFromDamagedLine = true;
                m_pendingTick = true;
                return Header;
            }
        }
        return Unreadable;
    }

    void setChannels(const QStringList &channels)
    {
        m_channels = channels;
        m_values.assign(size_t(channels.size()), 0.0f);
        m_haveHeader = true;
    }

    LineSource m_lines;
    LocalTimes m_zones;
    QStringList m_channels;
    std::vector<float> m_values;
    bool m_haveHeader = false;
    std::unique_ptr<QStringList> m_damagedFirstLine;
    bool m_keysFromDamagedLine = false;
    bool m_pendingTick = false;
    bool m_sawLine = false; // a line other than blank ones
    QDate m_date;
    int m_msOfDay = 0;
    qint64 m_readEnd = 0;
};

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
    QStringList names = dir.entryList({QStringLiteral("trend-*.csv")}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return !liveName().match(name).hasMatch(); }),
                names.end());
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
        std::unique_ptr<QLockFile> lock = lockFor(path);
        if (!lock)
            continue;
        auto file = std::make_unique<QFile>(path);
        // NewOnly: two programs started in the same second never share a file.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            continue;
        std::unique_ptr<TrendJournal> journal(new TrendJournal(path, std::move(lock)));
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
    journal->setChannels(channels);
    if (!journal->isWritable()) {
        if (error)
            *error = journal->errorString();
        journal->finish();
        return nullptr;
    }
    return journal;
}

std::unique_ptr<TrendJournal> TrendJournal::claim(const QString &path)
{
    std::unique_ptr<QLockFile> lock = lockFor(path);
    if (!lock || !QFileInfo(path).isFile())
        return nullptr;
    return std::unique_ptr<TrendJournal>(new TrendJournal(path, std::move(lock)));
}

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
    m_channels = reader.channels();
    m_channelsKnown = reader.haveHeader();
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
    m_keep = true;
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
            copy->setChannels(reader.channels());
            break;
        case JournalReader::Tick:
            copy->appendTick(reader.date(), reader.msOfDay(), reader.values(), reader.channels().size());
            break;
        case JournalReader::Unreadable:
            break;
        case JournalReader::ReadError:
            copy->fail(file.errorString());
            break;
        case JournalReader::End:
            more = false;
            continue;
        }
        if (progress && told != reader.bytesRead() && !progress(told = reader.bytesRead(), total)) {
            copy->finish();
            return nullptr;
        }
    }
    copy->sync();
    if (!copy->isWritable()) {
        if (error)
            *error = copy->errorString();
        copy->finish();
        return nullptr;
    }
    return copy;
}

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
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        fail(m_file->errorString());
        return false;
    }
    const qint64 at = m_appendAt >= 0 ? m_appendAt : m_file->size();
    if (at != m_file->size()) {
        // Changed on the disk since it was read: not this journal's to cut.
        fail(QStringLiteral("%1 changed on the disk since it was read").arg(m_path));
        return false;
    }
    if (!m_file->seek(at)) {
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
    // A write that stops short (a full disk) comes back from Qt without a
    // reason; the system's error number holds it.
    errno = 0;
    if (m_file->write(line) != line.size()) {
        fail(errno != 0 ? qt_error_string(errno) : m_file->errorString());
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
    appendTick(when.date(), when.time().msecsSinceStartOfDay(), values, count);
}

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
    if (m_unsynced && m_sinceSync.elapsed() >= SyncIntervalMs)
        sync();
}

void TrendJournal::finish()
{
    if (m_file)
        m_file->close();
    m_unsynced = false;
    if (!m_keep)
        QFile::remove(m_path);
    m_lock.reset();
}
