// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windowrig.h"

#include "archive/archive.h"
#include "archive/archivestore.h"
#include "pages/calibpanel.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/recordpanel.h"
#include "pages/steppanel.h"
#include "archive/archivedialog.h"
#include "report/reportarchive.h"
#include "report/reportpanel.h"
#include "report/reportsnapshot.h"
#include "report/reportverdict.h"

#include <QFile>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>

#include <functional>

// The main window's report page and its archive, driven through the
// buttons of the pages and of the 试验档案 dialog.
class ArchiveRig : public WindowRig
{
protected:
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString archiveStatus() const { return m_report->findChild<QLabel *>(QStringLiteral("archiveStatus"))->text(); }

    // A whole test session: the information, three load steps, every test
    // run and read (both load step directions, a setting curve and a
    // waveform record) and everything synced.
    void runSession(const QString &model, const QString &serial)
    {
        enterInfo({ { "机组型号", model }, { "机组编号", serial }, { "额定电压 V", QStringLiteral("230") },
                    { "额定频率 Hz", QStringLiteral("50") }, { "试验人员", QStringLiteral("张工") } });
        for (int row : { 0, 4, 10 }) {
            importRow(row);
            m_sim->meter().advance(2);
        }
        auto *flicker = page<FlickerPanel>();
        press(flicker, QStringLiteral("启动波动试验"));
        press(flicker, QStringLiteral("召测波动数据"));
        auto *step = page<StepPanel>();
        for (const char *direction : { "突加试验", "突卸试验" }) {
            choose(step, QString::fromUtf8(direction));
            press(step, QStringLiteral("启动试验"));
            press(step, QStringLiteral("读取曲线"));
            QTest::mouseClick(button(step, QStringLiteral("同步到报告")), Qt::LeftButton);
        }
        auto *calib = page<CalibPanel>();
        press(calib, QStringLiteral("启动电压整定"));
        press(calib, QStringLiteral("启动频率整定"));
        press(calib, QStringLiteral("读取整定汇总"));
        press(calib, QStringLiteral("读取曲线"));
        auto *harmonic = page<HarmonicPanel>();
        press(harmonic, QStringLiteral("启动谐波分析"));
        press(harmonic, QStringLiteral("读取谐波和波形"));
        auto *record = page<RecordPanel>();
        press(record, QStringLiteral("启动录波试验"));
        press(record, QStringLiteral("读取录波数据"));
        showPage(m_report);
        loadTable()->selectRow(4);
        QTest::mouseClick(button(m_report, QStringLiteral("全部同步")), Qt::LeftButton);
        QCOMPARE(reportStatus(), QStringLiteral("全部同步完成: 4 / 4 项有数据"));
        QVERIFY(m_report->reportData().stepUp.valid() && m_report->reportData().stepDown.valid());
    }

    // 生成报告 (Excel) into the test's folder; the path written.
    QString deliver(const QString &name)
    {
        const QString path = m_dir->filePath(name);
        m_prompt->savePath = path;
        showPage(m_report);
        QTest::mouseClick(button(m_report, QStringLiteral("生成报告 (Excel)")), Qt::LeftButton);
        if (reportStatus() != QStringLiteral("报告已生成: %1").arg(path))
            qWarning("%s", qPrintable(reportStatus()));
        return path;
    }

    // 归档, and the archive's status line once it has answered.
    QString pressArchive(int timeoutMs = 10000)
    {
        showPage(m_report);
        QTest::mouseClick(button(m_report, QStringLiteral("归档")), Qt::LeftButton);
        waitFor([this] { return !archiveStatus().contains(QStringLiteral("正在连接")); }, timeoutMs);
        return archiveStatus();
    }

    // Runs the 试验档案 dialog; act() reads it and may press its buttons.
    void withArchiveDialog(const std::function<void(ArchiveDialog &)> &act)
    {
        bool shown = false;
        ModalDialog::setHandler([&act, &shown](QDialog &dialog) {
            if (auto *archive = qobject_cast<ArchiveDialog *>(&dialog)) {
                shown = true;
                act(*archive);
            }
            return dialog.result();
        });
        showPage(m_report);
        QTest::mouseClick(button(m_report, QStringLiteral("试验档案...")), Qt::LeftButton);
        ModalDialog::setHandler(nullptr);
        QVERIFY(shown);
    }

    // The dialog's rows, as "serial|model", top first.
    static QStringList listed(ArchiveDialog &dialog)
    {
        QAbstractItemModel *model = dialog.findChild<QTableView *>()->model();
        QStringList rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows << QStringLiteral("%1|%2").arg(model->index(r, 2).data().toString(), model->index(r, 1).data().toString());
        return rows;
    }

    // Selects the entry of that serial; false when it is not listed.
    static bool selectSerial(ArchiveDialog &dialog, const QString &serial)
    {
        auto *view = dialog.findChild<QTableView *>();
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (view->model()->index(r, 2).data().toString() == serial) {
                view->selectRow(r);
                return true;
            }
        }
        return false;
    }

    static void click(ArchiveDialog &dialog, const QString &text)
    {
        QPushButton *b = buttonNamed<QPushButton>(&dialog, text);
        QVERIFY2(b && b->isEnabled(), qPrintable(text));
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Opens the entry of that serial into the report page.
    void openEntry(const QString &serial)
    {
        withArchiveDialog([&serial](ArchiveDialog &dialog) {
            QVERIFY(selectSerial(dialog, serial));
            click(dialog, QStringLiteral("打开"));
        });
    }

    // The preview as a person reads it.
    QString previewText()
    {
        QString text;
        ModalDialog::setHandler([&text](QDialog &dialog) {
            if (auto *browser = dialog.findChild<QTextBrowser *>())
                text = browser->toPlainText();
            dialog.reject();
            return dialog.result();
        });
        showPage(m_report);
        QTest::mouseClick(button(m_report, QStringLiteral("预览报告")), Qt::LeftButton);
        ModalDialog::setHandler(nullptr);
        return text;
    }

    // Every cell text of the load step table.
    QStringList tableTexts() const
    {
        QStringList texts;
        QTableWidget *table = loadTable();
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c)
                texts << table->item(r, c)->text();
        }
        return texts;
    }

    QByteArray snapshot() const
    {
        return reportSnapshot(m_report->reportData(), reportVerdict(m_report->reportData()));
    }

    // The whole round: a session archived and delivered, the program
    // started again, the entry opened; the page shows the same numbers, the
    // preview the same text at the delivered report's time, a report issued
    // again and the original exported from the dialog are byte for byte the
    // delivered one, and the curves of the session are in the archive.
    void checkReissue(const QString &serial, const QStringList &options)
    {
        runSession(QStringLiteral("GF-200"), serial);
        if (QTest::currentTestFailed())
            return;
        const QString delivered = deliver(QStringLiteral("delivered.xlsx"));
        QVERIFY(fileBytes(delivered).startsWith("PK"));
        QVERIFY2(archiveStatus().startsWith(QStringLiteral("已归档: 档案 #")), qPrintable(archiveStatus()));
        QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: 档案 #")), qPrintable(archiveStatus()));
        const qint64 id = m_report->archive()->entryId();
        QVERIFY(id > 0);
        const QByteArray before = snapshot();
        const QStringList table = tableTexts();
        const QStringList preview = previewText().split(QLatin1Char('\n'));
        const int stepUpPoints = page<StepPanel>()->result().curve.size();

        openWindow(options);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tableTexts() != table);
        openEntry(serial);
        QVERIFY2(archiveStatus().startsWith(QStringLiteral("已打开档案 #%1").arg(id)), qPrintable(archiveStatus()));
        QCOMPARE(snapshot(), before);
        QCOMPARE(tableTexts(), table);

        // The entry as stored: its file, its curves.
        QString error;
        ArchiveStore *store = m_report->archive()->archive()->store(&error);
        QVERIFY2(store, qPrintable(error));
        const std::optional<QVector<ArchiveFile>> files = store->files(id);
        QVERIFY(files && files->size() == 1);
        const QString printedAt = files->first().written.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
        const std::optional<ArchiveRecord> record = store->load(id);
        QVERIFY(record);
        QStringList kinds;
        for (const ArchiveCurve &c : record->curves)
            kinds << c.kind;
        QCOMPARE(kinds, (QStringList{ "record", "setting", "step-down", "step-up" }));
        QCOMPARE(record->curves.at(0).count(), 30000);
        QCOMPARE(record->curves.at(1).count(), 200);
        QCOMPARE(record->curves.at(3).count(), stepUpPoints);
        QCOMPARE(record->curves.at(3).meta.value(QStringLiteral("direction")).toInt(), 0x62);
        QCOMPARE(record->entry.serial, serial);
        QCOMPARE(record->entry.meterVoltage, 230.0);

        // The preview: the same text, dated as the delivered report.
        const QStringList again = previewText().split(QLatin1Char('\n'));
        QCOMPARE(again.size(), preview.size());
        for (int i = 0; i < again.size(); ++i) {
            if (preview.at(i).startsWith(QStringLiteral("试验时间: ")) || preview.at(i).startsWith(QStringLiteral("试验日期: ")))
                continue;
            QCOMPARE(again.at(i), preview.at(i));
        }
        QVERIFY(again.contains(QStringLiteral("试验时间: %1").arg(printedAt)));

        // Issued again: the same bytes, and kept with the same entry.
        const QString reissued = deliver(QStringLiteral("reissued.xlsx"));
        QCOMPARE(fileBytes(reissued), fileBytes(delivered));
        QVERIFY2(archiveStatus().startsWith(QStringLiteral("已归档: 档案 #%1 ").arg(id)), qPrintable(archiveStatus()));

        const QString original = m_dir->filePath(QStringLiteral("original.xlsx"));
        m_prompt->savePath = original;
        withArchiveDialog([&](ArchiveDialog &dialog) {
            QVERIFY(selectSerial(dialog, serial));
            auto *files = dialog.findChild<QTableWidget *>();
            QCOMPARE(files->rowCount(), 2);
            files->selectRow(1); // the first delivered, below the newer one
            QCOMPARE(files->item(1, 1)->text(), QStringLiteral("delivered.xlsx"));
            click(dialog, QStringLiteral("导出原件"));
        });
        QCOMPARE(m_prompt->asked.last(), QStringLiteral("save|导出原件|delivered.xlsx|Excel 文件 (*.xlsx)"));
        QCOMPARE(fileBytes(original), fileBytes(delivered));
    }
};
