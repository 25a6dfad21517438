// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;
class QLockFile;
class TrendStore;

// The journal of a trend acquisition: a plain CSV file in the program's
// data folder that gets one line per completed tick while the run goes
// on, so a crash, a killed process or a power cut loses at most the last
// few seconds instead of the whole run.
//
//   time,U1,U2,SP                                  the channels, by key
//   2024-05-01 08:00:00.125,230.1,229.8,15020.5    one line per tick
//
// A header line is written again whenever the channels change, and the
// samples follow the trend page's rule: a channel that stays keeps its
// samples, a new one starts empty. Every line goes to the file at once (a
// small write per tick) and reaches the disk at least every
// SyncIntervalMs. A journal is owned by one running program at a time
// (a lock file beside it); the page finishes (removes) it once its
// samples are cleared, or exported before the program ends, so every
// journal found at start-up that no running program owns holds samples
// that never reached a workbook.
//
// Reading takes what a spreadsheet makes of the file when it is edited and
// saved again: CRLF line ends, a byte order mark, times without seconds or
// milliseconds, "/" in the date, a "T" before the time, a zone suffix ("Z",
// "+08:00"; converted to local time), trailing empty fields. Channel keys
// are kept as the header gives them, listed by the program or not.
//
// A journal with anything the reader cannot take (a line cut off, damaged,
// of a form it does not know) is never cut, rewritten or removed by the
// program: setAside() renames it, byte for byte, to a name that says so,
// and copyReadable() puts what could be read into a new journal.
class TrendJournal
{
public:
    static constexpr int SyncIntervalMs = 2000;

    ~TrendJournal(); // stops writing, on the disk; the journal stays
    TrendJournal(const TrendJournal &) = delete;
    TrendJournal &operator=(const TrendJournal &) = delete;

    // The folder of the journals, in the program's data location.
    static QString folder();
    // Journals of unfinished runs that no running program owns, oldest
    // first. Only names the program gives its journals count; a journal set
    // aside is the user's file and never offered again.
    static QStringList unfinished();

    // A new journal for a run of these channels; nullptr (with the reason
    // in *error) when it cannot be created.
    static std::unique_ptr<TrendJournal> create(const QStringList &channels, QString *error = nullptr);
    // Takes over an existing journal; nullptr when another running program
    // owns it or it cannot be locked.
    static std::unique_ptr<TrendJournal> claim(const QString &path);

    QString path() const { return m_path; }
    // The time of the run's first tick that can be read; invalid when there
    // is none. *unreadable (when given) tells whether a line before it (any
    // line, when there is none) cannot be read: a journal with no tick and
    // nothing unreadable holds nothing but headers, nothing was recorded in
    // it. And when the journal was last written.
    QDateTime firstTick(bool *unreadable = nullptr) const;
    QDateTime lastWritten() const;

    // Told bytes read and the file size; returning false cancels.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    struct LoadResult
    {
        bool ok = false;        // read to the end (false: cancelled or unreadable)
        qint64 ticks = 0;       // ticks put into the store
        qint64 dropped = 0;     // lines that were cut off, damaged or of an unknown form
        // No header came before the ticks, and the channel keys were taken
        // from a damaged first line with as many fields as the ticks have.
        bool keysFromDamagedLine = false;
        QString error;
        // Everything the file holds is in the store.
        bool complete() const { return ok && dropped == 0; }
    };
    // Reads the whole journal into an empty store, as the trend page held
    // it. A line that cannot be read is counted and left out; the rest is
    // kept. Later appends continue at the end; a journal that did not load
    // completely is never written, nor removed by finish().
    LoadResult load(TrendStore &store, const Progress &progress = {});

    // Renames the journal's file to "<name>-damaged-<yyyyMMdd_HHmmss>.csv"
    // in the same folder, unchanged, and lets go of it. Returns the new
    // path; empty, with the system's reason in *error, when it cannot be
    // renamed (it then stays where it is, unchanged). Either way this
    // journal writes nothing more.
    QString setAside(QString *error = nullptr);
    // A new journal holding every header and tick that can be read from the
    // file at `path`, as load() reads them, in the journal's own form;
    // nullptr when it cannot be written (the reason in *error) or progress
    // cancelled.
    static std::unique_ptr<TrendJournal> copyReadable(const QString &path, const Progress &progress = {},
                                                      QString *error = nullptr);

    // The channels of the next lines; a header line when they changed.
    void setChannels(const QStringList &channels);
    // One completed tick: its local time and one value per channel.
    void append(const QDateTime &when, const float *values, int count);
    // Brings what was written to the disk now / when SyncIntervalMs has
    // passed since the last time.
    void sync();
    void syncIfDue();
    // The run ended normally: the journal is removed (one that did not load
    // completely, or was set aside, only let go of).
    void finish();

    // False once a write failed; the journal then writes nothing more.
    bool isWritable() const { return !m_failed; }
    QString errorString() const { return m_error; }

private:
    TrendJournal(const QString &path, std::unique_ptr<QLockFile> lock);
    static std::unique_ptr<TrendJournal> createFile(QString *error);
    void appendTick(const QDate &date, int msOfDay, const float *values, int count);
    bool openForAppend();
    void writeLine(const QByteArray &line);
    void fail(const QString &error);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QFile> m_file;
    QStringList m_channels;     // as of the last header line in the file
    bool m_channelsKnown = false;
    qint64 m_appendAt = -1;     // after the last line read; -1: the file's end
    bool m_keep = false;        // not fully read, or set aside: never written or removed
    QElapsedTimer m_sinceSync;
    bool m_unsynced = false;
    bool m_failed = false;
    QString m_error;
    QByteArray m_line;
};
