// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiverig.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <limits>

// The report page and its archive on this PC's SQLite file, in the main
// window against the simulated meter.
class TestReportArchive : public QObject, public ArchiveRig
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void snapshotKeepsEveryValue();
    void sessionRoundTrip();
    void listSearchAndDelete();
    void openAsksBeforeReplacing();
    void damagedFileIsLeftAlone();

private:
    // An entry made through the page: information, 归档, then 清空记录 for
    // the next session.
    void archiveInfoOnly(const QString &model, const QString &serial);
};

void TestReportArchive::init()
{
    QFile::remove(Archive::localFile());
    setUp();
}

void TestReportArchive::cleanup()
{
    tearDown();
    QFile::remove(Archive::localFile());
}

void TestReportArchive::archiveInfoOnly(const QString &model, const QString &serial)
{
    enterInfo({ { "机组型号", model }, { "机组编号", serial } });
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: ")), qPrintable(archiveStatus()));
    m_prompt->answer = QMessageBox::Yes;
    QTest::mouseClick(button(m_report, QStringLiteral("清空记录")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("已清空"));
}

// The report data through its archived form and back, also what the
// report prints as "—" (values that are not numbers).
void TestReportArchive::snapshotKeepsEveryValue()
{
    ReportData data;
    data.info.setField("机组型号", QStringLiteral("GF-200 \"引号\" \\ 反斜杠"));
    data.info.setField("额定电压 V", QStringLiteral("230"));
    data.info.performanceClass = QStringLiteral("G3");
    data.info.checkMarks = QStringList{ QStringLiteral("合格"), QString(), QStringLiteral("见附页") };
    LoadRow &row = data.loadRows[4];
    row.hasData = true;
    row.ua = 229.87654321f;
    row.uAvg = std::nan("");
    row.pf = 0.1 + 0.2;
    row.hasBetaF = true;
    row.betaF = 1e-300;
    row.importedAt = QDateTime(QDate(2024, 3, 15), QTime(9, 30, 12, 345));
    data.thdValid = true;
    data.thdU = 2.5;
    data.thdI = std::numeric_limits<double>::quiet_NaN();
    data.stepDown.voltageValid = true;
    data.stepDown.du = 12.345;
    data.voltageRange = { true, 5.01, -4.99 };
    data.syncFlags[2] = true;
    data.syncTexts[2] = QStringLiteral("电压整定 5.01 / -4.99 %");
    const QByteArray snapshot = reportSnapshot(data, reportVerdict(data));

    ReportData back;
    QString error;
    QVERIFY2(restoreReportSnapshot(snapshot, &back, &error), qPrintable(error));
    QCOMPARE(reportSnapshot(back, reportVerdict(back)), snapshot);
    QCOMPARE(back.loadRows.at(4).ua, data.loadRows.at(4).ua);
    QCOMPARE(back.loadRows.at(4).pf, 0.1 + 0.2);
    QVERIFY(std::isnan(back.loadRows.at(4).uAvg));
    QVERIFY(std::isnan(back.thdI));
    QCOMPARE(back.info.field("机组型号"), data.info.field("机组型号"));
    QCOMPARE(back.info.checkMarks, data.info.checkMarks);
    QCOMPARE(back.loadRows.at(4).label, data.loadRows.at(4).label);
    QCOMPARE(back.loadRows.at(4).importedAt, row.importedAt);
    QVERIFY(!back.loadRows.at(3).importedAt.isValid());

    for (const QByteArray &bad : { QByteArray(), QByteArray("{"), QByteArray("{\"format\":2,\"rows\":[]}"),
                                   QByteArray(snapshot).replace("\"format\":1", "\"format\":9") }) {
        ReportData untouched;
        untouched.info.setField("机组编号", QStringLiteral("kept"));
        QVERIFY(!restoreReportSnapshot(bad, &untouched, &error));
        QCOMPARE(error, QStringLiteral("档案里的报告数据无法读取"));
        QCOMPARE(untouched.info.field("机组编号"), QStringLiteral("kept"));
    }
}

void TestReportArchive::sessionRoundTrip()
{
    checkReissue(QStringLiteral("SN2024-017"), {});
    // One session, one entry, with both its reports.
    withArchiveDialog([](ArchiveDialog &dialog) {
        QCOMPARE(dialog.entryCount(), 1);
        QCOMPARE(listed(dialog), QStringList{ "SN2024-017|GF-200" });
        QAbstractItemModel *model = dialog.findChild<QTableView *>()->model();
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("G2"));
        QVERIFY(model->index(0, 4).data().toString().startsWith(QStringLiteral("按 G2 判定: ")));
        QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("张工"));
        QCOMPARE(model->index(0, 6).data().toInt(), 2);
    });
    QVERIFY(QFileInfo(Archive::localFile()).size() > 0);
}

void TestReportArchive::listSearchAndDelete()
{
    archiveInfoOnly(QStringLiteral("GF-200"), QStringLiteral("SN2024-017"));
    archiveInfoOnly(QStringLiteral("GF-500"), QStringLiteral("SN2024-018"));
    archiveInfoOnly(QStringLiteral("gx-9_b"), QStringLiteral("X100%"));

    withArchiveDialog([this](ArchiveDialog &dialog) {
        // Newest first.
        QCOMPARE(listed(dialog), (QStringList{ "X100%|gx-9_b", "SN2024-018|GF-500", "SN2024-017|GF-200" }));
        auto *search = dialog.findChild<QLineEdit *>();
        const struct
        {
            const char *typed;
            QStringList rows;
        } searches[] = {
            { "2024", { "SN2024-018|GF-500", "SN2024-017|GF-200" } },
            { "gf-5", { "SN2024-018|GF-500" } },
            { "GX", { "X100%|gx-9_b" } },
            // Wildcards of SQL are letters like any other.
            { "%", { "X100%|gx-9_b" } },
            { "9_", { "X100%|gx-9_b" } },
            { "_", { "X100%|gx-9_b" } },
            { "SN2024-019", {} },
            { "", { "X100%|gx-9_b", "SN2024-018|GF-500", "SN2024-017|GF-200" } },
        };
        for (const auto &s : searches) {
            // As one types, key by key.
            search->clear();
            QTest::keyClicks(search, QString::fromUtf8(s.typed));
            QCOMPARE(listed(dialog), s.rows);
        }
        // The date range: today has them all, tomorrow none.
        dialog.findChild<QCheckBox *>()->setChecked(true);
        QList<QDateEdit *> dates = dialog.findChildren<QDateEdit *>();
        QCOMPARE(dates.size(), 2);
        QCOMPARE(dialog.entryCount(), 3);
        dates.at(0)->setDate(QDate::currentDate().addDays(1));
        dates.at(1)->setDate(QDate::currentDate().addDays(2));
        QCOMPARE(dialog.entryCount(), 0);
        dates.at(0)->setDate(QDate::currentDate().addDays(-2));
        dates.at(1)->setDate(QDate::currentDate().addDays(-1));
        QCOMPARE(dialog.entryCount(), 0);
        dialog.findChild<QCheckBox *>()->setChecked(false);

        // 删除 asks first: No keeps it, Yes deletes it and nothing else.
        QVERIFY(selectSerial(dialog, QStringLiteral("SN2024-018")));
        m_prompt->answer = QMessageBox::No;
        click(dialog, QStringLiteral("删除"));
        QVERIFY2(m_prompt->asked.last().startsWith(QStringLiteral("question|确认|确定删除档案 #2 (GF-500 SN2024-018)?")),
                 qPrintable(m_prompt->asked.last()));
        QCOMPARE(dialog.entryCount(), 3);
        m_prompt->answer = QMessageBox::Yes;
        click(dialog, QStringLiteral("删除"));
        QCOMPARE(listed(dialog), (QStringList{ "X100%|gx-9_b", "SN2024-017|GF-200" }));
        // Without a delivered file there is nothing to export.
        QVERIFY(!buttonNamed<QPushButton>(&dialog, QStringLiteral("导出原件"))->isEnabled());
    });
    // Gone from the file too, with its rows in the other tables.
    ArchiveStore store(ArchiveLocation::localFile(Archive::localFile()));
    QVERIFY(store.open());
    QVERIFY(!store.load(2));
    QCOMPARE(store.list()->size(), 2);
}

void TestReportArchive::openAsksBeforeReplacing()
{
    archiveInfoOnly(QStringLiteral("GF-200"), QStringLiteral("SN-A"));
    // 清空记录 keeps the information: the next set is entered over it.
    enterInfo({ { "机组编号", QStringLiteral("SN-B") } });
    importRow(4);
    const QStringList table = tableTexts();

    // No: the page keeps what it holds.
    m_prompt->answer = QMessageBox::No;
    openEntry(QStringLiteral("SN-A"));
    QVERIFY(m_prompt->asked.last().startsWith(QStringLiteral("question|确认|报告页上还有没归档的内容")));
    QCOMPARE(tableTexts(), table);
    QCOMPARE(m_report->reportData().info.field("机组编号"), QStringLiteral("SN-B"));

    // Once archived it is not asked again, and the entry comes in.
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: ")), qPrintable(archiveStatus()));
    const int asked = m_prompt->asked.size();
    openEntry(QStringLiteral("SN-A"));
    QCOMPARE(m_prompt->asked.size(), asked);
    QCOMPARE(m_report->reportData().info.field("机组编号"), QStringLiteral("SN-A"));
    QVERIFY(!m_report->reportData().loadRows.at(4).hasData);

    // The opened session goes on: a write updates its entry, no new one.
    enterInfo({ { "试验人员", QStringLiteral("李工") } });
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: 档案 #1 ")), qPrintable(archiveStatus()));
    withArchiveDialog([](ArchiveDialog &dialog) {
        QCOMPARE(listed(dialog), (QStringList{ "SN-B|GF-200", "SN-A|GF-200" }));
        QAbstractItemModel *model = dialog.findChild<QTableView *>()->model();
        QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("李工"));
    });

    // A curve read since is the session's too: asked again.
    auto *step = page<StepPanel>();
    press(step, QStringLiteral("启动试验"));
    press(step, QStringLiteral("读取曲线"));
    m_prompt->answer = QMessageBox::No;
    openEntry(QStringLiteral("SN-B"));
    QVERIFY(m_prompt->asked.last().startsWith(QStringLiteral("question|确认|报告页上还有没归档的内容")));
    QCOMPARE(m_report->reportData().info.field("机组编号"), QStringLiteral("SN-A"));
}

void TestReportArchive::damagedFileIsLeftAlone()
{
    const QByteArray damage = QByteArray("not a database, but a file the user cares about\n").repeated(100);
    QVERIFY(QDir().mkpath(QFileInfo(Archive::localFile()).absolutePath()));
    QFile file(Archive::localFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damage);
    file.close();

    enterInfo({ { "机组编号", QStringLiteral("SN-B") } });
    const QString failed = pressArchive();
    QVERIFY2(failed.startsWith(QStringLiteral("归档失败: 档案文件无法使用 (文件保持原样) %1: ").arg(Archive::localFile())),
             qPrintable(failed));
    QVERIFY2(failed.contains(QStringLiteral("not a database")), qPrintable(failed));

    // The report is still written; the page goes on working.
    const QString path = deliver(QStringLiteral("report.xlsx"));
    QCOMPARE(reportStatus(), QStringLiteral("报告已生成: %1").arg(path));
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(archiveStatus().startsWith(QStringLiteral("归档失败: ")));
    withArchiveDialog([](ArchiveDialog &dialog) {
        QCOMPARE(dialog.entryCount(), 0);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("infoBar"))->text().startsWith(QStringLiteral("档案无法读取: ")));
        QVERIFY(!buttonNamed<QPushButton>(&dialog, QStringLiteral("打开"))->isEnabled());
    });
    importRow(0);
    QCOMPARE(fileBytes(Archive::localFile()), damage);

    // Moved out of the way, the next write makes a new archive and keeps
    // what the page has not handed over yet: the report delivered above.
    QVERIFY(QFile::rename(Archive::localFile(), Archive::localFile() + QStringLiteral(".damaged")));
    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: 档案 #1 ")), qPrintable(archiveStatus()));
    ArchiveStore store(ArchiveLocation::localFile(Archive::localFile()));
    QVERIFY(store.open());
    const std::optional<QVector<ArchiveFile>> files = store.files(1);
    QVERIFY(files && files->size() == 1);
    QCOMPARE(store.file(files->first().id)->data, fileBytes(path));
    QFile::remove(Archive::localFile() + QStringLiteral(".damaged"));
}

QTEST_MAIN(TestReportArchive)
#include "tst_reportarchive.moc"
