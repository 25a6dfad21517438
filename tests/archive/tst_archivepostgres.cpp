// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiverig.h"
#include "archivetestdata.h"

#include "archive/archiveoutbox.h"
#include "report/reportdata.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>
#include <QVariant>
#include <QtTest>

#include <cstdio>

namespace {

// Used both by the bay process and by the checks in twoBaysAtOnce(). Both come from this one
// binary, so they agree: two bays give 2 * 12 = 24 entries.
constexpr int BaySessions = 12;
// Milliseconds allowed for one child process, be it a bay, the server script or the program.
const int RunTimeout = 120000;

// One bay of a test department: a program process archiving sessions to
// the server, each written twice (the data, then with its report file).
int runBay(int bay, const QString &url)
{
    ReportArchive archive;
    archive.setLocation(ArchiveLocation::parse(url, QString()));
    QString error;
    // Opens the store before the first session, so that a server that cannot be reached gives one
    // clear line and status 1.
    if (!archive.archive()->store(&error)) {
        std::fprintf(stderr, "bay %d: %s\n", bay, qPrintable(error));
        return 1;
    }
    QTemporaryFile report;
    if (!report.open())
        return 1;
    for (int s = 0; s < BaySessions; ++s) {
        // Makes the next writes an entry of their own. Without it the loop's sessions would not be
        // told apart, and twoBaysAtOnce() expects 12 different ones from each bay.
        archive.startSession();
        // For bay 2 and s 11 this is BAY2-11. twoBaysAtOnce() takes both numbers back out of the
        // serial, so the format and the one-digit bay number must stay in step with it.
        const QString serial = QStringLiteral("BAY%1-%2").arg(bay).arg(s);
        ReportData data;
        data.info.setField("机组编号", serial);
        data.info.setField("机组型号", QStringLiteral("GF-bay"));
        data.loadRows[0].hasData = true;
        // Different for every session, as s stays below 1000: bay 2 and s 11 give 2011. A value
        // from the other bay or from another session is recognised by it.
        data.loadRows[0].uAvg = bay * 1000 + s;
        ArchiveCurve curve = ArchiveCurve::fromFloats({ float(bay), float(s) });
        curve.kind = QStringLiteral("step-up");
        archive.keepCurve(curve);
        const ReportArchive::Bench bench{ QStringLiteral("bay%1").arg(bay), 230, 50 };
        // The first write has no report file. Only Stored counts as success; any other outcome
        // ends the bay with status 1, which the parent sees.
        if (archive.write(data, reportVerdict(data), bench).outcome != Archive::Outcome::Stored)
            return 1;
        // Empties the file and takes the position back to its start, so the text of the session
        // before does not remain in it.
        report.resize(0);
        report.write(QStringLiteral("report of %1").arg(serial).toUtf8());
        // write() below is given the file's name and not this object, so the buffered text has to
        // be on disk first.
        report.flush();
        // The second write of the same session. It must add the file to the entry already there:
        // the parent later finds 24 entries for 48 writes, each with one file.
        const Archive::WriteResult last =
            archive.write(data, reportVerdict(data), bench, report.fileName(), QDateTime::currentDateTime());
        if (last.outcome != Archive::Outcome::Stored) {
            std::fprintf(stderr, "bay %d: %s\n", bay, qPrintable(last.message));
            return 1;
        }
    }
    return 0;
}

} // namespace

// The archive on a real PostgreSQL server, started for the tests by
// scripts/pg-test-server.sh (the CTest fixture): two bays at once, a
// session issued again after a restart, the server going away in the
// middle, logins that fail, and the command line.
class TestArchivePostgres : public QObject, public ArchiveRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void twoBaysAtOnce();
    void sessionRoundTrip();
    void serverStoppedDuringArchive();
    void loginFailures_data();
    void loginFailures();
    void commandLine();

private:
    // A database of its own for a test, on the fixture's server; its URL.
    QString freshDatabase();
    // True only when the script started, ended within RunTimeout and returned 0. It blocks until
    // then, so no events are handled meanwhile.
    bool serverScript(const QString &command);
    QString m_url; // the fixture's, password included
    // The fixture's folder. It holds the file "url" and is handed to the script with each command.
    QString m_state;
    QString m_script;
};

// Finds the running server through two environment variables. A failed check here makes QtTest
// skip all test functions, so the message tells how to get a server.
void TestArchivePostgres::initTestCase()
{
    m_state = qEnvironmentVariable("KV_PG_TEST_STATE");
    m_script = qEnvironmentVariable("KV_PG_TEST_SCRIPT");
    QFile url(QDir(m_state).filePath(QStringLiteral("url")));
    QVERIFY2(!m_state.isEmpty() && url.open(QIODevice::ReadOnly),
             qPrintable(QStringLiteral("no PostgreSQL test server: %1 is missing. ctest starts one (the test "
                                       "pg_server_start, scripts/pg-test-server.sh start %2); see its output for "
                                       "why it did not start")
                            .arg(url.fileName(), m_state.isEmpty() ? QStringLiteral("DIR") : m_state)));
    // The trim drops a line end in the file, which would otherwise become part of the database
    // name at the end of the URL.
    m_url = QString::fromUtf8(url.readAll()).trimmed();
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")));
}

// Runs after every test and data row, failed ones included. tearDown() is therefore also called
// for tests that never called setUp().
void TestArchivePostgres::cleanup()
{
    tearDown();
    // A test that stopped the server leaves it running for the next one.
    serverScript(QStringLiteral("resume"));
}

bool TestArchivePostgres::serverScript(const QString &command)
{
    QProcess script;
    script.start(QStringLiteral("bash"), { m_script, command, m_state });
    return script.waitForFinished(RunTimeout) && script.exitCode() == 0;
}

QString TestArchivePostgres::freshDatabase()
{
    // The name is lower case because PostgreSQL folds unquoted names to lower case, and the URL
    // must match what CREATE DATABASE made. Id128 gives hex digits without braces or dashes, so
    // twoBaysAtOnce gets something like t_twobaysatonce_1a2b3c4d, which needs no quotes. The
    // random part keeps repeated runs apart.
    const QString name = QStringLiteral("t_%1_%2")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()).toLower())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const ArchiveLocation base = ArchiveLocation::parse(m_url, QString());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(base.host());
        db.setPort(base.port());
        db.setUserName(base.user());
        db.setPassword(base.password());
        db.setDatabaseName(base.database());
        // A failure is not reported here. The URL is returned either way, and the test notices
        // when it opens the store.
        if (db.open()) {
            // The name is made here, never typed: no user text in it.
            QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE %1").arg(name));
            db.close();
        }
    }
    // Qt wants no QSqlDatabase or query object of a connection alive when it is removed, hence the
    // block around them. Removing it frees the name "admin" for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return QString(m_url).replace(QLatin1Char('/') + base.database(), QLatin1Char('/') + name);
}

void TestArchivePostgres::twoBaysAtOnce()
{
    // A new database: the two also race to create the schema.
    const QString url = freshDatabase();
    QProcess bays[2];
    for (int b = 0; b < 2; ++b) {
        // What a bay prints about a failure appears in the test's own output; the exit status
        // alone would not tell the reason.
        bays[b].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test binary again, and main() turns --bay into runBay(). Both are
        // started before either is waited for; waiting inside this loop would run them one after
        // the other and there would be no race.
        bays[b].start(QCoreApplication::applicationFilePath(), { QStringLiteral("--bay"), QString::number(b + 1), url });
    }
    for (QProcess &bay : bays) {
        QVERIFY(bay.waitForFinished(RunTimeout));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(bay.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bay.exitCode(), 0);
    }

    ArchiveStore store(ArchiveLocation::parse(url, QString()));
    QVERIFY2(store.open(), qPrintable(store.error()));
    const std::optional<QVector<ArchiveEntry>> entries = store.list();
    QVERIFY(entries);
    // Two writes per session must not make two entries, and no session of either bay may be lost.
    QCOMPARE(entries->size(), 2 * BaySessions);
    // The sets drop duplicates, so sizes of 24 at the end prove that no serial, session or id was
    // given out twice, also not across the bays.
    QSet<QString> serials;
    QSet<QString> sessions;
    QSet<qint64> ids;
    for (const ArchiveEntry &e : *entries) {
        serials.insert(e.serial);
        sessions.insert(e.session);
        ids.insert(e.id);
        // Every part of an entry is its own bay's and session's.
        const int bay = e.serial.mid(3, 1).toInt();
        // BAY2-11 gives bay 2 from its fourth character and s 11 from the part after the dash.
        const int s = e.serial.section(QLatin1Char('-'), 1).toInt();
        const std::optional<ArchiveRecord> r = store.load(e.id);
        QVERIFY(r);
        QCOMPARE(r->entry.port, QStringLiteral("bay%1").arg(bay));
        ReportData data;
        QString error;
        QVERIFY(restoreReportSnapshot(r->report, &data, &error));
        QCOMPARE(data.info.field("机组编号"), e.serial);
        // Whole numbers this small are held exactly, so the comparison needs no tolerance. BAY2-11
        // must give 2011.
        QCOMPARE(data.loadRows.at(0).uAvg, double(bay * 1000 + s));
        QCOMPARE(r->curves.size(), 1);
        QCOMPARE(r->curves.first().values(), (QVector<double>{ double(bay), double(s) }));
        const std::optional<QVector<ArchiveFile>> files = store.files(e.id);
        // One file, although the entry was written twice: only the second write brought one.
        QVERIFY(files && files->size() == 1);
        QCOMPARE(store.file(files->first().id)->data, QStringLiteral("report of %1").arg(e.serial).toUtf8());
    }
    QCOMPARE(serials.size(), 2 * BaySessions);
    QCOMPARE(sessions.size(), 2 * BaySessions);
    QCOMPARE(ids.size(), 2 * BaySessions);
}

void TestArchivePostgres::sessionRoundTrip()
{
    const QString url = freshDatabase();
    setUp();
    openWindow({ QStringLiteral("--archive"), url });
    // The same server arguments are passed along for the window that is opened again.
    checkReissue(QStringLiteral("SN2024-017"), { QStringLiteral("--archive"), url });
    // The server is remembered, its password is not.
    const QString kept = QSettings().value(QStringLiteral("archive/url")).toString();
    const ArchiveLocation location = ArchiveLocation::parse(url, QString());
    // The kept text must be the location's own form for the settings, which the next line shows to
    // be without the password.
    QCOMPARE(kept, location.settingText());
    QVERIFY(!kept.contains(location.password()));
}

// Takes one session through two outages. The first ends while the window is open, the second only
// after the window has been opened anew. At the end the database is read directly, past the window
// and its outbox.
void TestArchivePostgres::serverStoppedDuringArchive()
{
    const QString url = freshDatabase();
    setUp();
    openWindow({ QStringLiteral("--archive"), url });
    enterInfo({ { "机组编号", QStringLiteral("SN-DOWN") } });
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: 档案 #")), qPrintable(archiveStatus()));
    // Kept from the time the server was up. All later deliveries of this session must end in this
    // entry.
    const qint64 id = m_report->archive()->entryId();

    QVERIFY(serverScript(QStringLiteral("pause")));
    // Changes the report during the outage. The row is looked for in the stored snapshot at the
    // end, which proves that the waiting entry carried the data and not just the file.
    importRow(0);
    const QString path = deliver(QStringLiteral("while-down.xlsx"));
    // The report is written all the same, the entry waits in the outbox.
    QCOMPARE(reportStatus(), QStringLiteral("报告已生成: %1").arg(path));
    // A workbook is a zip container, and those begin with PK.
    QVERIFY(fileBytes(path).startsWith("PK"));
    // The entry is tried in the background, so the status changes some time after the delivery;
    // waitFor() lets events run until it does.
    QVERIFY2(waitFor([this] { return archiveStatus().contains(QStringLiteral("本机待发 1 条")); }, 20000),
             qPrintable(archiveStatus()));
    QVERIFY2(archiveStatus().contains(QStringLiteral("无法连接档案服务器")), qPrintable(archiveStatus()));
    QCOMPARE(m_report->archive()->archive()->pendingCount(), 1);
    // The list says why it is empty, at once.
    withArchiveDialog([](ArchiveDialog &dialog) {
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("infoBar"))->text().startsWith(QStringLiteral("档案无法读取: ")));
    });
    const QString second = deliver(QStringLiteral("second.xlsx"));
    // The second delivery is added to the queue and does not replace the first.
    QVERIFY2(waitFor([this] { return archiveStatus().contains(QStringLiteral("本机待发 2 条")); }, 20000),
             qPrintable(archiveStatus()));

    QVERIFY(serverScript(QStringLiteral("resume")));
    // Nothing here asks for the sending: once the server is back the outbox must empty itself
    // within 60 seconds and report both entries.
    QVERIFY2(waitFor([this] { return archiveStatus() == QStringLiteral("本机待发的档案已发送到档案服务器 (2 条)"); }, 60000),
             qPrintable(archiveStatus()));
    QCOMPARE(m_report->archive()->archive()->pendingCount(), 0);
    // What had waited was filed under the session's first entry and not under a new one.
    QCOMPARE(m_report->archive()->entryId(), id);

    // Down again, and the program closed before it is back: the next start
    // sends what waits, by itself.
    QVERIFY(serverScript(QStringLiteral("pause")));
    const QString third = deliver(QStringLiteral("third.xlsx"));
    QVERIFY2(waitFor([this] { return archiveStatus().contains(QStringLiteral("本机待发 1 条")); }, 20000),
             qPrintable(archiveStatus()));
    // Opened while the server is still paused. The waiting entry must survive the change of
    // windows, and only then is the server let go on.
    openWindow({ QStringLiteral("--archive"), url });
    QVERIFY(serverScript(QStringLiteral("resume")));
    QVERIFY2(waitFor([this] { return archiveStatus() == QStringLiteral("本机待发的档案已发送到档案服务器 (1 条)"); }, 60000),
             qPrintable(archiveStatus()));

    ArchiveStore store(ArchiveLocation::parse(url, QString()));
    QVERIFY2(store.open(), qPrintable(store.error()));
    // Three deliveries and two outages have still left a single entry.
    QCOMPARE(store.list()->size(), 1);
    const std::optional<QVector<ArchiveFile>> files = store.files(id);
    QVERIFY(files && files->size() == 3);
    // The files must come back byte for byte and in the order of delivery, the two from the first
    // outage before the one from the second.
    QCOMPARE(store.file(files->at(0).id)->data, fileBytes(path));
    QCOMPARE(store.file(files->at(1).id)->data, fileBytes(second));
    QCOMPARE(store.file(files->at(2).id)->data, fileBytes(third));
    ReportData data;
    QString error;
    QVERIFY(restoreReportSnapshot(store.load(id)->report, &data, &error));
    QVERIFY(data.loadRows.at(0).hasData);
    // Back to writing straight to the server: a session of its own now.
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: 档案 #")), qPrintable(archiveStatus()));
    // The window opened last has a session of its own, so its archiving adds an entry and leaves
    // the first as it was.
    QCOMPARE(store.list()->size(), 2);
}

void TestArchivePostgres::loginFailures_data()
{
    QTest::addColumn<QString>("change"); // what is changed in the fixture's URL
    QTest::addColumn<QString>("message"); // start of the message; empty: the login works
    // The messages are only the beginnings of what is expected. They show the user but no
    // password, and those that stop after the host leave port and database open.
    QTest::newRow("wrong password") << "password" << "档案服务器拒绝登录 (用户名或密码不对) postgresql://kvtest@";
    QTest::newRow("no password") << "no password" << "档案服务器拒绝登录 (用户名或密码不对) postgresql://kvtest@";
    // No message, so this login has to succeed although the URL itself has no password.
    QTest::newRow("password from PGPASSWORD") << "PGPASSWORD" << "";
    QTest::newRow("nothing listening") << "port" << "无法连接档案服务器 postgresql://kvtest@127.0.0.1:";
    QTest::newRow("unknown database") << "database" << "无法连接档案服务器 postgresql://kvtest@127.0.0.1:";
}

void TestArchivePostgres::loginFailures()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    const ArchiveLocation fixture = ArchiveLocation::parse(m_url, QString());
    const QString password = fixture.password();
    QString url = m_url;
    // The wrong password contains the right one as its tail, so the single search for the right
    // one further down would also find the wrong one in a message.
    if (change == QLatin1String("password"))
        url.replace(password, QStringLiteral("Wr0ng-") + password);
    else if (change == QLatin1String("no password") || change == QLatin1String("PGPASSWORD"))
        url.remove(QLatin1Char(':') + password);
    else if (change == QLatin1String("port"))
        url.replace(QStringLiteral(":%1/").arg(fixture.port()), QStringLiteral(":1/"));
    else
        url.replace(QLatin1Char('/') + fixture.database(), QStringLiteral("/no_such_db"));
    // PostgreSQL's client library takes PGPASSWORD when it is given no password. It must be unset
    // for the other rows, or "no password" would log in wherever the test run has it set.
    if (change == QLatin1String("PGPASSWORD"))
        qputenv("PGPASSWORD", password.toUtf8());
    else
        qunsetenv("PGPASSWORD");

    ArchiveStore store(ArchiveLocation::parse(url, QString()));
    const bool opened = store.open();
    // Removed right after the attempt, before any check can leave the function, so neither the
    // program started below nor a later test inherits it.
    qunsetenv("PGPASSWORD");
    // The store must open exactly when the row has no message.
    QCOMPARE(opened, message.isEmpty());
    if (opened)
        return;
    QVERIFY2(store.error().startsWith(message), qPrintable(store.error()));
    // Never the password, whichever was tried.
    QVERIFY(!store.error().contains(password));

    // The same from the command line: status 1, the message on stderr.
    QProcess cli;
    // Here --archive follows --archive-list, in commandLine() it comes before: the program has to
    // accept both orders.
    cli.start(QStringLiteral(KV_PROGRAM_BINARY), { QStringLiteral("--archive-list"), QStringLiteral("--archive"), url });
    QVERIFY(cli.waitForFinished(RunTimeout));
    QCOMPARE(cli.exitCode(), 1);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.startsWith(message), qPrintable(err));
    QVERIFY(!err.contains(password));
}

// Writes one record straight into a new database and lets two separate runs of the program read
// it, one listing it and one exporting its file.
void TestArchivePostgres::commandLine()
{
    const QString url = freshDatabase();
    ArchiveStore store(ArchiveLocation::parse(url, QString()));
    QVERIFY2(store.open(), qPrintable(store.error()));
    ArchiveRecord r =
        archiveRecord(QStringLiteral("GF-200"), QStringLiteral("SN2024-017"), QDateTime(QDate(2024, 3, 15), QTime(9, 30)));
    // The length is given because of the zero byte: without it the array would end there with 4
    // bytes instead of 6. Such bytes also show whether the file passes through as binary data.
    const ArchiveFile f = archiveFile(QStringLiteral("r.xlsx"), QByteArray("PK\x03\x04\x00\xff", 6));
    r.files << f;
    const std::optional<qint64> id = store.write(r);
    QVERIFY(id);

    QProcess list;
    list.start(QStringLiteral(KV_PROGRAM_BINARY), { QStringLiteral("--archive"), url, QStringLiteral("--archive-list") });
    QVERIFY(list.waitForFinished(RunTimeout));
    QCOMPARE(list.exitCode(), 0);
    // The whole output is compared: one line with six fields divided by tabs, and nothing else on
    // standard output.
    QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()),
             QStringLiteral("%1\t2024-03-15 09:30:00\tGF-200\tSN2024-017\tG2\t按 G2 判定: 9 项合格, 1 项不合格, 2 项未测\n").arg(*id));

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    QProcess exporting;
    exporting.start(QStringLiteral(KV_PROGRAM_BINARY),
                    { QStringLiteral("--archive-export"), QString::number(*id), out, QStringLiteral("--archive"), url });
    QVERIFY(exporting.waitForFinished(RunTimeout));
    QCOMPARE(exporting.exitCode(), 0);
    // The exported file must equal the stored bytes, the zero byte and 0xff included.
    QCOMPARE(fileBytes(out), f.data);
}

// Written out in place of QTEST_MAIN, because this binary is also the bay process that
// twoBaysAtOnce() starts.
int main(int argc, char *argv[])
{
    // Made before the arguments are looked at: a bay needs the application object as well as the
    // tests do.
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // value() gives an empty string when there is no such argument, so a plain start goes on to
    // the tests. The bay's number and the URL follow as arguments 2 and 3.
    if (arguments.value(1) == QLatin1String("--bay"))
        return runBay(arguments.value(2).toInt(), arguments.value(3));
    TestArchivePostgres test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archivepostgres.moc"
