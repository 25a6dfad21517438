// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveoutbox.h"

#include "archive/archivelocation.h"
#include "archive/archivesql.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Queues archive records in a local SQLite table, one row per write, holding the server's text and
// the record as bytes. The queue calls go through open(), which connects on first use and brings
// the table up to its schema. pending() hands out the seq that remove() needs to take a record off
// the queue; until then the row stays. A failure leaves its reason in m_error, which the next call
// clears.
const QVector<SchemaStep> &schema()
{
    static const QVector<SchemaStep> steps = {
        { 1,
          { QStringLiteral("CREATE TABLE outbox (seq %ID%, server TEXT NOT NULL, session TEXT NOT NULL, "
                           "queued_ms BIGINT NOT NULL, record %BLOB% NOT NULL)"),
            QStringLiteral("CREATE INDEX outbox_server ON outbox (server, seq)") } },
    };
    return steps;
}

} // namespace

// The random part of the name gives each outbox its own Qt connection. The file is not touched
// before the first call that needs it.
ArchiveOutbox::ArchiveOutbox(const QString &path)
    : m_path(path)
    , m_connection(QStringLiteral("kv7300-outbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ArchiveOutbox::~ArchiveOutbox()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Gives false so that a caller can keep the reason and return in one expression.
bool ArchiveOutbox::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool ArchiveOutbox::open()
{
    m_error.clear();
    if (QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen())
        return true;
    // A connection registered earlier but closed is used again, since adding the same name twice
    // would replace it.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    QString error;
    if (!openArchiveConnection(db, ArchiveLocation::localFile(m_path), &error))
        return fail(error);
    if (!ensureSchema(db, QStringLiteral("outbox_schema"), schema(), &error)) {
        // Left open, the connection would pass the isOpen test on the next call, and the queue
        // would be used without its schema.
        db.close();
        return fail(error);
    }
    return true;
}

bool ArchiveOutbox::push(const QString &server, const ArchiveRecord &record)
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT INTO outbox (server, session, queued_ms, record) VALUES (?, ?, ?, ?)"));
    q.addBindValue(server);
    q.addBindValue(record.entry.session);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.addBindValue(record.toBytes());
    QString error;
    return execQuery(q, &error) || fail(error);
}

std::optional<QVector<ArchiveOutbox::Pending>> ArchiveOutbox::pending(const QString &server)
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT seq, record FROM outbox WHERE server = ? ORDER BY seq"));
    q.addBindValue(server);
    QString error;
    if (!execQuery(q, &error)) {
        fail(error);
        return std::nullopt;
    }
    QVector<Pending> list;
    while (q.next()) {
        Pending p{ q.value(0).toLongLong(), ArchiveRecord() };
        // A skipped row is still counted by count(), which can therefore be larger than this list.
        if (ArchiveRecord::fromBytes(q.value(1).toByteArray(), &p.record))
            list.append(p);
    }
    return list;
}

// Gives 0 on failure as well; error() tells that from an empty queue.
int ArchiveOutbox::count(const QString &server)
{
    if (!open())
        return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE server = ?"));
    q.addBindValue(server);
    QString error;
    if (!execQuery(q, &error) || !q.next()) {
        fail(error);
        return 0;
    }
    return q.value(0).toInt();
}

bool ArchiveOutbox::remove(qint64 seq)
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // A seq that is already gone deletes nothing and still counts as success.
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE seq = ?"));
    q.addBindValue(seq);
    QString error;
    return execQuery(q, &error) || fail(error);
}
