// SPDX-License-Identifier: GPL-3.0-or-later
#include "waitfor.h"
#include "windowrig.h"
#include "xlsxreadback.h"

#include "pages/calibpanel.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/steppanel.h"
#include "report/htmlsink.h"

#include <QTextBrowser>
#include <QtTest>

#include <cmath>

namespace {

// Stands for a figure that is missing, in the HTML report and the workbook alike.
const QString Dash = QStringLiteral("—");

// The value shown on a page's card with the given name.
QString cardValue(QWidget *page, const QString &name)
{
    // Finds the label with exactly this caption, then takes the "metricValue" label under the same
    // parent. Caption and value must therefore share a parent widget.
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == name && label->parentWidget())
            return label->parentWidget()->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
    }
    // The placeholder is no number, so number() turns it into NaN and a comparison fails with the
    // missing card's name in its message.
    return QStringLiteral("<no card %1>").arg(name);
}

double number(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

// The report page taking results over from the real test pages in the
// main window, after real tests against the simulated meter, through the
// buttons a test engineer presses.
class TestReportSync : public QObject, public WindowRig
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modulationIntoTheTargetRow();
    void loadStepHalvesAndDirection();
    void settingRanges();
    void wholeSession();

private:
    QTableWidget *table() const { return loadTable(); }
    QPushButton *flickerSync() const;
    // Writes the report as it stands now into a new sink. The result is a snapshot, so the tests
    // call this again after each sync they want to see.
    HtmlSink report() const
    {
        HtmlSink sink;
        m_report->writeReport(sink);
        return sink;
    }
};

void TestReportSync::init()
{
    setUp();
    // A failed check inside setUp() returns from setUp() alone. Without this test, init() would go
    // on with a window that may not be complete.
    if (QTest::currentTestFailed())
        return;
    QListWidget *nav = navigation();
    // The page is chosen by its number, so the captions are checked first; a page inserted into
    // the list then fails here and not somewhere inside a test.
    QCOMPARE(nav->item(8)->text(), QStringLiteral("测试报告"));
    QCOMPARE(nav->item(nav->count() - 1)->text(), QStringLiteral("通信日志"));
    nav->setCurrentRow(8);
}

void TestReportSync::cleanup()
{
    // QtTest calls this after a failed test as well, so the next init() starts from a rig that was
    // taken down.
    tearDown();
}

QPushButton *TestReportSync::flickerSync() const
{
    // The caption changes with the target row, for example "同步到报告 (75%)", so the button is found
    // by the start of its text.
    for (QPushButton *b : page<FlickerPanel>()->findChildren<QPushButton *>()) {
        if (b->text().startsWith(QStringLiteral("同步到报告")))
            return b;
    }
    return nullptr;
}

void TestReportSync::modulationIntoTheTargetRow()
{
    auto *flicker = page<FlickerPanel>();
    // The caption follows the report page's selection from the start.
    QVERIFY(waitFor([this] { return flickerSync()->text() == QStringLiteral("同步到报告 (空载)"); }));
    table()->selectRow(3);
    QCOMPARE(flickerSync()->text(), QStringLiteral("同步到报告 (75%)"));
    table()->clearSelection();
    // No row is selected and none has live values yet, so there is no target and the caption has
    // no bracket.
    QCOMPARE(flickerSync()->text(), QStringLiteral("同步到报告"));

    // No result yet, then no target row.
    QTest::mouseClick(flickerSync(), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("波动试验还没有数据, 请先在该页做一次试验"));
    press(flicker, QStringLiteral("启动波动试验"));
    press(flicker, QStringLiteral("召测波动数据"));
    QVERIFY2(status(flicker).startsWith(QStringLiteral("波动数据读取成功")), qPrintable(status(flicker)));
    QTest::mouseClick(flickerSync(), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("请先在档位表里点选一个档位行, 再同步波动结果"));

    // Nothing selected: the last row with live values is the target.
    importRow(2);
    // Two rows now have live values. Row 5 is the lower one in the table and also the later
    // import.
    importRow(5);
    table()->clearSelection();
    QCOMPARE(flickerSync()->text(), QStringLiteral("同步到报告 (110%)"));
    QTest::mouseClick(flickerSync(), Qt::LeftButton);
    const QString du = cardValue(flicker, QStringLiteral("电压调制 δu"));
    const QString betaF = cardValue(flicker, QStringLiteral("稳态频率带 βf"));
    // A dash or a missing card gives NaN, and NaN > 0 is false, so the comparisons below cannot
    // pass on two missing figures.
    QVERIFY2(number(du) > 0 && number(betaF) > 0, qPrintable(du + QLatin1Char(' ') + betaF));
    // The report's figures are the page's, to the digit.
    QCOMPARE(reportStatus(), QStringLiteral("已写入「110%」档: 电压调制 δu %1 % · 稳态频率带 βf %2 %").arg(du, betaF));
    QCOMPARE(m_report->reportData().syncTexts[ReportData::Modulation], reportStatus());
    // The load table rounds δu to two decimals, while the report cell below keeps the page's own
    // text.
    QCOMPARE(table()->item(5, 12)->text(), QString::number(number(du), 'f', 2));
    QCOMPARE(table()->item(5, 13)->text(), betaF);
    const HtmlSink sink = report();
    // Load row n is row 24 + n of the sink, counted from zero: row 5 is at 29, and row 2, which
    // has no modulation result yet, is at 26.
    QCOMPARE(sink.cell(29, 12).text, du);
    QCOMPARE(sink.cell(29, 13).text, betaF);
    QCOMPARE(sink.cell(35, 12).text, betaF); // βfk, the only band
    QCOMPARE(sink.cell(26, 12).text, Dash);

    // A selected row wins; importing it again keeps its modulation result.
    table()->selectRow(2);
    QCOMPARE(flickerSync()->text(), QStringLiteral("同步到报告 (50%)"));
    QTest::mouseClick(flickerSync(), Qt::LeftButton);
    QVERIFY(reportStatus().startsWith(QStringLiteral("已写入「50%」档: ")));
    // An import refreshes the live values of the row, and this must not wipe the modulation result
    // just written to it.
    importRow(2);
    QVERIFY(m_report->reportData().loadRows.at(2).hasDu);
    QCOMPARE(table()->item(2, 13)->text(), betaF);
}

void TestReportSync::loadStepHalvesAndDirection()
{
    auto *step = page<StepPanel>();
    QTest::mouseClick(button(step, QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("突加 / 突卸还没有数据, 请先在该页读取曲线"));

    // A load decrease, read on the step page.
    choose(step, QStringLiteral("突卸试验"));
    press(step, QStringLiteral("启动试验"));
    press(step, QStringLiteral("读取曲线"));
    QVERIFY2(status(step).startsWith(QStringLiteral("曲线读取完成")), qPrintable(status(step)));
    // A copy of the result, so the expected figures are worked out from the data itself and not
    // from the page's rounded cards.
    const StepResult held = step->result();
    QVERIFY(held.isLoadDecrease());
    QCOMPARE(cardValue(step, QStringLiteral("F 最小值 TJ_Fmin")), QString::number(held.TJ_Fmin, 'f', 3));

    // Without "额定电压 V" the voltage half cannot be computed: it is
    // missing, not a perfect 0.00 % recovered in 0.000 s.
    QTest::mouseClick(button(step, QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("已同步: 突加 / 突卸"));
    // No rated frequency has been entered, yet the deviation is expected against 50 Hz: a reading
    // of 51 Hz would give 2.00. The arithmetic runs in double before rounding, so that the last
    // digit matches.
    const QString df = QString::number((double(held.TJ_Fmin) - 50) / 50 * 100, 'f', 2);
    const QString tf = QString::number(held.TJ_Ftime, 'f', 3);
    QCOMPARE(m_report->reportData().syncTexts[ReportData::LoadStep],
             QStringLiteral("突卸 · U 偏差 — % / 恢复 — s · F 偏差 %1 % / 恢复 %2 s").arg(df, tf));
    HtmlSink sink = report();
    // The extra parentheses are needed: the preprocessor would otherwise split the braced lists at
    // their commas into more macro arguments. Row 41 is the decrease and row 40 the increase.
    QCOMPARE((QStringList{ sink.cell(41, 0).text, sink.cell(41, 3).text, sink.cell(41, 6).text, sink.cell(41, 9).text,
                           sink.cell(41, 11).text }),
             (QStringList{ "突卸", Dash, Dash, df, tf }));
    QCOMPARE(sink.cell(40, 3).text, Dash);

    // With the rated voltage both halves are there.
    enterInfo({ { "额定电压 V", QStringLiteral("230") } });
    // The curve is not read again. Syncing once more is enough to work out the voltage half from
    // the held result and the new rated voltage.
    QTest::mouseClick(button(step, QStringLiteral("同步到报告")), Qt::LeftButton);
    // For example, 220 V against 230 V gives -10 / 230 * 100, shown as -4.35.
    const QString du = QString::number((double(held.TJ_Umin) - 230) / 230 * 100, 'f', 2);
    const QString tu = QString::number(held.TJ_Utime, 'f', 3);
    sink = report();
    QCOMPARE((QStringList{ sink.cell(41, 3).text, sink.cell(41, 6).text, sink.cell(41, 9).text, sink.cell(41, 11).text }),
             (QStringList{ du, tu, df, tf }));

    // 全部同步 files the held decrease as a decrease, whatever the radio
    // button says now.
    QTest::mouseClick(button(m_report, QStringLiteral("清空记录")), Qt::LeftButton);
    choose(step, QStringLiteral("突加试验"));
    QTest::mouseClick(button(m_report, QStringLiteral("全部同步")), Qt::LeftButton);
    // The step page is the one page with a result in this test, hence 1 of 4.
    QCOMPARE(reportStatus(), QStringLiteral("全部同步完成: 1 / 4 项有数据"));
    QVERIFY(m_report->reportData().stepDown.valid());
    QVERIFY(!m_report->reportData().stepUp.valid());
    sink = report();
    QCOMPARE(sink.cell(41, 3).text, du);
    QCOMPARE(sink.cell(40, 3).text, Dash);

    // A load increase read afterwards goes to the increase row.
    press(step, QStringLiteral("启动试验"));
    press(step, QStringLiteral("读取曲线"));
    QTest::mouseClick(button(m_report, QStringLiteral("全部同步")), Qt::LeftButton);
    QVERIFY(m_report->reportData().stepUp.valid());
    QCOMPARE(report().cell(40, 3).text,
             QString::number((double(step->result().TJ_Umin) - 230) / 230 * 100, 'f', 2));
}

void TestReportSync::settingRanges()
{
    auto *calib = page<CalibPanel>();
    QTest::mouseClick(button(calib, QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("整定汇总还没有数据, 请先在该页读取"));

    // A summary of zeros: the meter ran no setting test.
    m_sim->meter().setReplyData(0x74, QByteArray(17, '\0'));
    press(calib, QStringLiteral("读取整定汇总"));
    QTest::mouseClick(button(calib, QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("整定数据无效(回 0) —— 请先在整定页启动整定试验, 再读取整定汇总"));
    // Must come before the real setting run, so that the summary read below is the meter's own
    // reply again.
    m_sim->meter().clearReplyData();

    // The same 230 V and 50 Hz that the setting page works with; other rated values would give the
    // report different percentages from the page.
    enterInfo({ { "额定电压 V", QStringLiteral("230") }, { "额定频率 Hz", QStringLiteral("50") } });
    press(calib, QStringLiteral("启动电压整定"));
    press(calib, QStringLiteral("启动频率整定"));
    press(calib, QStringLiteral("读取整定汇总"));
    QVERIFY2(status(calib).startsWith(QStringLiteral("整定汇总读取成功")), qPrintable(status(calib)));
    // The page shows "+rise / -fall" against the meter's 230 V and 50 Hz.
    const QStringList voltage = cardValue(calib, QStringLiteral("电压整定范围 上升/下降")).remove('+').split(QStringLiteral(" / -"));
    const QStringList frequency = cardValue(calib, QStringLiteral("频率整定范围 上升/下降")).remove('+').split(QStringLiteral(" / -"));
    QCOMPARE(voltage.size(), 2);
    QCOMPARE(frequency.size(), 2);
    QTest::mouseClick(button(calib, QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("电压整定 %1 / %2 % · 频率整定 %3 / %4 %")
                                 .arg(voltage.at(0), voltage.at(1), frequency.at(0), frequency.at(1)));
    const HtmlSink sink = report();
    // The report prints both ranges without signs, so "+5.0 / -4.0" on the page is "5.0 / 4.0"
    // here.
    QCOMPARE(sink.cell(36, 12).text, voltage.join(QStringLiteral(" / ")));
    QCOMPARE(sink.cell(37, 5).text, frequency.join(QStringLiteral(" / ")));
}

// The whole test session: eleven load steps, every test run and synced,
// the information filled in, previewed and exported; the workbook's
// numbers are the pages'.
void TestReportSync::wholeSession()
{
    // Entered first, because the later syncs work out their percentages from the rated voltage and
    // frequency.
    enterInfo({ { "机组型号", QStringLiteral("GF-200") }, { "额定电压 V", QStringLiteral("230") },
                { "额定频率 Hz", QStringLiteral("50") }, { "试验人员", QStringLiteral("张工") } });
    for (int row = 0; row < 11; ++row) {
        importRow(row);
        // Moves the simulated meter on between imports, so the rows are taken at different
        // moments.
        m_sim->meter().advance(2);
    }
    auto *flicker = page<FlickerPanel>();
    press(flicker, QStringLiteral("启动波动试验"));
    press(flicker, QStringLiteral("召测波动数据"));
    // The modulation result goes to the selected row, and row 4 is the one checked below as M29
    // and N29.
    table()->selectRow(4);
    QTest::mouseClick(flickerSync(), Qt::LeftButton);
    auto *step = page<StepPanel>();
    press(step, QStringLiteral("启动试验"));
    press(step, QStringLiteral("读取曲线"));
    const StepResult up = step->result();
    auto *calib = page<CalibPanel>();
    press(calib, QStringLiteral("启动电压整定"));
    press(calib, QStringLiteral("启动频率整定"));
    press(calib, QStringLiteral("读取整定汇总"));
    auto *harmonic = page<HarmonicPanel>();
    press(harmonic, QStringLiteral("启动谐波分析"));
    press(harmonic, QStringLiteral("读取谐波和波形"));
    QTest::mouseClick(button(m_report, QStringLiteral("全部同步")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("全部同步完成: 4 / 4 项有数据"));

    QString preview;
    // Has to be set before the click, because the modal dialog is dealt with inside it. The
    // handler copies the text while the dialog still exists, then closes it so that the click can
    // return.
    ModalDialog::setHandler([&preview](QDialog &dialog) {
        preview = dialog.findChild<QTextBrowser *>()->toPlainText();
        dialog.reject();
        return dialog.result();
    });
    QTest::mouseClick(button(m_report, QStringLiteral("预览报告")), Qt::LeftButton);
    QVERIFY(preview.contains(QStringLiteral("GF-200")));

    const QString path = m_dir->filePath(QStringLiteral("session.xlsx"));
    // Set before the click, as the path that the prompt hands back to the export.
    m_prompt->savePath = path;
    QTest::mouseClick(button(m_report, QStringLiteral("生成报告 (Excel)")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("报告已生成: %1").arg(path));
    QString error;
    const QJsonObject book = readWorkbook(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    auto cell = [&book](const QString &ref) { return workbookValue(workbookCell(book, ref)); };

    // Section 三: every row the page's numbers (power in kW).
    const ReportData &data = m_report->reportData();
    for (int row = 0; row < 11; ++row) {
        // Workbook rows count from one, so the eleven load rows fill rows 25 to 35. The column
        // letters match the table's columns: C is 2, F is 5, J is 9 and K is 10.
        const int r = 25 + row;
        QCOMPARE(cell(QStringLiteral("C%1").arg(r)).toDouble(), number(table()->item(row, 2)->text()));
        QCOMPARE(cell(QStringLiteral("F%1").arg(r)).toDouble(), number(table()->item(row, 5)->text()));
        QCOMPARE(cell(QStringLiteral("J%1").arg(r)).toDouble(), number(table()->item(row, 9)->text()));
        QCOMPARE(cell(QStringLiteral("K%1").arg(r)).toDouble(), number(table()->item(row, 10)->text()));
        // The workbook holds kW, the table W: the same power, up to the
        // table's rounding (23.8865 kW is 23886.499… W in binary).
        const double watts = cell(QStringLiteral("B%1").arg(r)).toDouble() * 1000;
        const double shown = number(table()->item(row, 1)->text());
        // Half a watt is the most that rounding to whole watts can add; the 1e-6 covers the binary
        // error when a value sits right on the half.
        QVERIFY2(std::abs(watts - shown) <= 0.5 + 1e-6,
                 qPrintable(QStringLiteral("row %1: %2 W in the workbook, %3 W on the page").arg(row).arg(watts).arg(shown)));
    }
    QCOMPARE(cell(QStringLiteral("M29")).toDouble(), number(cardValue(flicker, QStringLiteral("电压调制 δu"))));
    QCOMPARE(cell(QStringLiteral("N29")).toDouble(), number(cardValue(flicker, QStringLiteral("稳态频率带 βf"))));
    // Summary: δUst from the rows, the setting ranges as on the setting page.
    double high = -1e9, low = 1e9;
    for (const LoadRow &row : data.loadRows) {
        high = qMax(high, row.uAvg);
        low = qMin(low, row.uAvg);
    }
    // 460 is twice the rated 230 V. A highest average of 232 V and a lowest of 228 V would give 4
    // / 460 * 100, shown as 0.87.
    QCOMPARE(cell(QStringLiteral("F36")).toString(), QString::number((high - low) / 460 * 100, 'f', 2));
    QCOMPARE(cell(QStringLiteral("M36")).toString(), cardValue(flicker, QStringLiteral("稳态频率带 βf")));
    QCOMPARE(cell(QStringLiteral("M37")).toString(),
             cardValue(calib, QStringLiteral("电压整定范围 上升/下降")).remove('+').replace(QStringLiteral("/ -"), QStringLiteral("/ ")));
    QCOMPARE(cell(QStringLiteral("F39")).toString(), QString::number(harmonic->voltageHarmonics().at(0), 'f', 2));
    QCOMPARE(cell(QStringLiteral("M39")).toString(), QString::number(harmonic->currentHarmonics().at(0), 'f', 2));
    // Section 四 moved down by the distortion line: the increase just read.
    QCOMPARE(cell(QStringLiteral("A42")).toString(), QStringLiteral("突加"));
    QCOMPARE(cell(QStringLiteral("D42")).toString(), QString::number((double(up.TJ_Umin) - 230) / 230 * 100, 'f', 2));
    QCOMPARE(cell(QStringLiteral("G42")).toString(), QString::number(up.TJ_Utime, 'f', 3));
    QCOMPARE(cell(QStringLiteral("J42")).toString(), QString::number((double(up.TJ_Fmin) - 50) / 50 * 100, 'f', 2));
    QCOMPARE(cell(QStringLiteral("L42")).toString(), QString::number(up.TJ_Ftime, 'f', 3));
    // No decrease was read in this session, so its row shows a dash and not a zero.
    QCOMPARE(cell(QStringLiteral("D43")).toString(), Dash);
    QCOMPARE(cell(QStringLiteral("C5")).toString(), QStringLiteral("GF-200"));
}

// Needs the full widget application, since the tests click through the real main window.
QTEST_MAIN(TestReportSync)
#include "tst_reportsync.moc"
