// SPDX-License-Identifier: GPL-3.0-or-later
#include "waitfor.h"

#include "app/commandline.h"
#include "sim/simptyserver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Both programs are built into the same folder.
QString programPath(const QString &name)
{
    return QFileInfo(QStringLiteral(KV_SIM_BINARY)).dir().filePath(name);
}

QStringList lines(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The program's own lines on stderr, without Qt's platform chatter.
QStringList ownLines(const QByteArray &output, const QString &program)
{
    return lines(output).filter(QRegularExpression(QStringLiteral("^%1: ").arg(QRegularExpression::escape(program))));
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void warnings_data();
    void warnings();
    void restartKeepsTheRunsOwnOptions_data();
    void restartKeepsTheRunsOwnOptions();
    void answersAndExits_data();
    void answersAndExits();
    void unknownOptionStillStarts();
};

void TestCommandLine::warnings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("known options") << QStringList { "--port", "/dev/pts/3", "--connect", "--export-report", "r.xlsx" }
                                   << QStringList();
    QTest::newRow("a bay on a broker") << QStringList { "--mqtt", "mqtt://broker", "--bay", "--Bay 3--" }
                                       << QStringList();
    QTest::newRow("a value that looks like an option")
        << QStringList { "--export-report", "--odd-name.xlsx" } << QStringList();
    QTest::newRow("unknown option")
        << QStringList { "--conect", "--connect" }
        << QStringList { "kv7300: ignoring unknown option --conect (kv7300 --help lists the options)" };
    QTest::newRow("stray argument") << QStringList { "ttyUSB0" }
                                    << QStringList { "kv7300: ignoring unexpected argument ttyUSB0" };
    // A password in a mistyped option or a stray URL is not echoed.
    QTest::newRow("option=URL") << QStringList { "--mqtt=mqtt://bay3:s3cr:et@broker" }
                                << QStringList { "kv7300: ignoring unknown option --mqtt=mqtt://bay3@broker "
                                                 "(kv7300 --help lists the options)" };
    QTest::newRow("stray URL") << QStringList { "postgresql://bay3:s3cret@db/kv7300" }
                               << QStringList { "kv7300: ignoring unexpected argument postgresql://bay3@db/kv7300" };
    QTest::newRow("value missing at the end")
        << QStringList { "--connect", "--port" } << QStringList { "kv7300: ignoring --port without a value" };
    QTest::newRow("one line each")
        << QStringList { "-x", "--export-report" }
        << QStringList { "kv7300: ignoring unknown option -x (kv7300 --help lists the options)",
                         "kv7300: ignoring --export-report without a value" };
}

void TestCommandLine::warnings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    arguments.prepend(QStringLiteral("/usr/bin/kv7300"));
    QCOMPARE(argumentWarnings(arguments), expected);
}

void TestCommandLine::restartKeepsTheRunsOwnOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("nothing of its own") << QStringList { "--port", "/dev/pts/3", "--connect" } << QStringList();
    // The settings hold the rest; the broker and the bay given for the run
    // are nowhere else.
    QTest::newRow("a bay on a broker")
        << QStringList { "--connect", "--mqtt", "mqtt://bay3:s3cret@broker", "--archive", "local", "--bay", "Bay 3" }
        << QStringList { "--mqtt", "mqtt://bay3:s3cret@broker", "--bay", "Bay 3" };
    QTest::newRow("the bay alone") << QStringList { "--bay", "Bay 3" } << QStringList { "--bay", "Bay 3" };
    QTest::newRow("value missing") << QStringList { "--mqtt" } << QStringList();
}

void TestCommandLine::restartKeepsTheRunsOwnOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);
    arguments.prepend(QStringLiteral("/usr/bin/kv7300"));
    QCOMPARE(restartArguments(arguments), kept);
}

void TestCommandLine::answersAndExits_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Every one of these must appear on stdout, or, with a non-zero exit,
    // in the one line on stderr.
    QTest::addColumn<QStringList>("mentions");

    const QStringList appOptions { "--connect", "--port NAME", "--export-report PATH", "--mqtt URL", "--bay NAME",
                                   "--version", "-platform" };
    QTest::newRow("kv7300 --help") << "kv7300" << QStringList { "--help" } << 0 << appOptions;
    QTest::newRow("kv7300 -h") << "kv7300" << QStringList { "-h" } << 0 << appOptions;
    QTest::newRow("kv7300 --version") << "kv7300" << QStringList { "--version" } << 0
                                      << QStringList { versionText() };
    QTest::newRow("after a Qt option") << "kv7300" << QStringList { "-style", "Fusion", "--version" } << 0
                                       << QStringList { versionText() };
    // A report export with no path to write to is refused before anything
    // starts: without a display a window could not even be opened.
    QTest::newRow("kv7300 --export-report") << "kv7300" << QStringList { "--export-report" } << 2
                                            << QStringList { "--export-report", "path" };
    QTest::newRow("kv7300 --export-report \"\"") << "kv7300" << QStringList { "--connect", "--export-report", "" }
                                                 << 2 << QStringList { "--export-report", "path" };
    QTest::newRow("kv7300-sim --help")
        << "kv7300-sim" << QStringList { "--help" } << 0
        << QStringList { "--link", "--pace", "--silent", "--corrupt-once", "--noise", "--chunk", "--chunk-pause-us",
                         "--hangup-after", "--relink-after", "--seed", "--verbose", "--version" };
    QTest::newRow("kv7300-sim --version") << "kv7300-sim" << QStringList { "--version" } << 0
                                          << QStringList { versionText().replace("kv7300", "kv7300-sim") };
    QTest::newRow("kv7300-sim unknown option") << "kv7300-sim" << QStringList { "--quiet" } << 2
                                               << QStringList { "quiet" };
    QTest::newRow("kv7300-sim stray argument") << "kv7300-sim" << QStringList { "9A" } << 2
                                               << QStringList { "9A" };
}

// Run without any display: --help and --version must not need one.
void TestCommandLine::answersAndExits()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, mentions);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(programPath(program), arguments);
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);

    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QString said;
    if (exitCode == 0) {
        QVERIFY2(err.isEmpty(), err.constData());
        said = QString::fromLocal8Bit(out);
    } else {
        QVERIFY2(out.isEmpty(), out.constData());
        const QStringList errLines = lines(err);
        QCOMPARE(errLines.size(), 1);
        QVERIFY2(errLines.constFirst().startsWith(program + QLatin1String(": ")), err.constData());
        said = errLines.constFirst();
    }
    for (const QString &m : mentions)
        QVERIFY2(said.contains(m), qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(m, said)));
}

// An old shortcut with an option this version does not know must still
// open the program: it warns once and works, here connecting to the
// simulated meter named with --port. Qt's own options are not reported.
void TestCommandLine::unknownOptionStillStarts()
{
    SimPtyServer sim;
    QVERIFY(sim.open());
    int frames = 0;
    connect(&sim, &SimPtyServer::frameReceived, [&frames] { ++frames; });

    QProcess app;
    app.start(programPath(QStringLiteral("kv7300")),
              { "-platform", "offscreen", "-style", "Fusion", "--no-such-option", "--port", sim.devicePath(),
                "--connect" });
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
    const bool talked = waitFor([&] { return frames > 0 || app.state() == QProcess::NotRunning; }, 60000);
    const bool running = app.state() == QProcess::Running;
    app.terminate();
    app.waitForFinished(10000);
    const QByteArray err = app.readAllStandardError();
    QVERIFY2(talked && running, err.constData());
    QCOMPARE(ownLines(err, QStringLiteral("kv7300")),
             QStringList { "kv7300: ignoring unknown option --no-such-option (kv7300 --help lists the options)" });
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
