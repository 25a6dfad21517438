// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivetestdata.h"

#include "archive/archivestore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const int RunTimeout = 60000;

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// "--archive-list" and "--archive-export" of the real program, on this
// PC's archive file, without a display.
class TestArchiveCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void list();
    void exitStatuses_data();
    void exitStatuses();
    void damagedArchive();

private:
    Run run(const QStringList &arguments) const;
    QString archivePath() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    qint64 m_withFiles = 0;
    qint64 m_withoutFiles = 0;
    QByteArray m_latest;
};

QString TestArchiveCommand::archivePath() const
{
    // Where the program keeps it, below the data home given to it.
    return path(QStringLiteral("data/Korvan仪器/Korvan仪器上位机-KV7300/archive.sqlite"));
}

Run TestArchiveCommand::run(const QStringList &arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    // Nothing to show anything on: the commands need no window system.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KV_PROGRAM_BINARY), arguments);
    Run r;
    if (!program.waitForFinished(RunTimeout)) {
        program.kill();
        program.waitForFinished();
        return r;
    }
    r.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    r.out = QString::fromUtf8(program.readAllStandardOutput());
    r.err = QString::fromUtf8(program.readAllStandardError());
    return r;
}

void TestArchiveCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ArchiveStore store(ArchiveLocation::localFile(archivePath()));
    QVERIFY2(store.open(), qPrintable(store.error()));
    ArchiveRecord first =
        archiveRecord(QStringLiteral("GF\t200\n"), QStringLiteral("SN-1"), QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    for (int i = 0; i < 2; ++i) {
        first.files << archiveFile(QStringLiteral("r%1.xlsx").arg(i),
                                   QByteArray("PK\x03\x04", 4) + QByteArray(1000 + i, char(i)),
                                   first.entry.created.addSecs(60 * i));
    }
    m_latest = first.files.last().data;
    m_withFiles = store.write(first).value_or(0);
    m_withoutFiles =
        store.write(archiveRecord(QStringLiteral("康明斯"), QStringLiteral("SN-2"), QDateTime(QDate(2024, 3, 2), QTime(9, 5, 7))))
            .value_or(0);
    QVERIFY(m_withFiles > 0 && m_withoutFiles > 0);
}

void TestArchiveCommand::list()
{
    const Run r = run({ QStringLiteral("--archive-list") });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // Newest first; a tab or line break inside a field never splits it.
    QCOMPARE(r.out, QStringLiteral("%1\t2024-03-02 09:05:07\t康明斯\tSN-2\tG2\t按 G2 判定: 9 项合格, 1 项不合格, 2 项未测\n"
                                   "%2\t2024-03-01 08:00:00\tGF 200 \tSN-1\tG2\t按 G2 判定: 9 项合格, 1 项不合格, 2 项未测\n")
                        .arg(m_withoutFiles)
                        .arg(m_withFiles));
    // "local" names the same file.
    QCOMPARE(run({ QStringLiteral("--archive"), QStringLiteral("local"), QStringLiteral("--archive-list") }).out, r.out);
}

void TestArchiveCommand::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments"); // "%id" the entry with files, "%none" the other, "%out" a path
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("export the latest file") << QStringList{ "--archive-export", "%id", "%out" } << 0 << "";
    QTest::newRow("entry without files") << QStringList{ "--archive-export", "%none", "%out" } << 1
                                         << "档案 #%none 没有已交付的报告文件";
    QTest::newRow("no such entry") << QStringList{ "--archive-export", "999", "%out" } << 1 << "档案 #999 不存在";
    QTest::newRow("unwritable path") << QStringList{ "--archive-export", "%id", "/proc/kv7300/x.xlsx" } << 1
                                     << "写入失败: /proc/kv7300/x.xlsx";
    QTest::newRow("id not a number") << QStringList{ "--archive-export", "abc", "%out" } << 2 << "用法: ";
    QTest::newRow("id not positive") << QStringList{ "--archive-export", "0", "%out" } << 2 << "用法: ";
    QTest::newRow("no path") << QStringList{ "--archive-export", "%id" } << 2 << "用法: ";
    QTest::newRow("no location") << QStringList{ "--archive-list", "--archive" } << 2 << "--archive 后面缺少档案位置";
    QTest::newRow("bad location") << QStringList{ "--archive-list", "--archive", "mysql://h/d" } << 2
                                  << "档案位置应为 local";
}

void TestArchiveCommand::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString out = path(QStringLiteral("out-%1.xlsx").arg(QTest::currentDataTag()));
    for (QString &a : arguments) {
        a.replace(QStringLiteral("%id"), QString::number(m_withFiles));
        a.replace(QStringLiteral("%none"), QString::number(m_withoutFiles));
        a.replace(QStringLiteral("%out"), out);
    }
    message.replace(QStringLiteral("%none"), QString::number(m_withoutFiles));
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, status);
    QVERIFY2(message.isEmpty() ? r.err.isEmpty() : r.err.startsWith(message), qPrintable(r.err));
    QFile written(out);
    QCOMPARE(written.exists(), status == 0);
    if (status == 0) {
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), m_latest);
    }
}

void TestArchiveCommand::damagedArchive()
{
    QFile file(archivePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("garbage, not SQLite");
    file.close();
    for (const QStringList &arguments :
         { QStringList{ "--archive-list" }, QStringList{ "--archive-export", "1", path(QStringLiteral("x.xlsx")) } }) {
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("档案文件无法使用 (文件保持原样) %1: ").arg(archivePath())), qPrintable(r.err));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("garbage, not SQLite"));
}

QTEST_GUILESS_MAIN(TestArchiveCommand)
#include "tst_archivecommand.moc"
