// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivelocation.h"
#include "archive/archiverecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class ArchiveOutbox;
class ArchiveStore;
class QTcpSocket;
class QTimer;

// The program's test archive: the SQLite file of this PC, or a department's
// PostgreSQL server. A write to a server that cannot be reached is kept in
// the local outbox and sent, in order, once the server answers again;
// whether it answers is found out without blocking the window (a network
// probe from the event loop comes before every connection attempt in the
// background), and the status says where things stand.
class Archive : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Stored, Queued, Failed };
    struct WriteResult
    {
        Outcome outcome;
        qint64 id;       // the entry's id when stored
        QString message; // for the status line when queued or failed
    };

    explicit Archive(const ArchiveLocation &location, QObject *parent = nullptr);
    ~Archive() override;

    // The program's data folder and the two files the archive keeps there.
    static QString localFile();
    static QString outboxFile();
    // The location the settings name ("archive/url"; empty or "local": the
    // local file), or `text` instead when it is not null.
    static ArchiveLocation configured(const QString &text = QString());
    // Makes the location the one later starts use, without its password.
    static void remember(const ArchiveLocation &location);

    const ArchiveLocation &location() const { return m_location; }

    WriteResult write(const ArchiveRecord &record);
    // The store, opened, for reading and deleting; nullptr with the reason
    // in error. A server that failed a moment ago is not tried again until
    // its next retry.
    ArchiveStore *store(QString *error);
    // Writes waiting in the outbox for this archive's server.
    int pendingCount();
    QString statusText() const { return m_status; }

signals:
    void statusChanged(const QString &text);
    // A queued write of this session has reached the server as entry id.
    void sent(const QString &session, qint64 id);

private:
    void setStatus(const QString &text);
    void scheduleRetry(int delayMs);
    void probe();
    void connectAndFlush();
    ArchiveOutbox *outbox();
    QString serverKey() const { return m_location.settingText(); }

    ArchiveLocation m_location;
    std::unique_ptr<ArchiveStore> m_store;
    std::unique_ptr<ArchiveOutbox> m_outbox;
    QTimer *m_retry;
    QTcpSocket *m_probe = nullptr;
    QTimer *m_probeTimeout;
    QString m_lastFailure; // why the server was last out of reach
    QElapsedTimer m_failedAt; // when it was, while it is out of reach
    QString m_status;
};
