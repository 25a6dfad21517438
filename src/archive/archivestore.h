// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivelocation.h"
#include "archive/archiverecord.h"

#include <QString>
#include <QVector>

#include <optional>

// One connection to a test archive, SQLite or PostgreSQL, with the same
// schema on both: the entries (one per test session, keyed by the
// session's identity, ids given by the database), their curves and their
// delivered report files. Every write is one transaction and can be
// repeated without harm: the entry is updated, a curve replaced, a file
// added once. User texts only ever reach the database as bound values.
class ArchiveStore
{
public:
    static constexpr int SchemaVersion = 1;

    explicit ArchiveStore(const ArchiveLocation &location);
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    // Connects and brings the schema up to date; false with error().
    bool open();
    bool isOpen() const;
    void close();
    const ArchiveLocation &location() const { return m_location; }

    // The reason of the last failure.
    QString error() const { return m_error; }
    // Whether the last failure was the server going away (the connection
    // is closed then) rather than the data.
    bool connectionLost() const { return m_connectionLost; }

    // The entry's id, or nothing on failure. A write older than what the
    // entry holds (a late resend) changes neither its data nor a newer
    // curve, but still adds its files.
    std::optional<qint64> write(const ArchiveRecord &record);
    // Several records in one transaction; their ids in order.
    std::optional<QVector<qint64>> write(const QVector<ArchiveRecord> &records);

    // Every entry, newest first.
    std::optional<QVector<ArchiveEntry>> list();
    // The entry and its report data, with its curves; no files.
    std::optional<ArchiveRecord> load(qint64 id);
    // The entry's delivered files, oldest first, without their bytes.
    std::optional<QVector<ArchiveFile>> files(qint64 entryId);
    // One file with its bytes.
    std::optional<ArchiveFile> file(qint64 fileId);
    // False when it failed; a missing entry is no failure.
    bool remove(qint64 id);

private:
    bool fail(const QString &message);
    bool writeOne(const ArchiveRecord &record, qint64 *id);

    ArchiveLocation m_location;
    QString m_connection;
    QString m_error;
    bool m_connectionLost = false;
};
