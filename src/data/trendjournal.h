#pragma once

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
    // first.
    static QStringList unfinished();

    // A new journal for a run of these channels; nullptr (with the reason
    // in *error) when it cannot be created.
    static std::unique_ptr<TrendJournal> create(const QStringList &channels, QString *error = nullptr);
    // Takes over an existing journal; nullptr when another running program
    // owns it or it cannot be locked.
    static std::unique_ptr<TrendJournal> claim(const QString &path);

    QString path() const { return m_path; }
    // The time of the run's first tick; invalid when the journal holds no
    // tick at all. And when the journal was last written.
    QDateTime firstTick() const;
    QDateTime lastWritten() const;

    struct LoadResult
    {
        bool ok = false;        // read to the end (false: cancelled or unreadable)
        qint64 ticks = 0;       // ticks put into the store
        qint64 dropped = 0;     // lines that were cut off or unreadable
        QString error;
    };
    // Reads the whole journal into an empty store, as the trend page held
    // it. A last line cut off by the crash, and any line that cannot be
    // read, is dropped; the rest is kept. progress is told bytes read and
    // the file size, and may cancel. Later appends continue after the last
    // line read.
    LoadResult load(TrendStore &store, const std::function<bool(qint64 done, qint64 total)> &progress = {});

    // The channels of the next lines; a header line when they changed.
    void setChannels(const QStringList &channels);
    // One completed tick: its local time and one value per channel.
    void append(const QDateTime &when, const float *values, int count);
    // Brings what was written to the disk now / when SyncIntervalMs has
    // passed since the last time.
    void sync();
    void syncIfDue();
    // The run ended normally: the journal is removed.
    void finish();

    // False once a write failed; the journal then writes nothing more.
    bool isWritable() const { return !m_failed; }
    QString errorString() const { return m_error; }

private:
    TrendJournal(const QString &path, std::unique_ptr<QLockFile> lock);
    bool openForAppend();
    void writeLine(const QByteArray &line);
    void fail(const QString &error);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QFile> m_file;
    QStringList m_channels;     // as of the last header line in the file
    bool m_channelsKnown = false;
    qint64 m_appendAt = -1;     // after the last good line; -1: the file's end
    QElapsedTimer m_sinceSync;
    bool m_unsynced = false;
    bool m_failed = false;
    QString m_error;
    QByteArray m_line;
};
