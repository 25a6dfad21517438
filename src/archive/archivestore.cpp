// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestore.h"

#include "text/uitext.h"
#include "archive/archivesql.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Keeps test sessions in an SQLite file or a PostgreSQL database: one entry row each, with its
// report, its curves by kind and its delivered files. The reading and writing calls connect
// through open() when needed, which also brings the schema up to date. write() runs writeOne() for
// each record inside one transaction, so a batch is stored whole or not at all. list() and files()
// leave out the bulky bytes; load() adds report and curves, file() the bytes of one file. Failures
// go through fail(), which keeps the reason and, for a server, finds out whether the connection is
// gone.
const QVector<SchemaStep> &schema()
{
    // A step is run just for databases below its version, so a change to the tables belongs in a
    // further step with the next number; editing step 1 would not reach archives that already
    // exist.
    static const QVector<SchemaStep> steps = {
        { 1,
          {
              QStringLiteral("CREATE TABLE archive_entries ("
                             "id %ID%, "
                             "session TEXT NOT NULL UNIQUE, "
                             "created_ms BIGINT NOT NULL, "
                             "updated_ms BIGINT NOT NULL, "
                             "model TEXT NOT NULL, "
                             "serial TEXT NOT NULL, "
                             "performance_class TEXT NOT NULL, "
                             "verdict TEXT NOT NULL, "
                             "tester TEXT NOT NULL, "
                             "program_version TEXT NOT NULL, "
                             "station TEXT NOT NULL, "
                             "port TEXT NOT NULL, "
                             "meter_voltage DOUBLE PRECISION NOT NULL, "
                             "meter_frequency DOUBLE PRECISION NOT NULL)"),
              QStringLiteral("CREATE INDEX archive_entries_created ON archive_entries (created_ms, id)"),
              // Apart from the entries, which the list reads whole.
              QStringLiteral("CREATE TABLE archive_reports ("
                             "entry_id BIGINT PRIMARY KEY REFERENCES archive_entries (id) ON DELETE CASCADE, "
                             "report TEXT NOT NULL)"),
              QStringLiteral("CREATE TABLE archive_curves ("
                             "entry_id BIGINT NOT NULL REFERENCES archive_entries (id) ON DELETE CASCADE, "
                             "kind TEXT NOT NULL, "
                             "name TEXT NOT NULL, "
                             "unit TEXT NOT NULL, "
                             "sample_rate DOUBLE PRECISION NOT NULL, "
                             "scale DOUBLE PRECISION NOT NULL, "
                             "format INTEGER NOT NULL, "
                             "meta TEXT NOT NULL, "
                             "samples %BLOB% NOT NULL, "
                             "updated_ms BIGINT NOT NULL, "
                             "PRIMARY KEY (entry_id, kind))"),
              QStringLiteral("CREATE TABLE archive_files ("
                             "id %ID%, "
                             "entry_id BIGINT NOT NULL REFERENCES archive_entries (id) ON DELETE CASCADE, "
                             "file_key TEXT NOT NULL UNIQUE, "
                             "written_ms BIGINT NOT NULL, "
                             "kind TEXT NOT NULL, "
                             "name TEXT NOT NULL, "
                             "size BIGINT NOT NULL, "
                             "sha256 TEXT NOT NULL, "
                             "data %BLOB% NOT NULL)"),
              QStringLiteral("CREATE INDEX archive_files_entry ON archive_files (entry_id, written_ms)"),
          } },
    };
    return steps;
}

// What the list shows of an entry; the rest of it comes with load().
const QString listColumns = QStringLiteral(
    "e.id, e.session, e.created_ms, e.updated_ms, e.model, e.serial, e.performance_class, e.verdict, e.tester, "
    "(SELECT COUNT(*) FROM archive_files f WHERE f.entry_id = e.id)");
// Begins with the list's columns so that entryAt() can read both queries by the same positions. A
// column added to listColumns shifts the ones behind it, here and in load().
const QString entryColumns =
    listColumns + QStringLiteral(", e.program_version, e.station, e.port, e.meter_voltage, e.meter_frequency");
// The number of columns in listColumns. load() selects the report after the five further entry
// columns, at position 10 + 5 = 15.
constexpr int ListColumnCount = 10;

QDateTime fromMs(const QVariant &value)
{
    // Local time only where it is shown: converting 10 000 of them is slow.
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// The list's columns, and with `whole` the others.
ArchiveEntry entryAt(const QSqlQuery &q, bool whole)
{
    ArchiveEntry e;
    e.id = q.value(0).toLongLong();
    e.session = q.value(1).toString();
    e.created = fromMs(q.value(2));
    e.updated = fromMs(q.value(3));
    e.model = q.value(4).toString();
    e.serial = q.value(5).toString();
    e.performanceClass = q.value(6).toString();
    e.verdict = q.value(7).toString();
    e.tester = q.value(8).toString();
    e.fileCount = q.value(9).toInt();
    // Positions 10 to 14 exist in entryColumns alone, so `whole` must be false for a row of the
    // list query. Such an entry keeps its defaults there: empty texts and zero ratings.
    if (whole) {
        e.programVersion = q.value(10).toString();
        e.station = q.value(11).toString();
        e.port = q.value(12).toString();
        e.meterVoltage = q.value(13).toDouble();
        e.meterFrequency = q.value(14).toDouble();
    }
    return e;
}

// fileAt() reads these by position, 0 to 5, and file() puts the data behind them at 6. All three
// must change together.
const QString fileColumns = QStringLiteral("id, file_key, written_ms, kind, name, size");

ArchiveFile fileAt(const QSqlQuery &q)
{
    ArchiveFile f;
    f.id = q.value(0).toLongLong();
    f.key = q.value(1).toString();
    f.written = fromMs(q.value(2));
    f.kind = q.value(3).toString();
    f.name = q.value(4).toString();
    f.size = q.value(5).toLongLong();
    return f;
}

// Binds the values in order. A null text is bound as an empty one: the
// columns hold texts, never NULL.
void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &v : values) {
        // A null QString would reach the driver as SQL NULL, and the NOT NULL columns would refuse
        // the whole row.
        if (v.type() == QVariant::String && v.toString().isNull())
            q.addBindValue(QString(QLatin1String("")));
        else
            q.addBindValue(v);
    }
}

} // namespace

// The random part of the name gives each store its own Qt connection, so that two stores on the
// same location cannot close each other's. Nothing is opened yet.
ArchiveStore::ArchiveStore(const ArchiveLocation &location)
    : m_location(location)
    , m_connection(QStringLiteral("kv7300-archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ArchiveStore::~ArchiveStore()
{
    // Closed before it is unregistered; Qt wants no query or QSqlDatabase copy still using a
    // connection when its name is removed.
    close();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// Keeps the reason and gives false, so that callers can return it directly. An open server
// connection is also probed, to tell a refused statement from a server that went away.
bool ArchiveStore::fail(const QString &message)
{
    m_error = message;
    if (m_location.isRemote() && isOpen()) {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!connectionAlive(db)) {
            m_connectionLost = true;
            // Closing makes isOpen() false, so the next call connects anew instead of using the
            // dead connection. Copies of a QSqlDatabase share one connection, so the caller's copy
            // is closed with it.
            db.close();
        }
    }
    return false;
}

bool ArchiveStore::open()
{
    m_error.clear();
    m_connectionLost = false;
    // An open connection is taken as it is, without asking the server; a dead one is noticed when
    // a statement fails.
    if (isOpen())
        return true;
    if (!m_location.isValid())
        return fail(m_location.error());
    const bool postgres = m_location.isRemote();
    // The driver is chosen when the name is first registered. After a close() or a lost connection
    // the registered one is opened again.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_connection);
    QString error;
    if (!openArchiveConnection(db, m_location, &error)) {
        // Set here because fail() probes open connections only, and this one never came up. A
        // refused login counts as lost too.
        m_connectionLost = postgres;
        if (!postgres)
            return fail(uiText("档案文件无法使用 (文件保持原样) %1: %2").arg(m_location.displayText(), error));
        // These are the English words of PostgreSQL and its client library. In another language
        // the general message is shown, still with the full error behind it.
        const bool login = error.contains(QLatin1String("password authentication failed"))
            || error.contains(QLatin1String("no password supplied"));
        return fail((login ? uiText("档案服务器拒绝登录 (用户名或密码不对) %1: %2")
                           : uiText("无法连接档案服务器 %1: %2"))
                        .arg(m_location.displayText(), error));
    }
    if (!ensureSchema(db, QStringLiteral("archive_schema"), schema(), &error)) {
        // fail() comes before close() because it can probe the server only while the connection is
        // open. The close is needed as well: otherwise the next open() would return early with a
        // schema that was refused.
        fail(uiText("档案无法使用 %1: %2").arg(m_location.displayText(), error));
        db.close();
        return false;
    }
    return true;
}

bool ArchiveStore::isOpen() const
{
    // Asks contains() first, as a store that was not opened yet has no registered connection. The
    // `false` keeps database() from opening a closed one just because it was asked about.
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

// The name stays registered, so a later call can open the connection again.
void ArchiveStore::close()
{
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

// Stores one record: the entry, then its id, then report, curves and files that refer to that id.
// It neither begins nor ends a transaction, so the caller must roll back when it gives false, or
// the parts written so far would remain. An id already set through the pointer means nothing in
// that case.
bool ArchiveStore::writeOne(const ArchiveRecord &record, qint64 *id)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const ArchiveEntry &e = record.entry;
    QString error;
    {
        QSqlQuery q(db);
        // A session seen before is updated in place and keeps its id. created_ms is missing from
        // the update list, so the first creation time stays. The WHERE lets a write through when
        // it is as new as the stored one or newer: with 2000 stored, a resend stamped 1000 changes
        // nothing and still succeeds, while one stamped 2000 writes the same row again.
        q.prepare(QStringLiteral(
            "INSERT INTO archive_entries (session, created_ms, updated_ms, model, serial, performance_class, "
            "verdict, tester, program_version, station, port, meter_voltage, meter_frequency) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (session) DO UPDATE SET updated_ms = excluded.updated_ms, model = excluded.model, "
            "serial = excluded.serial, performance_class = excluded.performance_class, "
            "verdict = excluded.verdict, tester = excluded.tester, program_version = excluded.program_version, "
            "station = excluded.station, port = excluded.port, meter_voltage = excluded.meter_voltage, "
            "meter_frequency = excluded.meter_frequency "
            "WHERE archive_entries.updated_ms <= excluded.updated_ms"));
        // In the order of the 13 columns above; the placeholders are bound by position.
        const QVariantList values = { e.session,
                                      e.created.toMSecsSinceEpoch(),
                                      e.updated.toMSecsSinceEpoch(),
                                      e.model,
                                      e.serial,
                                      e.performanceClass,
                                      e.verdict,
                                      e.tester,
                                      e.programVersion,
                                      e.station,
                                      e.port,
                                      e.meterVoltage,
                                      e.meterFrequency };
        bindAll(q, values);
        if (!execQuery(q, &error))
            return fail(error);
    }
    // The id, and whether this write is the entry's latest (a late resend
    // of an older one leaves the newer data as it is). Asked apart rather
    // than with RETURNING, which older SQLite libraries lack.
    bool latest = false;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, updated_ms FROM archive_entries WHERE session = ?"));
        q.addBindValue(e.session);
        if (!execQuery(q, &error) || !q.next())
            return fail(error);
        *id = q.value(0).toLongLong();
        // Equal stamps mean the row now holds this write: with 2000 stored, a record of 3000 has
        // just replaced it and gives true, while a record of 1000 was passed over and gives false.
        latest = q.value(1).toLongLong() == e.updated.toMSecsSinceEpoch();
    }
    // The report table has no time stamp of its own, so this test is what keeps a late, older
    // report from replacing a newer one.
    if (latest) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO archive_reports (entry_id, report) VALUES (?, ?) "
                                 "ON CONFLICT (entry_id) DO UPDATE SET report = excluded.report"));
        // Stored as text and turned back into UTF-8 bytes by load().
        bindAll(q, { *id, QString::fromUtf8(record.report) });
        if (!execQuery(q, &error))
            return fail(error);
    }
    // Curves are written even when the entry was passed over, because an older write may carry a
    // kind the newer one lacked. If the write of 2000 brought "step-down" and that of 1000,
    // arriving later, brings "step-up", the entry ends up with both. For the same kind, the stamps
    // in the curve rows decide.
    for (const ArchiveCurve &c : record.curves) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO archive_curves (entry_id, kind, name, unit, sample_rate, scale, format, meta, samples, "
            "updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (entry_id, kind) DO UPDATE SET name = excluded.name, unit = excluded.unit, "
            "sample_rate = excluded.sample_rate, scale = excluded.scale, format = excluded.format, "
            "meta = excluded.meta, samples = excluded.samples, updated_ms = excluded.updated_ms "
            // A curve is replaced by a later write of the session only.
            "WHERE archive_curves.updated_ms <= excluded.updated_ms"));
        // The stamp is the entry's update time, the same for all curves of this write.
        const QVariantList values = { *id,    c.kind,  c.name,
                                      c.unit, c.sampleRate, c.scale,
                                      int(c.format),
                                      QString::fromUtf8(QJsonDocument(c.meta).toJson(QJsonDocument::Compact)),
                                      c.samples, e.updated.toMSecsSinceEpoch() };
        bindAll(q, values);
        if (!execQuery(q, &error))
            return fail(error);
    }
    for (const ArchiveFile &f : record.files) {
        QSqlQuery q(db);
        // Files are added and not replaced, so age does not matter here: a late write still brings
        // its files. A file_key that is already stored is skipped without an error, which makes
        // sending a record twice harmless.
        q.prepare(QStringLiteral(
            "INSERT INTO archive_files (entry_id, file_key, written_ms, kind, name, size, sha256, data) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (file_key) DO NOTHING"));
        // The size is taken from the data itself rather than from f.size, which the caller may
        // have left at 0. The hash is kept as hexadecimal text, 64 characters long.
        const QVariantList values = {
            *id, f.key, f.written.toMSecsSinceEpoch(), f.kind, f.name, qint64(f.data.size()),
            QString::fromLatin1(QCryptographicHash::hash(f.data, QCryptographicHash::Sha256).toHex()), f.data
        };
        bindAll(q, values);
        if (!execQuery(q, &error))
            return fail(error);
    }
    return true;
}

std::optional<qint64> ArchiveStore::write(const ArchiveRecord &record)
{
    const std::optional<QVector<qint64>> ids = write(QVector<ArchiveRecord>{ record });
    if (!ids)
        return std::nullopt;
    // There is one id per record, so a successful batch of one has a first element.
    return ids->first();
}

// The ids come back in the order of the records. One failing record undoes the whole batch,
// including those before it. An empty batch succeeds with an empty list.
std::optional<QVector<qint64>> ArchiveStore::write(const QVector<ArchiveRecord> &records)
{
    m_error.clear();
    m_connectionLost = false;
    if (!isOpen() && !open())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        fail(sqlErrorText(db.lastError()));
        return std::nullopt;
    }
    QVector<qint64> ids;
    ids.reserve(records.size());
    for (const ArchiveRecord &record : records) {
        qint64 id = 0;
        if (!writeOne(record, &id)) {
            // fail() may have closed the connection after finding the server gone. There is then
            // nothing left to roll back from here; the server drops the unfinished transaction by
            // itself.
            if (db.isOpen())
                db.rollback();
            return std::nullopt;
        }
        ids.append(id);
    }
    // The ids are given out after the commit because a rollback would make them void. If the
    // connection breaks during the commit, the server may have stored the batch all the same;
    // writing it again meets the same session, curve kind and file key, so nothing is doubled.
    if (!db.commit()) {
        fail(sqlErrorText(db.lastError()));
        if (db.isOpen())
            db.rollback();
        return std::nullopt;
    }
    return ids;
}

std::optional<QVector<ArchiveEntry>> ArchiveStore::list()
{
    m_error.clear();
    if (!isOpen() && !open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Rows are read once from first to last, so the driver need not keep those already passed.
    q.setForwardOnly(true);
    // The id settles the order of entries created in the same millisecond, so the list does not
    // change between reads. The index on (created_ms, id) serves this order read backwards.
    q.prepare(QStringLiteral("SELECT %1 FROM archive_entries e ORDER BY e.created_ms DESC, e.id DESC").arg(listColumns));
    QString error;
    if (!execQuery(q, &error)) {
        fail(error);
        return std::nullopt;
    }
    QVector<ArchiveEntry> entries;
    while (q.next())
        entries.append(entryAt(q, false));
    return entries;
}

// Gives the entry with report and curves; record.files stays empty, as the files are fetched
// through files() and file(). No value means either a failure, with its reason in the error, or an
// id that does not exist, with the error empty.
std::optional<ArchiveRecord> ArchiveStore::load(qint64 id)
{
    m_error.clear();
    if (!isOpen() && !open())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error;
    ArchiveRecord record;
    {
        QSqlQuery q(db);
        // A left join, so that an entry without a report row is still found and loads with an
        // empty report.
        q.prepare(QStringLiteral("SELECT %1, r.report FROM archive_entries e "
                                 "LEFT JOIN archive_reports r ON r.entry_id = e.id WHERE e.id = ?")
                      .arg(entryColumns));
        q.addBindValue(id);
        if (!execQuery(q, &error)) {
            fail(error);
            return std::nullopt;
        }
        if (!q.next()) {
            m_error.clear();
            return std::nullopt;
        }
        record.entry = entryAt(q, true);
        record.report = q.value(ListColumnCount + 5).toString().toUtf8();
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered by kind, which is unique within an entry, so the curves come in a fixed order
    // whatever the order they were written in.
    q.prepare(QStringLiteral("SELECT kind, name, unit, sample_rate, scale, format, meta, samples "
                             "FROM archive_curves WHERE entry_id = ? ORDER BY kind"));
    q.addBindValue(id);
    if (!execQuery(q, &error)) {
        fail(error);
        return std::nullopt;
    }
    while (q.next()) {
        ArchiveCurve c;
        c.kind = q.value(0).toString();
        c.name = q.value(1).toString();
        c.unit = q.value(2).toString();
        c.sampleRate = q.value(3).toDouble();
        c.scale = q.value(4).toDouble();
        // Any number other than Int16's is read as Float32, as in ArchiveRecord::fromBytes.
        c.format = q.value(5).toInt() == int(ArchiveCurve::Format::Int16) ? ArchiveCurve::Format::Int16
                                                                          : ArchiveCurve::Format::Float32;
        c.meta = QJsonDocument::fromJson(q.value(6).toString().toUtf8()).object();
        c.samples = q.value(7).toByteArray();
        record.curves.append(c);
    }
    return record;
}

// Lists the files in the order they were written, with `data` left empty and the size taken from
// its column. An entry without files, or an unknown id, gives an empty list and not a failure.
std::optional<QVector<ArchiveFile>> ArchiveStore::files(qint64 entryId)
{
    m_error.clear();
    if (!isOpen() && !open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM archive_files WHERE entry_id = ? ORDER BY written_ms, id").arg(fileColumns));
    q.addBindValue(entryId);
    QString error;
    if (!execQuery(q, &error)) {
        fail(error);
        return std::nullopt;
    }
    QVector<ArchiveFile> files;
    while (q.next())
        files.append(fileAt(q));
    return files;
}

std::optional<ArchiveFile> ArchiveStore::file(qint64 fileId)
{
    m_error.clear();
    if (!isOpen() && !open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1, data FROM archive_files WHERE id = ?").arg(fileColumns));
    q.addBindValue(fileId);
    QString error;
    if (!execQuery(q, &error)) {
        fail(error);
        return std::nullopt;
    }
    // No such file: the error was cleared at the start, so it stays empty and tells this from a
    // failed query.
    if (!q.next())
        return std::nullopt;
    ArchiveFile f = fileAt(q);
    f.data = q.value(6).toByteArray();
    return f;
}

bool ArchiveStore::remove(qint64 id)
{
    m_error.clear();
    if (!isOpen() && !open())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Deleting the entry row is enough, because report, curves and files refer to it with ON
    // DELETE CASCADE. In SQLite that works only with foreign keys switched on for the connection,
    // which is part of openArchiveConnection(). An id that is already gone still gives true.
    q.prepare(QStringLiteral("DELETE FROM archive_entries WHERE id = ?"));
    q.addBindValue(id);
    QString error;
    return execQuery(q, &error) || fail(error);
}
