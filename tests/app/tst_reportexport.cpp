// SPDX-License-Identifier: GPL-3.0-or-later
#include "cjkscan.h"
#include "filesizelimit.h"
#include "reportgrid.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "app/reportexportoption.h"
#include "text/uitext.h"
#include "report/reportpanel.h"
#include "sim/simptyserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Long enough for a loaded CI machine; a run that waits for a person never
// ends by itself.
const int RunTimeout = 60000;

// Outcome of one program run. The defaults are what a run that never started reports: not
// finished, status -1 and no error text, so a check for a finished run or for status 0 fails on
// them.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString errorOutput;
};

} // namespace

// "--export-report PATH" end to end: the real program in its own process.
class TestReportExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathOption_data();
    void pathOption();
    void writesTheWorkbookAndQuits();
    void unwritablePathFails();
    void connectFailureDoesNotWait();
    void connectsToTheMeterFirst();
    void unfinishedTrendRunWaits();
    void withoutDisplay_data();
    void withoutDisplay();
    void writesThePdf_data();
    void writesThePdf();
    void unwritablePdfKeepsTheOldFile();
    void englishInterface();

private:
    // The program's settings live in this run's own folder.
    QProcessEnvironment environment() const;
    Run run(const QStringList &arguments, const QProcessEnvironment &env);
    // The usual case: the program sees only the test's own settings. Tests that change a variable
    // take environment(), edit the copy and pass it to the other overload.
    Run run(const QStringList &arguments) { return run(arguments, environment()); }
    // Only builds the name inside the test's folder. Nothing is created, which is why a name such
    // as missing/report.xlsx points into a folder that does not exist.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // The workbook holds the whole empty report.
    void checkEmptyReport(const QString &file);

    // Created in init() and deleted in cleanup(), so it is null between tests. path(),
    // environment() and run() all dereference it and may only be called in between.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and, for the data-driven ones, before each row.
// Every row so starts with an empty folder and no settings left by the row before it. If the check
// fails, the test function is not run.
void TestReportExport::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestReportExport::cleanup()
{
    // Deleting the QTemporaryDir also removes the folder with all that the program wrote into it.
    m_dir.reset();
}

QProcessEnvironment TestReportExport::environment() const
{
    // The copy starts from the variables of the test run itself, so a QT_QPA_PLATFORM or DISPLAY
    // set there reaches the program. Tests that want no display have to remove them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // On Unix QSettings looks for its files below this folder. englishInterface() relies on it
    // when it puts a settings file under config before the start.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), m_dir->path());
    return env;
}

// Starts the program, waits up to RunTimeout for it to end by itself and collects status and error
// text. It does no checking of its own, so each test decides what the outcome should be.
Run TestReportExport::run(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(KV_PROGRAM_BINARY), arguments);
    Run result;
    if (!program.waitForStarted(RunTimeout))
        return result;
    // The event loop keeps running: an in-process meter may be serving.
    result.finished = waitFor([&program] { return program.state() == QProcess::NotRunning; }, RunTimeout);
    // A program still running after the timeout is killed and waited for, so that no live process
    // is left when the QProcess goes out of scope. finished stays false, which is how a test
    // learns that the program did not quit by itself.
    if (!result.finished) {
        program.kill();
        program.waitForFinished();
    }
    // exitCode() means something only after a normal exit. A crash or the kill above gives -1
    // instead, which matches neither the 0 nor the 1 the tests compare with.
    result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(program.readAllStandardError());
    return result;
}

// Reads the file back and looks at sample cells from top to bottom. Grid keys are pairs of row and
// column, both from 0. A failed check here marks the test as failed but returns only from this
// helper, so the caller goes on with its next line.
void TestReportExport::checkEmptyReport(const QString &file)
{
    QString error;
    const QJsonObject book = readWorkbook(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("测试报告"));
    const ReportGrid grid = workbookGrid(book);
    // The keys are sorted by row first, so the last key holds the bottom row: 41 means 42 rows,
    // and a missing or extra row at the end shows here.
    QCOMPARE(grid.lastKey().first, 41);
    QCOMPARE(grid.value({ 0, 0 }).value.toString(), QStringLiteral("机组稳态性能测试报告"));
    QCOMPARE(grid.value({ 0, 0 }).colSpan, 14);
    QCOMPARE(grid.value({ 1, 0 }).value.toString(), QStringLiteral("标准: GB/T 2820.5-2009"));
    QCOMPARE(grid.value({ 1, 4 }).value.toString(),
             QStringLiteral("试验日期: %1").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    // The dash is what a cell shows when it has no value. The same is checked further down for
    // cells of other tables, so a 0 or a blank in place of a missing value fails.
    QCOMPARE(grid.value({ 4, 2 }).value.toString(), QStringLiteral("—"));
    QCOMPARE(grid.value({ 15, 5 }).value.toString(), QStringLiteral("□"));
    QCOMPARE(grid.value({ 24, 0 }).value.toString(), QStringLiteral("空载"));
    QCOMPARE(grid.value({ 24, 1 }).value.toString(), QStringLiteral("—"));
    QCOMPARE(grid.value({ 35, 5 }).value.toString(), QStringLiteral("—"));
    QCOMPARE(grid.value({ 41, 0 }).value.toString(), QStringLiteral("突卸"));
    QCOMPARE(grid.value({ 41, 3 }).value.toString(), QStringLiteral("—"));
    QCOMPARE(grid.value({ 38, 0 }).style, 11);
}

// The first element stands for the program's name, as in a real argument list. A null QString
// compares equal to an empty one, so the rows without a path accept either.
void TestReportExport::pathOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    QTest::newRow("absent") << QStringList{ "kv7300", "--connect" } << QString();
    // The option with nothing after it must give an empty path and not read past the end of the
    // list.
    QTest::newRow("last argument") << QStringList{ "kv7300", "--export-report" } << QString();
    QTest::newRow("path") << QStringList{ "kv7300", "--export-report", "a.xlsx" } << QStringLiteral("a.xlsx");
    QTest::newRow("after --connect") << QStringList{ "kv7300", "--connect", "--export-report", "b c.xlsx" }
                                     << QStringLiteral("b c.xlsx");
    QTest::newRow("the first one counts")
        << QStringList{ "kv7300", "--export-report", "1.xlsx", "--export-report", "2.xlsx" } << QStringLiteral("1.xlsx");
    QTest::newRow("not case-blind") << QStringList{ "kv7300", "--Export-Report", "a.xlsx" } << QString();
}

// Calls the parser directly in this process; no program is started.
void TestReportExport::pathOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QCOMPARE(reportExportPath(arguments), path);
}

void TestReportExport::writesTheWorkbookAndQuits()
{
    // The name holds Chinese characters and a space, so it also shows that such a path gets
    // through the command line in one piece.
    const QString file = path(QStringLiteral("报告 1.xlsx"));
    const Run r = run({ QStringLiteral("--export-report"), file });
    // Checked before the status, because a run that had to be killed would otherwise be reported
    // only as -1.
    QVERIFY2(r.finished, "the program did not quit by itself");
    QCOMPARE(r.exitCode, 0);
    checkEmptyReport(file);
}

// A failed export is no success: a non-zero status and one line saying why.
void TestReportExport::unwritablePathFails()
{
    const QString file = path(QStringLiteral("missing/report.xlsx"));
    const Run r = run({ QStringLiteral("--export-report"), file });
    QVERIFY(r.finished);
    QVERIFY(r.exitCode != 0);
    // contains() on the split list compares whole lines, so the message must stand on a line of
    // its own with nothing before or after it.
    QVERIFY2(r.errorOutput.split(QLatin1Char('\n'))
                 .contains(QStringLiteral("写入失败: %1  (原因: 文件夹不存在)").arg(file)),
             qPrintable(r.errorOutput));
    QVERIFY(!QFile::exists(file));
}

// With nobody at the screen the connection failure is written out, not put
// in a box that waits, and the export goes on.
void TestReportExport::connectFailureDoesNotWait()
{
    const QString file = path(QStringLiteral("report.xlsx"));
    // A name in the fresh folder that nothing creates, so opening it as a port fails on every
    // machine.
    const QString port = path(QStringLiteral("no-such-tty"));
    const Run r = run({ QStringLiteral("--port"), port, QStringLiteral("--connect"), QStringLiteral("--export-report"), file });
    QVERIFY2(r.finished, "the program waited for a person");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errorOutput.contains(QStringLiteral("连接失败: 无法打开 %1: 串口不存在").arg(port)),
             qPrintable(r.errorOutput));
    checkEmptyReport(file);
}

void TestReportExport::connectsToTheMeterFirst()
{
    // The simulated meter lives in this process and is served while run() keeps the event loop
    // going. It has to stay in scope until run() has returned.
    SimPtyServer meter;
    QVERIFY2(meter.open(), qPrintable(meter.errorString()));
    const QString file = path(QStringLiteral("report.xlsx"));
    const Run r = run({ QStringLiteral("--port"), meter.devicePath(), QStringLiteral("--connect"),
                        QStringLiteral("--export-report"), file });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.errorOutput.contains(QStringLiteral("连接失败")), qPrintable(r.errorOutput));
    // Written at once: what the page holds at start-up, every value absent.
    checkEmptyReport(file);
}

// A trend journal left by a crash is not offered to nobody: the export
// finishes by itself and the journal stays for the next start.
void TestReportExport::unfinishedTrendRunWaits()
{
    QProcessEnvironment env = environment();
    // Set here because environment() leaves this variable as the test run has it.
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    // This has to be the folder the program itself searches. With any other one it would see no
    // journal, and the test would pass without having tried anything.
    const QString folder = path(QStringLiteral("data/Korvan仪器/Korvan仪器上位机-KV7300/trend-journal"));
    QVERIFY(QDir().mkpath(folder));
    const QString journal = QDir(folder).filePath(QStringLiteral("trend-20260101-080000.csv"));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("time,U1\n2026-01-01 08:00:00.125,230.1\n2026-01-01 08:00:00.625,230.2\n");
    // Closed before the start, so that the program finds the header and both samples on disk and
    // not an empty file.
    file.close();

    const QString report = path(QStringLiteral("report.xlsx"));
    const Run r = run({ QStringLiteral("--export-report"), report }, env);
    QVERIFY2(r.finished, "the program waited for a person");
    QCOMPARE(r.exitCode, 0);
    checkEmptyReport(report);
    QVERIFY(QFile::exists(journal));
    // Hidden files are listed too: the journal must be the only entry, with no second journal or
    // helper file beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{ QFileInfo(journal).fileName() });
}

void TestReportExport::withoutDisplay_data()
{
    QTest::addColumn<QString>("display");
    // An empty value leaves DISPLAY unset; the other row sets it to a server number where none is
    // expected to run.
    QTest::newRow("no DISPLAY") << QString();
    QTest::newRow("DISPLAY of a server that is gone") << QStringLiteral(":4711");
}

void TestReportExport::withoutDisplay()
{
    QFETCH(QString, display);
    QProcessEnvironment env = environment();
    // All three have to go. A platform or Wayland display inherited from the test run would
    // otherwise be used, and the missing X display would never matter.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    const QString file = path(QStringLiteral("report.xlsx"));
    const Run r = run({ QStringLiteral("--export-report"), file }, env);
    QVERIFY2(r.finished, qPrintable(r.errorOutput));
    QVERIFY2(r.exitCode == 0, qPrintable(r.errorOutput));
    checkEmptyReport(file);
}

void TestReportExport::writesThePdf_data()
{
    QTest::addColumn<bool>("display");
    // Nothing is set for this row: the program gets whatever platform the test run itself has.
    QTest::newRow("offscreen") << true;
    QTest::newRow("no display at all") << false;
}

// "--export-report x.pdf": the preview's document as a PDF, the report on
// its first page, where there is a display and where there is none.
void TestReportExport::writesThePdf()
{
    QFETCH(bool, display);
    QProcessEnvironment env = environment();
    if (!display) {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
    }
    // The extension is in capitals on purpose: it must choose the PDF format just as .pdf does.
    const QString file = path(QStringLiteral("报告 1.PDF"));
    const Run r = run({ QStringLiteral("--export-report"), file }, env);
    QVERIFY2(r.finished, qPrintable(r.errorOutput));
    QVERIFY2(r.exitCode == 0, qPrintable(r.errorOutput));
    const QByteArray pdf = readFileBytes(file);
    QVERIFY(pdf.startsWith("%PDF-"));
    // The newline in the pattern keeps the page tree's "/Type /Pages" out of the count, so only
    // the page objects are counted. The report must take exactly two pages.
    QCOMPARE(pdf.count("/Type /Page\n"), 2);
    // The PDF must be the only product, with no workbook left beside it.
    QVERIFY(QDir(m_dir->path()).entryList({ QStringLiteral("*.xlsx") }, QDir::Files).isEmpty());
    // pdftotext is optional on a test machine. Without it the test ends here and rests on the byte
    // checks above.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return;
    QProcess text;
    // Takes page 1 only, as both -f and -l are 1, and "-" sends the text to standard output. What
    // belongs to a later page must therefore be absent from it.
    text.start(QStringLiteral("pdftotext"), { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("1"), file, QStringLiteral("-") });
    QVERIFY(text.waitForFinished(RunTimeout));
    const QString first = QString::fromUtf8(text.readAllStandardOutput());
    for (const char *expected : { "机组稳态性能测试报告", "三、测量电压和额定频率的稳态参数", "四、突加电压 / 突卸电压" })
        QVERIFY2(first.contains(QString::fromUtf8(expected)), qPrintable(first));
    QVERIFY(!first.contains(QStringLiteral("机组性能等级判定")));
}

// Not written is exit status 1 and one line saying so; an earlier file of
// that name stays as it was, also when the disk fills up half way.
void TestReportExport::unwritablePdfKeepsTheOldFile()
{
    const QString missing = path(QStringLiteral("missing/report.pdf"));
    Run r = run({ QStringLiteral("--export-report"), missing });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errorOutput.split(QLatin1Char('\n'))
                 .contains(QStringLiteral("写入失败: %1  (原因: 文件夹不存在)").arg(missing)),
             qPrintable(r.errorOutput));

    const QString file = path(QStringLiteral("report.pdf"));
    {
        // The block closes the file, so its bytes are on disk before the program tries to replace
        // it.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the earlier report");
    }
    {
        // The program inherits the limit: a full disk.
        FileSizeLimit full(8192);
        // If the limit could not be set, the export would simply succeed and the checks below
        // would fail for the wrong reason.
        QVERIFY(full.isSet());
        r = run({ QStringLiteral("--export-report"), file });
    }
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    // Only the start of the message is compared, since the reason after the path is not fixed
    // here.
    QVERIFY2(r.errorOutput.contains(QStringLiteral("写入失败: %1").arg(file)), qPrintable(r.errorOutput));
    // The same bytes as before: the program may not empty or overwrite the old file before the new
    // one is complete.
    QCOMPARE(readFileBytes(file), QByteArray("the earlier report"));
    // Looks for leftovers as well: a partly written file whose name begins like the target's would
    // make the list longer than one.
    QCOMPARE(QDir(m_dir->path()).entryList({ QStringLiteral("report*") }, QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("report.pdf") });
}

// With ui/lang 1 every text of the workbook is the English interface's.
void TestReportExport::englishInterface()
{
    {
        // The path is config below the test's folder, matching XDG_CONFIG_HOME in environment().
        // The block destroys the QSettings, which writes the value out before the program starts.
        QSettings settings(path(QStringLiteral("config/Korvan仪器/Korvan仪器上位机-KV7300.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ui/lang"), 1);
    }
    const QString file = path(QStringLiteral("english.xlsx"));
    const Run r = run({ QStringLiteral("--export-report"), file });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);

    // The same report built here in the English interface.
    setEnglishUi(true);
    const QString here = path(QStringLiteral("here.xlsx"));
    // Fetched while the English interface is on; after the switch back the same call would give
    // the Chinese name.
    const QString sheetName = uiText("测试报告");
    {
        // The panel is built after the switch and gone before the switch back, so its whole life
        // falls in the English interface.
        ReportPanel panel;
        QVERIFY(panel.exportReportTo(here));
    }
    setEnglishUi(false);
    // The dictionary has the report's texts: this is no Chinese run.
    QVERIFY(sheetName != QStringLiteral("测试报告"));

    QString error;
    const QJsonObject theirs = readWorkbook(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject ours = readWorkbook(here, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(theirs.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             sheetName);
    ReportGrid expected = workbookGrid(ours);
    ReportGrid actual = workbookGrid(theirs);
    // Date and time are those of each run.
    expected.remove({ 1, 4 });
    expected.remove({ 1, 9 });
    actual.remove({ 1, 4 });
    actual.remove({ 1, 9 });
    // The loop below walks only the expected cells. Comparing the keys first catches a cell that
    // the program wrote in excess, and also a missing one.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(actual.value(it.key()).value.toString(), it->value.toString());

    // Every fixed cell, the date and time lines included, is English: the
    // report holds no value yet, so no cell is the user's text.
    CjkScan scan;
    // The comparison alone would accept a text left untranslated in both workbooks; the scan for
    // Chinese characters finds it.
    scan.scanWorkbook(QStringLiteral("report"), theirs);
    QVERIFY2(scan.findings().isEmpty(), qPrintable(scan.findings().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestReportExport)
#include "tst_reportexport.moc"
