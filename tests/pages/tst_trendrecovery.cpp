// SPDX-License-Identifier: GPL-3.0-or-later
// A trend run killed during acquisition and recovered at the next start,
// each in a process of its own. This executable plays both programs: run
// with "--acquire PORT" it opens the main window connected to the port and
// starts the trend page sampling every 100 ms, until it is killed; run with
// "--recover WORKBOOK" it opens the main window, accepts the offer of the
// unfinished run and exports it. The journal ends in a line cut off as a
// power cut leaves it: the program reads every tick before it, and keeps
// the file as it was found, set aside. The test runs the simulated meter
// (kv7300-sim), both programs with a data folder and a settings folder of
// its own (XDG_DATA_HOME, XDG_CONFIG_HOME), and checks the workbook against
// the journal the killed program left.

#include "scriptedprompt.h"
#include "waitfor.h"
#include "widgetlookup.h"
#include "xlsxreadback.h"

#include "app/mainwindow.h"
#include "pages/trendpanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

const QString Acquire = QStringLiteral("--acquire");
const QString Recover = QStringLiteral("--recover");
const QStringList Keys{"U1", "U2", "U3", "I1", "I2", "I3", "P1", "SP", "F1"};

// Says on stdout what the program asked, so the test can check it.
class ReportingPrompt : public ScriptedPrompt
{
public:
    int choice(const QString &title, const QString &text, const QStringList &buttons) override
    {
        say(QStringLiteral("choice|%1|%2|%3").arg(title, text, buttons.join(QLatin1Char(','))));
        return choiceAnswer;
    }
    QMessageBox::StandardButton message(UserPrompt::Kind kind, const QString &title, const QString &text) override
    {
        say(QStringLiteral("%1|%2|%3").arg(kindName(kind), title, text));
        return answer;
    }
    QString saveFileName(const QString &caption, const QString &proposed, const QString &filter) override
    {
        say(QStringLiteral("save|%1|%2|%3").arg(caption, proposed, filter));
        return savePath;
    }
    static void say(const QString &line)
    {
        std::printf("%s\n", QString(line).replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8().constData());
        std::fflush(stdout);
    }
    int choiceAnswer = -1;
};

// The program's data and settings folders come from the environment, as
// for a user, not from the test mode the test support switches on.
void asTheProgram()
{
    QStandardPaths::setTestModeEnabled(false);
}

int acquire(const QString &port)
{
    asTheProgram();
    ReportingPrompt prompt;
    MainWindow window({QStringLiteral("kv7300"), QStringLiteral("--port"), port, QStringLiteral("--connect")});
    window.show();
    auto *trend = window.findChild<TrendPanel *>();
    fieldAfterCaption<QSpinBox>(trend, QStringLiteral("采集周期"))->setValue(100);
    QPushButton *start = buttonNamed<QPushButton>(trend, QStringLiteral("开始采集"));
    if (!start || !start->isEnabled())
        return 2;
    start->click();
    return QApplication::exec();
}

int recover(const QString &workbook)
{
    asTheProgram();
    ReportingPrompt prompt;
    prompt.choiceAnswer = 0; // 载入
    prompt.savePath = workbook;
    auto window = std::make_unique<MainWindow>(QStringList{QStringLiteral("kv7300")});
    window->show();
    // After the offer, which the window makes once the event loop runs.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    const int code = QApplication::exec();
    auto *trend = window->findChild<TrendPanel *>();
    ReportingPrompt::say(QStringLiteral("status|%1").arg(trend->findChild<QLabel *>(QStringLiteral("infoBar"))->text()));
    window.reset(); // the page ends as the program does
    return code;
}

QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

class TestTrendRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringAcquisitionIsRecovered();
};

void TestTrendRecovery::killedDuringAcquisitionIsRecovered()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString journals = QDir(root.filePath(QStringLiteral("data")))
                                 .filePath(QCoreApplication::organizationName() + QLatin1Char('/')
                                           + QCoreApplication::applicationName() + QStringLiteral("/trend-journal"));

    QProcess meter;
    QProcess first;
    const auto stop = qScopeGuard([&] {
        for (QProcess *p : {&first, &meter}) {
            p->kill();
            p->waitForFinished();
        }
    });
    meter.start(QStringLiteral(KV_SIM_BINARY), QStringList());
    QVERIFY(meter.waitForStarted());
    QVERIFY(waitFor([&meter] { return meter.canReadLine(); }, 10000));
    const QString port = QString::fromLocal8Bit(meter.readLine()).trimmed();
    QVERIFY2(port.startsWith(QLatin1Char('/')), qPrintable(port));

    // The first program samples until a good number of ticks is journaled.
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(), {Acquire, port});
    QVERIFY(first.waitForStarted());
    QString journal;
    const int wanted = 25;
    const bool running = waitFor(
        [&] {
            const QStringList files = QDir(journals).entryList({QStringLiteral("*.csv")}, QDir::Files);
            journal = files.isEmpty() ? QString() : QDir(journals).filePath(files.first());
            return !journal.isEmpty() && linesOf(journal).size() > wanted + 2; // header, ticks, empty end
        },
        60000);
    const QByteArray said = first.readAllStandardOutput();
    QVERIFY2(running, said.constData());
    QVERIFY2(said.isEmpty(), said.constData()); // nothing was asked

    first.kill(); // SIGKILL: no handler, no destructor, nothing flushed by the program
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFile::exists(journal + QStringLiteral(".lock"))); // left by the dead program

    // Every tick the journal holds is a complete line; one cut off as a
    // power cut would leave it is added to show it is dropped alone.
    QList<QByteArray> lines = linesOf(journal);
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.takeFirst(), "time," + Keys.join(QLatin1Char(',')).toLatin1());
    QVERIFY(lines.size() > wanted);
    {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(lines.last().left(40)) == 40);
    }
    const QByteArray found = readFileBytes(journal);

    // The next start offers the run, loads it and exports it.
    const QString workbook = root.filePath(QStringLiteral("recovered.xlsx"));
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), {Recover, workbook});
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QStringList asked = QString::fromUtf8(second.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(asked.size(), 4);
    QVERIFY2(asked.at(0).startsWith(QStringLiteral("choice|未完成的趋势采集|上次的趋势采集有未导出的数据 (开始于 ")),
             qPrintable(asked.at(0)));
    const QString aside = QFileInfo(journal).completeBaseName() + QStringLiteral("-damaged-");
    QVERIFY2(asked.at(1).startsWith(QStringLiteral("information|采集记录不完整|这份采集记录有 1 行无法读取。")),
             qPrintable(asked.at(1)));
    QVERIFY2(asked.at(1).contains(aside), qPrintable(asked.at(1)));
    QVERIFY2(asked.at(2).startsWith(QStringLiteral("save|导出趋势数据|趋势数据_")), qPrintable(asked.at(2)));
    QCOMPARE(asked.at(3), QStringLiteral("status|已导出: %1").arg(workbook));
    // Everything read is in the workbook: nothing is offered again, and the
    // journal as it was found is the user's file beside it.
    const QStringList left = QDir(journals).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith(aside), qPrintable(left.first()));
    QCOMPARE(readFileBytes(QDir(journals).filePath(left.first())), found);

    QString error;
    const QJsonObject book = readWorkbook(workbook, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject cells =
        book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("cells")).toObject();
    QCOMPARE(cells.size(), (lines.size() + 1) * (Keys.size() + 1));
    for (int r = 0; r < lines.size(); ++r) {
        const QList<QByteArray> fields = lines.at(r).split(',');
        QCOMPARE(fields.size(), Keys.size() + 1);
        const QString row = QString::number(r + 2);
        QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("A") + row)).toString(),
                 QString::fromLatin1(fields.at(0).mid(11)));
        for (int c = 0; c < Keys.size(); ++c) {
            const QVariant expected = QString::number(double(fields.at(c + 1).toFloat()), 'f', 6).toDouble();
            const QVariant got = workbookValue(workbookCell(book, QChar('B' + c) + row));
            QVERIFY2(sameValue(got, expected), qPrintable(QStringLiteral("%1%2: %3").arg(QChar('B' + c)).arg(row).arg(got.toString())));
        }
    }
    // A plausible meter behind it: about 230 V on U1.
    QVERIFY(qAbs(workbookValue(workbookCell(book, QStringLiteral("B2"))).toDouble() - 230) < 30);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.value(1) == Acquire)
        return acquire(args.value(2));
    if (args.value(1) == Recover)
        return recover(args.value(2));
    TestTrendRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trendrecovery.moc"
