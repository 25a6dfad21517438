// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"

#include <QString>
#include <QVector>

#include <optional>

// The archive writes that could not reach the server yet, kept in a small
// SQLite file of this PC until they are sent: in the order they were made,
// each with the server (its URL without password) it is meant for.
class ArchiveOutbox
{
public:
    struct Pending
    {
        qint64 seq;
        ArchiveRecord record;
    };

    explicit ArchiveOutbox(const QString &path);
    ~ArchiveOutbox();
    ArchiveOutbox(const ArchiveOutbox &) = delete;
    ArchiveOutbox &operator=(const ArchiveOutbox &) = delete;

    QString path() const { return m_path; }
    QString error() const { return m_error; }

    bool push(const QString &server, const ArchiveRecord &record);
    // Oldest first. A record this program cannot read stays in the file
    // and is not offered.
    std::optional<QVector<Pending>> pending(const QString &server);
    int count(const QString &server);
    bool remove(qint64 seq);

private:
    bool open();
    bool fail(const QString &message);

    QString m_path;
    QString m_connection;
    QString m_error;
};
