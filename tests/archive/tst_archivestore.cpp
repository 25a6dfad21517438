// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivetestdata.h"

#include "archive/archivelocation.h"
#include "archive/archiveoutbox.h"
#include "archive/archivestore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <QtTest>

#include <memory>

namespace {

ArchiveRecord record(const QString &session, const QString &serial, const QDateTime &updated)
{
    ArchiveRecord r = archiveRecord(QStringLiteral("GF-200"), serial, updated.addSecs(-60), session);
    r.entry.updated = updated;
    return r;
}

ArchiveFile file(const QString &name, const QByteArray &data)
{
    return archiveFile(name, data);
}

// A SQLite file written by hand, for the files the archive must refuse.
void writeSqlite(const QString &path, const QStringList &statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &s : statements)
            QVERIFY2(QSqlQuery(db).exec(s), qPrintable(s));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The archive's store on SQLite files, and the locations a URL names.
class TestArchiveStore : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void locations_data();
    void locations();
    void writesAreUpdatesOfOneEntry();
    void listsNewestFirstWithFilters();
    void removeTakesFilesAndCurves();
    void emptyFileGetsTheSchema();
    void refusedFilesStayAsTheyWere_data();
    void refusedFilesStayAsTheyWere();
    void outboxKeepsOrderAndBytes();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestArchiveStore::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestArchiveStore::locations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // null: none given
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("display"); // "!" + part of the error for an invalid one

    QTest::newRow("empty: local") << "" << false << "" << 0 << "" << QString() << "" << "/a/archive.sqlite";
    QTest::newRow("local") << "local" << false << "" << 0 << "" << QString() << "" << "/a/archive.sqlite";
    QTest::newRow("full") << "postgresql://bay1:s3cret@db.lab:5433/tests" << true << "db.lab" << 5433 << "bay1"
                          << "s3cret" << "tests" << "postgresql://bay1@db.lab:5433/tests";
    QTest::newRow("short scheme, no port") << "postgres://bay1@10.0.0.5/tests" << true << "10.0.0.5" << 0 << "bay1"
                                           << QString() << "tests" << "postgresql://bay1@10.0.0.5/tests";
    QTest::newRow("encoded password with @ and :") << "postgresql://u:p%40ss:w@h/d" << true << "h" << 0 << "u"
                                                    << "p@ss:w" << "d" << "postgresql://u@h/d";
    QTest::newRow("raw @ in password") << "postgresql://u:a@b@h/d" << true << "h" << 0 << "u" << "a@b" << "d"
                                       << "postgresql://u@h/d";
    QTest::newRow("empty password is a password") << "postgresql://u:@h/d" << true << "h" << 0 << "u" << ""
                                                  << "d" << "postgresql://u@h/d";
    QTest::newRow("socket folder") << "postgresql://u@/d?host=/run/pg" << true << "/run/pg" << 0 << "u"
                                   << QString() << "d" << "postgresql://u@/d?host=%2Frun%2Fpg";
    QTest::newRow("ipv6 and options") << "postgresql://u@[::1]:6000/d?sslmode=require&connect_timeout=5" << true
                                      << "::1" << 6000 << "u" << QString() << "d"
                                      << "postgresql://u@[::1]:6000/d?sslmode=require&connect_timeout=5";
    QTest::newRow("password as parameter") << "postgresql://h/d?user=u&password=x" << true << "h" << 0 << "u"
                                           << "x" << "d" << "postgresql://u@h/d";
    QTest::newRow("no database") << "postgresql://u@h:5432" << false << "" << 0 << "" << QString() << ""
                                 << "!缺少数据库名";
    QTest::newRow("bad port") << "postgresql://u@h:99999/d" << false << "" << 0 << "" << QString() << ""
                              << "!端口无效";
    QTest::newRow("other scheme") << "mysql://u@h/d" << false << "" << 0 << "" << QString() << ""
                                  << "!档案位置应为 local 或 postgresql://";
    // Options reach the client's option string: only known ones, plain values.
    QTest::newRow("unknown option") << "postgresql://h/d?sslkey=/etc/x" << false << "" << 0 << "" << QString()
                                    << "" << "!不支持: sslkey";
    QTest::newRow("option value injecting another") << "postgresql://h/d?sslmode=disable%20password%3Dx" << false
                                                    << "" << 0 << "" << QString() << "" << "!不支持: sslmode";
}

void TestArchiveStore::locations()
{
    QFETCH(QString, text);
    QFETCH(bool, remote);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, display);

    const ArchiveLocation l = ArchiveLocation::parse(text, QStringLiteral("/a/archive.sqlite"));
    if (display.startsWith(QLatin1Char('!'))) {
        QVERIFY(!l.isValid());
        QVERIFY2(l.error().contains(display.mid(1)), qPrintable(l.error()));
        return;
    }
    QVERIFY2(l.isValid(), qPrintable(l.error()));
    QCOMPARE(l.isRemote(), remote);
    QCOMPARE(l.displayText(), display);
    if (!remote) {
        QCOMPARE(l.file(), QStringLiteral("/a/archive.sqlite"));
        QCOMPARE(l.settingText(), QString());
        return;
    }
    QCOMPARE(l.host(), host);
    QCOMPARE(l.port(), port);
    QCOMPARE(l.user(), user);
    QCOMPARE(l.hasPassword(), !password.isNull());
    QCOMPARE(l.password(), password);
    QCOMPARE(l.database(), database);
    // What is shown and what is kept never carry the password; read back,
    // the kept form names the same server.
    QCOMPARE(l.settingText(), display);
    if (!password.isEmpty()) {
        QVERIFY(!l.displayText().contains(password));
    }
    const ArchiveLocation kept = ArchiveLocation::parse(l.settingText(), QString());
    QCOMPARE(kept.host(), host);
    QCOMPARE(kept.port(), port);
    QCOMPARE(kept.database(), database);
    QVERIFY(!kept.hasPassword());
}

void TestArchiveStore::writesAreUpdatesOfOneEntry()
{
    ArchiveStore store(ArchiveLocation::localFile(path(QStringLiteral("a.sqlite"))));
    QVERIFY2(store.open(), qPrintable(store.error()));
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(-100);

    ArchiveRecord first = record(QStringLiteral("s1"), QStringLiteral("SN-1"), t0);
    ArchiveCurve curve = ArchiveCurve::fromFloats({ 1.5f, -2.25f, 230.125f });
    curve.kind = QStringLiteral("step-up");
    curve.unit = QStringLiteral("V");
    curve.sampleRate = 200;
    curve.meta.insert(QStringLiteral("TJ_Umin"), 195.5);
    first.curves << curve;
    const ArchiveFile workbook = file(QStringLiteral("r1.xlsx"), QByteArray("PK\x03\x04", 4) + " one");
    first.files << workbook;
    const std::optional<qint64> id = store.write(first);
    QVERIFY2(id, qPrintable(store.error()));

    // Later: new figures, a second file, the first one sent again (a resend
    // after a lost answer), a new curve of the same kind.
    ArchiveRecord second = record(QStringLiteral("s1"), QStringLiteral("SN-1b"), t0.addSecs(10));
    second.files << workbook << file(QStringLiteral("r2.pdf"), QByteArray(100000, '\0'));
    ArchiveCurve codes = ArchiveCurve::fromCodes({ -200, 0, 32767, -32768 });
    codes.kind = QStringLiteral("step-up");
    codes.scale = 0.25;
    second.curves << codes;
    QCOMPARE(store.write(second).value_or(-1), *id);
    // A late resend of an older write: its data does not win.
    QCOMPARE(store.write(first).value_or(-1), *id);
    // Another session: another entry, id from the store.
    const std::optional<qint64> other = store.write(record(QStringLiteral("s2"), QStringLiteral("SN-2"), t0));
    QVERIFY(other && *other != *id);

    const std::optional<ArchiveRecord> back = store.load(*id);
    QVERIFY(back);
    QCOMPARE(back->entry.serial, QStringLiteral("SN-1b"));
    QCOMPARE(back->entry.updated, t0.addSecs(10));
    QCOMPARE(back->entry.created, t0.addSecs(-60));
    QCOMPARE(back->entry.fileCount, 2);
    QCOMPARE(back->report, first.report);
    QCOMPARE(back->curves.size(), 1);
    QCOMPARE(back->curves.first().values(), (QVector<double>{ -50, 0, 32767 * 0.25, -8192 }));

    const std::optional<QVector<ArchiveFile>> files = store.files(*id);
    QVERIFY(files && files->size() == 2);
    QCOMPARE(files->at(0).name, QStringLiteral("r1.xlsx"));
    QCOMPARE(files->at(1).kind, QStringLiteral("pdf"));
    QCOMPARE(files->at(1).size, 100000);
    QCOMPARE(store.file(files->at(0).id)->data, workbook.data);
    QCOMPARE(store.file(files->at(1).id)->data, QByteArray(100000, '\0'));
    QCOMPARE(ArchiveCurve::fromFloats({ 1.5f, -2.25f }).values(), (QVector<double>{ 1.5, -2.25 }));
}

void TestArchiveStore::listsNewestFirstWithFilters()
{
    ArchiveStore store(ArchiveLocation::localFile(path(QStringLiteral("a.sqlite"))));
    const QDateTime today(QDate::currentDate(), QTime(12, 0));
    const struct
    {
        const char *serial;
        const char *model;
        int daysAgo;
    } entries[] = { { "SN2024-017", "GF-200", 40 }, { "SN2024-018", "康明斯 GF-500", 3 }, { "A_1", "x%y", 0 } };
    for (const auto &e : entries) {
        ArchiveRecord r = record(QString::fromUtf8(e.serial), QString::fromUtf8(e.serial), today);
        r.entry.model = QString::fromUtf8(e.model);
        r.entry.created = today.addDays(-e.daysAgo);
        QVERIFY2(store.write(r), qPrintable(store.error()));
    }
    const std::optional<QVector<ArchiveEntry>> all = store.list();
    QVERIFY(all);
    auto serials = [&all](const QString &text, const QDate &from = QDate(), const QDate &to = QDate()) {
        QStringList list;
        for (const ArchiveEntry &e : ArchiveFilter{ text, from, to }.apply(*all))
            list << e.serial;
        return list.join(QLatin1Char(','));
    };
    QCOMPARE(serials(QString()), QStringLiteral("A_1,SN2024-018,SN2024-017"));
    QCOMPARE(serials(QStringLiteral("sn2024")), QStringLiteral("SN2024-018,SN2024-017"));
    QCOMPARE(serials(QStringLiteral("康明斯")), QStringLiteral("SN2024-018"));
    QCOMPARE(serials(QStringLiteral("  017 ")), QStringLiteral("SN2024-017"));
    QCOMPARE(serials(QStringLiteral("%")), QStringLiteral("A_1"));
    QCOMPARE(serials(QStringLiteral("_")), QStringLiteral("A_1"));
    QCOMPARE(serials(QString(), today.date().addDays(-7), today.date()), QStringLiteral("A_1,SN2024-018"));
    QCOMPARE(serials(QStringLiteral("2024"), today.date().addDays(-3), today.date().addDays(-3)),
             QStringLiteral("SN2024-018"));
    QCOMPARE(serials(QString(), QDate(), today.date().addDays(-30)), QStringLiteral("SN2024-017"));
    // Read back, the times are the same instants.
    QCOMPARE(all->last().created, today.addDays(-40));
}

void TestArchiveStore::removeTakesFilesAndCurves()
{
    const QString file_ = path(QStringLiteral("a.sqlite"));
    ArchiveStore store(ArchiveLocation::localFile(file_));
    ArchiveRecord r = record(QStringLiteral("s1"), QStringLiteral("SN-1"), QDateTime::currentDateTime());
    r.files << file(QStringLiteral("r.xlsx"), "abc");
    ArchiveCurve c = ArchiveCurve::fromCodes({ 1, 2 });
    c.kind = QStringLiteral("record");
    r.curves << c;
    const std::optional<qint64> id = store.write(r);
    QVERIFY(id);
    QVERIFY(store.remove(*id));
    QVERIFY(store.remove(*id)); // gone already: no failure
    QVERIFY(!store.load(*id));
    QVERIFY(store.error().isEmpty());
    store.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(file_);
    QVERIFY(db.open());
    for (const char *table : { "archive_files", "archive_curves", "archive_entries" }) {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TestArchiveStore::emptyFileGetsTheSchema()
{
    const QString file_ = path(QStringLiteral("sub/empty.sqlite"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("sub"))));
    QFile empty(file_);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    {
        ArchiveStore store(ArchiveLocation::localFile(file_));
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(store.write(record(QStringLiteral("s"), QStringLiteral("SN"), QDateTime::currentDateTime())));
    }
    // Opened again: the schema is there once, in write-ahead-log mode.
    ArchiveStore again(ArchiveLocation::localFile(file_));
    QVERIFY2(again.open(), qPrintable(again.error()));
    QCOMPARE(again.list()->size(), 1);
    again.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(file_);
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM archive_schema")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), ArchiveStore::SchemaVersion);
        QVERIFY(!q.next());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TestArchiveStore::refusedFilesStayAsTheyWere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("garbage") << "garbage" << "file is not a database";
    QTest::newRow("truncated database") << "truncated" << "";
    QTest::newRow("another program's database") << "foreign" << "这个文件不是本程序的档案, 没有改动它";
    QTest::newRow("a newer schema") << "newer" << "结构版本 7, 本程序认识到版本 1";
}

void TestArchiveStore::refusedFilesStayAsTheyWere()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file_ = path(QStringLiteral("archive.sqlite"));
    if (kind == QLatin1String("garbage")) {
        QFile f(file_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((QByteArray("PK\x03\x04", 4) + " this is a workbook, not an archive").repeated(200));
    } else if (kind == QLatin1String("truncated")) {
        {
            ArchiveStore store(ArchiveLocation::localFile(file_));
            ArchiveRecord r = record(QStringLiteral("s"), QStringLiteral("SN"), QDateTime::currentDateTime());
            r.files << file(QStringLiteral("big.xlsx"), QByteArray(200000, 'x'));
            QVERIFY(store.write(r));
        }
        QFile f(file_);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 3));
    } else if (kind == QLatin1String("foreign")) {
        writeSqlite(file_, { QStringLiteral("CREATE TABLE measurements (t REAL, u REAL)"),
                             QStringLiteral("INSERT INTO measurements VALUES (1, 230)") });
    } else {
        writeSqlite(file_, { QStringLiteral("CREATE TABLE archive_schema (version INTEGER NOT NULL)"),
                             QStringLiteral("INSERT INTO archive_schema VALUES (7)") });
    }
    const QByteArray before = bytesOf(file_);

    ArchiveStore store(ArchiveLocation::localFile(file_));
    const bool opened = store.open();
    const bool written =
        opened && store.write(record(QStringLiteral("t"), QStringLiteral("SN"), QDateTime::currentDateTime()));
    if (kind == QLatin1String("truncated")) {
        // SQLite may read the first pages; what it cannot read fails, and the
        // file is never rewritten to make it fit.
        QVERIFY(!written || !store.list() || store.list()->size() < 2);
    } else {
        QVERIFY(!opened);
        QVERIFY2(store.error().contains(reason), qPrintable(store.error()));
        QVERIFY2(store.error().contains(file_), qPrintable(store.error()));
    }
    store.close();
    if (!written)
        QCOMPARE(bytesOf(file_), before);
}

void TestArchiveStore::outboxKeepsOrderAndBytes()
{
    ArchiveOutbox outbox(path(QStringLiteral("outbox.sqlite")));
    ArchiveRecord a = record(QStringLiteral("s1"), QStringLiteral("SN-1"), QDateTime::currentDateTime());
    a.files << file(QStringLiteral("a.xlsx"), QByteArray("\x00\x01\x02", 3));
    ArchiveCurve c = ArchiveCurve::fromFloats({ 1, 2, 3 });
    c.kind = QStringLiteral("step-down");
    c.meta.insert(QStringLiteral("TJ_Time"), 4.0);
    a.curves << c;
    const ArchiveRecord b = record(QStringLiteral("s2"), QStringLiteral("SN-2"), QDateTime::currentDateTime());
    QVERIFY(outbox.push(QStringLiteral("postgresql://u@h/d"), a));
    QVERIFY(outbox.push(QStringLiteral("postgresql://u@other/d"), b));
    QVERIFY(outbox.push(QStringLiteral("postgresql://u@h/d"), b));
    QCOMPARE(outbox.count(QStringLiteral("postgresql://u@h/d")), 2);

    const std::optional<QVector<ArchiveOutbox::Pending>> waiting = outbox.pending(QStringLiteral("postgresql://u@h/d"));
    QVERIFY(waiting && waiting->size() == 2);
    QCOMPARE(waiting->at(0).record.toBytes(), a.toBytes());
    QCOMPARE(waiting->at(0).record.files.first().data, QByteArray("\x00\x01\x02", 3));
    QCOMPARE(waiting->at(0).record.curves.first().meta.value(QStringLiteral("TJ_Time")).toDouble(), 4.0);
    QCOMPARE(waiting->at(1).record.entry.session, QStringLiteral("s2"));
    QVERIFY(outbox.remove(waiting->at(0).seq));
    QCOMPARE(outbox.count(QStringLiteral("postgresql://u@h/d")), 1);
    QCOMPARE(outbox.count(QStringLiteral("postgresql://u@other/d")), 1);

    // Damaged bytes are not a record.
    ArchiveRecord none;
    QVERIFY(!ArchiveRecord::fromBytes(a.toBytes().left(40), &none));
    QVERIFY(!ArchiveRecord::fromBytes(QByteArray(), &none));
}

QTEST_GUILESS_MAIN(TestArchiveStore)
#include "tst_archivestore.moc"
