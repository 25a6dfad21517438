// SPDX-License-Identifier: GPL-3.0-or-later
// The test archive at the size of a department's years: 10 000 entries
// (made here, each with its report data, a load step curve and a report
// workbook), then, timed on the wall clock:
//
//   list    the 试验档案 dialog built and shown: every entry listed, newest
//           first, with the files of the first one
//   search  each key of a serial typed into its search field, the list
//           filtered and shown again, and the keys taken back
//   write   a full session archived (report data, both load step curves of
//           1500 points, a setting curve, a 30 000-sample waveform record,
//           the report workbook), as 归档 and a report generated write it;
//           a new session's first write, then a second write of it with a
//           second workbook
//
// on this PC's SQLite file and, with --postgres URL, on that server (a
// database of its own is made there for the run and dropped after it when
// the login may; scripts/pg-test-server.sh start DIR gives a local one, its
// URL in DIR/url). Run under QT_QPA_PLATFORM=offscreen.
//
//   bench_archive [--entries N] [--postgres URL]

#include "text/uitext.h"
#include "archive/archive.h"
#include "archive/archivestore.h"
#include "archive/archivedialog.h"
#include "report/reportarchive.h"
#include "report/reportdata.h"
#include "report/reportdocument.h"
#include "report/reportsnapshot.h"
#include "report/reportverdict.h"
#include "report/xlsxsink.h"
#include "xlsx/xlsxsheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Entries handed to one store.write() call in fill(). Each record carries its own curve, report
// and workbook, so this also bounds how many are built up before a write; 10 000 entries go in 20
// batches.
constexpr int BatchSize = 500;
// An odd count leaves one true middle sample: with 9, median() takes index 4 of the sorted values.
constexpr int Rounds = 9;

struct Figures
{
    QVector<double> ms;
    // Sorts a copy, so the samples stay in the order they were taken. An even count gives the
    // upper of the two middle values, index 9 of 18, and no samples give 0.
    double median() const
    {
        QVector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    double worst() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Goes through nanoseconds because QElapsedTimer::elapsed() returns whole milliseconds, too coarse
// for the quicker steps.
double elapsedMs(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// Depends on n alone, so every run archives the same report data. The thousands of n become the
// year and the rest a three-digit number: n = 2345 gives SN2017-345 and n = 10001 gives
// SN2025-001. No two values of n from 0 up share a serial.
ReportData sessionData(int n)
{
    ReportData data;
    data.info.setField("机组型号", n % 3 ? QStringLiteral("GF-200") : QStringLiteral("康明斯 GF-500"));
    data.info.setField("机组编号", QStringLiteral("SN%1-%2").arg(2015 + n / 1000).arg(n % 1000, 3, 10, QLatin1Char('0')));
    data.info.setField("额定电压 V", QStringLiteral("230"));
    data.info.setField("额定频率 Hz", QStringLiteral("50"));
    data.info.setField("试验人员", QStringLiteral("张工"));
    for (int r = 0; r < ReportData::RowCount; ++r) {
        LoadRow &row = data.loadRows[r];
        row.hasData = true;
        // The last term is (n % 7) * 0.01, a small shift that varies the voltages between entries:
        // n = 10 in row 2 gives 230 - 0.6 + 0.03 = 229.43.
        row.ua = row.ub = row.uc = row.uAvg = 230 - r * 0.3 + n % 7 * 0.01;
        row.ia = row.ib = row.ic = r * 12.5;
        row.pf = 0.8;
        row.power = r * 8000.0;
        row.frequency = 50.1 - r * 0.02;
        row.hasBetaF = row.hasDu = true;
        row.du = 0.4;
        row.betaF = 0.21;
    }
    return data;
}

// The sheet is saved to a file and read back to get the workbook as bytes. The file stays in the
// folder, because measure() later passes that same path to the session writes. An unreadable file
// gives an empty array.
QByteArray reportWorkbook(const ReportData &data, const QString &folder)
{
    XlsxSheet sheet(uiText("测试报告"));
    XlsxSink sink(&sheet);
    writeReport(data, sink);
    const QString path = folder + QStringLiteral("/report.xlsx");
    sheet.save(path);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A sine of 20 around 230, one period in about 251 points, so 1500 points hold roughly six. The
// curve is built from the samples alone; kind, unit and rate are set on it afterwards.
ArchiveCurve floatCurve(const QString &kind, int points)
{
    QVector<float> v(points);
    for (int i = 0; i < points; ++i)
        v[i] = float(230 + 20 * std::sin(i / 40.0));
    ArchiveCurve c = ArchiveCurve::fromFloats(v);
    c.kind = kind;
    c.unit = QStringLiteral("V");
    c.sampleRate = 200;
    return c;
}

// The amplitude of 9000 stays well within the range of qint16, so the cast cannot overflow. Unit
// and sample rate remain as fromCodes() leaves them.
ArchiveCurve codeCurve(const QString &kind, int points)
{
    QVector<qint16> v(points);
    for (int i = 0; i < points; ++i)
        v[i] = qint16(9000 * std::sin(i / 20.0));
    ArchiveCurve c = ArchiveCurve::fromCodes(v);
    c.kind = kind;
    return c;
}

// Stops at the first batch the store refuses and returns false, which makes measure() give up on
// this location. All entries share the one workbook passed in, so the time printed at the end does
// not include building workbooks.
bool fill(ArchiveStore &store, int entries, const QByteArray &workbook)
{
    // With 10 000 entries the first is dated 2500 days back. The others follow 2160 s apart, 40 a
    // day, so the last falls about 250 days after the first.
    const QDateTime start = QDateTime::currentDateTime().addDays(-entries / 4);
    QElapsedTimer t;
    t.start();
    for (int first = 0; first < entries; first += BatchSize) {
        QVector<ArchiveRecord> batch;
        // The upper bound shortens the last batch: 1200 entries are written as 500, 500 and 200.
        for (int n = first; n < std::min(entries, first + BatchSize); ++n) {
            const ReportData data = sessionData(n);
            const ClassVerdict verdict = reportVerdict(data);
            ArchiveRecord r;
            r.entry.session = QUuid::createUuid().toString(QUuid::WithoutBraces);
            r.entry.created = start.addSecs(n * 2160);
            // Half an hour after creation is still before the next entry's creation, 36 minutes
            // on, so the entries have the same order by either time.
            r.entry.updated = r.entry.created.addSecs(1800);
            r.entry.model = data.info.field("机组型号");
            r.entry.serial = data.info.field("机组编号");
            r.entry.performanceClass = QStringLiteral("G2");
            r.entry.verdict = overallText(verdict);
            r.entry.tester = data.info.field("试验人员");
            r.report = reportSnapshot(data, verdict);
            r.curves << floatCurve(QStringLiteral("step-up"), 1500);
            ArchiveFile f;
            f.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
            f.written = r.entry.updated;
            f.kind = QStringLiteral("xlsx");
            f.name = QStringLiteral("report.xlsx");
            f.data = workbook;
            r.files << f;
            batch << r;
        }
        if (!store.write(batch)) {
            std::fprintf(stderr, "bench_archive: filling failed: %s\n", qPrintable(store.error()));
            return false;
        }
    }
    std::printf("  made %d entries in %.1f s\n", entries, t.elapsed() / 1000.0);
    return true;
}

// Fills the location, then times the query, the dialog, the search and the session writes on it,
// in that order; the session writes come last because they add to the archive. A failure to open
// or fill prints the reason and returns, so main() still gets to drop its scratch database.
void measure(const char *name, const ArchiveLocation &location, int entries, const QString &folder)
{
    std::printf("\n%s: %s\n", name, qPrintable(location.displayText()));
    const QByteArray workbook = reportWorkbook(sessionData(0), folder);
    {
        // The store used for filling lives only in this block and is gone before the Archive below
        // opens the same location.
        ArchiveStore store(location);
        if (!store.open()) {
            std::fprintf(stderr, "bench_archive: %s\n", qPrintable(store.error()));
            return;
        }
        if (!fill(store, entries, workbook))
            return;
    }
    Archive archive(location);
    QString error;
    // The first call comes before any clock starts, so a failure to open ends the run here and the
    // cost of a first opening stays out of the samples.
    if (!archive.store(&error)) {
        std::fprintf(stderr, "bench_archive: %s\n", qPrintable(error));
        return;
    }

    Figures query;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer t;
        t.start();
        archive.store(&error)->list();
        query.ms << elapsedMs(t);
    }
    Figures list;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // Built anew in each round inside the timed span, so the figure covers construction,
        // showing and one painting. Its destruction comes after the sample is taken and is not
        // counted.
        ArchiveDialog dialog(&archive);
        dialog.show();
        QApplication::processEvents();
        dialog.grab(); // painted once, as on the screen
        list.ms << elapsedMs(t);
        if (dialog.entryCount() != entries)
            std::fprintf(stderr, "bench_archive: %d entries listed\n", dialog.entryCount());
    }

    Figures search;
    {
        // One dialog serves all the keys and is built before the clock starts, so only the
        // filtering and repainting are timed.
        ArchiveDialog dialog(&archive);
        dialog.show();
        QApplication::processEvents();
        auto *field = dialog.findChild<QLineEdit *>();
        const QString typed = QStringLiteral("SN2017-04");
        for (int round = 0; round < 3; ++round) {
            for (int k = 1; k <= typed.size() * 2; ++k) {
                // Counts up to the full text and back down to nothing. The text has 9 characters,
                // so k = 1 to 9 gives lengths 1 to 9, k = 10 gives 8 and k = 18 gives 0. Each
                // round thus starts from an empty field, and three rounds make 54 samples.
                const int length = k <= typed.size() ? k : typed.size() * 2 - k;
                QElapsedTimer t;
                t.start();
                field->setText(typed.left(length));
                QApplication::processEvents();
                // Rendering the viewport makes the table paint its filtered rows within the timed
                // span, even on the offscreen platform.
                dialog.findChild<QTableView *>()->viewport()->grab();
                search.ms << elapsedMs(t);
            }
        }
    }

    Figures first;
    Figures second;
    ReportArchive session;
    session.setLocation(location);
    // Asks for the store once before the timed writes, so that the first sample does not carry the
    // cost of a first opening.
    session.archive()->store(&error);
    // The filled entries use n from 0 to entries - 1, so this serial is not yet in the archive.
    const ReportData data = sessionData(entries + 1);
    const ClassVerdict verdict = reportVerdict(data);
    const QString file = folder + QStringLiteral("/report.xlsx");
    for (int i = 0; i < Rounds * 2; ++i) {
        // Each round begins a new session and hands it its curves before the clock starts;
        // generating the curves is not part of the write time.
        session.startSession();
        session.keepCurve(floatCurve(QStringLiteral("step-up"), 1500));
        session.keepCurve(floatCurve(QStringLiteral("step-down"), 1500));
        session.keepCurve(codeCurve(QStringLiteral("setting"), 200));
        session.keepCurve(codeCurve(QStringLiteral("record"), 30000));
        // The order matters: no new session starts between the two passes, so the second one
        // writes again to the session the first has just stored.
        for (Figures *f : { &first, &second }) {
            QElapsedTimer t;
            t.start();
            const Archive::WriteResult r = session.write(data, verdict, ReportArchive::Bench{}, file, QDateTime::currentDateTime());
            f->ms << elapsedMs(t);
            if (r.outcome != Archive::Outcome::Stored)
                std::fprintf(stderr, "bench_archive: write %s\n", qPrintable(r.message));
        }
    }

    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", "the list's query alone", query.median(), query.worst());
    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", "list opened (all entries)", list.median(), list.worst());
    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", "search, per key typed or taken back", search.median(),
                search.worst());
    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", "session write, first (curves + workbook)", first.median(),
                first.worst());
    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", "session write, again with a second workbook",
                second.median(), second.worst());
    // Adds up the same four curves the loop keeps. The step curve counts twice, since step-up and
    // step-down have the same length.
    std::printf("  (a session's workbook %d bytes, its curves %d bytes)\n", int(workbook.size()),
                int(2 * floatCurve(QString(), 1500).samples.size() + codeCurve(QString(), 200).samples.size()
                    + codeCurve(QString(), 30000).samples.size()));
}

// Runs one statement on the server's database of the URL; false when the
// login may not.
bool onServer(const QString &url, const QString &statement)
{
    const ArchiveLocation base = ArchiveLocation::parse(url, QString());
    bool done = false;
    {
        // The handle and the query have to be destroyed before removeDatabase() is called, or Qt
        // warns that the connection is still in use; hence the inner block, with done declared
        // outside it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        db.setHostName(base.host());
        db.setPort(base.port());
        db.setUserName(base.user());
        if (base.hasPassword())
            db.setPassword(base.password());
        db.setDatabaseName(base.database());
        // A refused login skips the statement and gives false, just as a refused statement does.
        done = db.open() && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return done;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // value() returns an empty string past the end of the list, so --entries as the last argument
    // counts as 0, as does text that is not a number.
    const int entries = args.contains(QStringLiteral("--entries"))
        ? args.value(args.indexOf(QStringLiteral("--entries")) + 1).toInt()
        : 10000;
    const QString postgres = args.contains(QStringLiteral("--postgres"))
        ? args.value(args.indexOf(QStringLiteral("--postgres")) + 1)
        : QString();
    // Holds the SQLite archive and the workbook file, and deletes both when main() returns.
    QTemporaryDir folder;
    std::printf("bench_archive: %d entries\n", entries);
    measure("SQLite", ArchiveLocation::localFile(folder.filePath(QStringLiteral("archive.sqlite"))), entries,
            folder.path());
    if (!postgres.isEmpty()) {
        // A database of its own for the run, where the login may make one.
        const QString scratch = QStringLiteral("bench_archive_%1").arg(QCoreApplication::applicationPid());
        const QString database = ArchiveLocation::parse(postgres, QString()).database();
        const bool own = onServer(postgres, QStringLiteral("CREATE DATABASE %1").arg(scratch));
        // Works on a copy because replace() changes the string in place and the given URL is
        // needed again for the DROP. With database "tests" and process 4321, "/tests" becomes
        // "/bench_archive_4321". Without a database of its own, the run uses the one in the URL.
        const QString url = own ? QString(postgres).replace(QLatin1Char('/') + database, QLatin1Char('/') + scratch) : postgres;
        measure("PostgreSQL", ArchiveLocation::parse(url, QString()), entries, folder.path());
        // PostgreSQL refuses to drop a database that has open connections, so this waits until
        // measure() has returned and its archive objects are gone. The statement is sent from the
        // URL's own database, as a connection cannot drop the one it is in.
        if (own)
            onServer(postgres, QStringLiteral("DROP DATABASE %1").arg(scratch));
    }
    return 0;
}
