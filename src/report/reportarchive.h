// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "archive/archiverecord.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class ReportData;
struct ClassVerdict;

// The report page's test session as the archive sees it: who it is (an
// identity unique to this session of this program, whatever other bays
// write to the same server), since when, the curves read in it, and the
// report files delivered from it. Every write sends the report data as it
// stands, with what is new since the last write.
class ReportArchive : public QObject
{
    Q_OBJECT

public:
    // What the page knows of the bench it runs on.
    struct Bench
    {
        QString port;
        double meterVoltage = 0;
        double meterFrequency = 0;
    };

    explicit ReportArchive(QObject *parent = nullptr);

    // Where later writes and the list go; by default the location the
    // settings name.
    void setLocation(const ArchiveLocation &location);
    Archive *archive();

    // A new session: nothing read, nothing delivered.
    void startSession();
    // The session of an archived entry, continued: later writes update it.
    void continueSession(const ArchiveEntry &entry);
    QString session() const { return m_session; }
    // The entry's id once the archive has given one; 0 before.
    qint64 entryId() const { return m_entryId; }

    // A curve read in this session; it replaces the one of its kind.
    void keepCurve(const ArchiveCurve &curve);

    // Writes the session; with a report file just generated (its path and
    // the date and time it prints), that file too.
    Archive::WriteResult write(const ReportData &data, const ClassVerdict &verdict, const Bench &bench,
                               const QString &reportFile = QString(), const QDateTime &printed = QDateTime());

    // An entry's report data and the date and time its latest delivered
    // report prints (its last change when none was delivered); false with
    // the reason.
    bool load(qint64 id, ReportData *data, ArchiveEntry *entry, QDateTime *printed, QString *error);

signals:
    void statusChanged(const QString &text);
    // The session is in the archive as entry id: written, or sent from the
    // outbox once the server answered again.
    void entryArchived(qint64 id);

private:
    Archive *m_archive = nullptr;
    QString m_session;
    QDateTime m_created;
    qint64 m_entryId = 0;
    QHash<QString, ArchiveCurve> m_curves;
    QSet<QString> m_changedCurves; // not yet handed to the archive
    QVector<ArchiveFile> m_newFiles;
};
