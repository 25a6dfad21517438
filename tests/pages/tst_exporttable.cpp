// SPDX-License-Identifier: GPL-3.0-or-later
// The export flow the pages share, when the workbook cannot be written: the
// warning says what the page always said, then why, as the system told it.
// A read-only and a full disk are small tmpfs mounts of the test's own
// (root only; skipped elsewhere).

#include "filesizelimit.h"
#include "scriptedprompt.h"

#include "pages/exporttable.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

namespace {

// A tmpfs of 64 KiB at `dir`, unmounted again when it goes.
class SmallDisk
{
public:
    SmallDisk(const QString &dir, bool readOnly) : m_dir(dir)
    {
        if (::geteuid() != 0)
            return;
        const QString options = QStringLiteral("size=64k") + (readOnly ? QStringLiteral(",ro") : QString());
        m_mounted = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "kvtest", dir}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }

private:
    QString m_dir;
    bool m_mounted = false;
};

// A table of some 2 MB of sheet.
ExportTable bigTable()
{
    ExportTable table;
    table.headers = QStringList{"n", "text"};
    for (int i = 0; i < 20000; ++i)
        table.rows << QStringList{QString::number(i), QStringLiteral("a value of some length %1").arg(i)};
    return table;
}

} // namespace

class TestExportTable : public QObject
{
    Q_OBJECT

private slots:
    void failureSaysWhy_data();
    void failureSaysWhy();
};

void TestExportTable::failureSaysWhy_data()
{
    QTest::addColumn<QString>("place"); // how the target is made unwritable
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder of that name") << "folder" << "已有同名的文件夹";
    QTest::newRow("no such folder") << "missing" << "文件夹不存在";
    QTest::newRow("a file where the folder should be") << "file" << "文件夹的位置上是一个同名文件";
    QTest::newRow("read-only disk") << "read-only" << "磁盘为只读";
    QTest::newRow("full disk") << "full" << "磁盘空间已满";
    QTest::newRow("no permission") << "no permission" << "没有写入这个文件夹的权限";
    // Anything else in the system's own words.
    QTest::newRow("file size limit") << "limit" << qt_error_string(EFBIG);
}

void TestExportTable::failureSaysWhy()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(folder));
    QString path = QDir(folder).filePath(QStringLiteral("export.xlsx"));
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<FileSizeLimit> limit;
    if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (place == QLatin1String("missing")) {
        path = QDir(folder).filePath(QStringLiteral("missing/export.xlsx"));
    } else if (place == QLatin1String("file")) {
        QFile blocker(QDir(folder).filePath(QStringLiteral("sub")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        path = QDir(folder).filePath(QStringLiteral("sub/export.xlsx"));
    } else if (place == QLatin1String("read-only") || place == QLatin1String("full")) {
        disk = std::make_unique<SmallDisk>(folder, place == QLatin1String("read-only"));
        if (!disk->isMounted())
            QSKIP("needs a tmpfs mount of its own (root)");
    } else if (place == QLatin1String("no permission")) {
        if (::geteuid() == 0)
            QSKIP("root writes in any folder");
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    ScriptedPrompt answers;
    answers.savePath = path;
    QLabel status(QStringLiteral("before"));
    const ExportTexts texts{"无", "导出", "表_%1.xlsx", "写入 %1 失败"};
    if (place == QLatin1String("limit"))
        limit = std::make_unique<FileSizeLimit>(64 * 1024);
    const bool written = exportTable(nullptr, &status, true, texts, bigTable);
    limit.reset();
    QVERIFY(!written);
    QCOMPARE(answers.asked.size(), 2);
    QCOMPARE(answers.asked.at(1), QStringLiteral("warning|导出失败|写入 %1 失败\n原因: %2").arg(path, reason));
    QCOMPARE(status.text(), QStringLiteral("before"));
    // Nothing half-written is left behind.
    if (place != QLatin1String("folder"))
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), place == QLatin1String("file") ? QStringList{"sub"} : QStringList());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestExportTable)
#include "tst_exporttable.moc"
