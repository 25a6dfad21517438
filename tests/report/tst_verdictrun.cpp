// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowrig.h"
#include "xlsxreadback.h"

#include "link/kvcodec.h"
#include "pages/calibpanel.h"
#include "pages/flickerpanel.h"
#include "pages/steppanel.h"
#include "report/htmlsink.h"
#include "report/verdictpanel.h"

#include <QComboBox>
#include <QTextBrowser>
#include <QtTest>

namespace {

constexpr quint8 DataBlock = 0x9A;
constexpr quint8 StepCurve = 0x7A;
constexpr quint8 LoadIncrease = 0x62;

// The operating limits of G2 and G3, typed from the standard again, in the
// order of the verdict's rows.
struct Bound
{
    bool atLeast;
    double g2, g3;
};
const Bound bounds[] = {
    { false, 5, 3 },     { false, 1.5, 0.5 }, { false, 2.5, 1 }, { true, -10, -7 }, { false, 12, 10 },
    { false, 5, 3 },     { false, 5, 3 },     { true, -20, -15 }, { false, 25, 20 }, { false, 6, 4 },
    { false, 6, 4 },     { true, 5, 5 },      { true, 2.5, 2.5 } /* + δfst */, { true, 2.5, 2.5 },
};
constexpr int Quantities = 14;
constexpr int DownwardSetting = 12; // its bound adds δfst
// Where the document prints each of them (row, column), without a
// distortion line; the frequency setting range is "up / down" in one cell.
const int documentCells[][2] = {
    { 36, 5 },  { 35, 12 }, { 35, 5 },  { 40, 9 }, { 41, 9 }, { 40, 11 }, { 41, 11 },
    { 40, 3 },  { 41, 3 },  { 40, 6 },  { 41, 6 }, { 36, 12 }, { 37, 5 }, { 37, 5 },
};

QString printedFigure(const HtmlSink &document, int q)
{
    const QString text = document.cell(documentCells[q][0], documentCells[q][1]).text;
    if (q < DownwardSetting)
        return text;
    return text.split(QStringLiteral(" / ")).value(q == DownwardSetting ? 1 : 0);
}

// The verdict a reader reaches from the printed figure.
QString expectedVerdict(const QString &printed, const Bound &b, int cls, double droop)
{
    if (printed == QStringLiteral("—"))
        return QStringLiteral("未测");
    const double bound = (cls == 2 ? b.g2 : b.g3) + droop;
    for (const QString &part : printed.split(QStringLiteral(" / "))) {
        const double v = part.toDouble();
        if (b.atLeast ? v < bound : v > bound)
            return QStringLiteral("不合格");
    }
    return QStringLiteral("合格");
}

// A full data block with the live values a load step takes.
QByteArray liveData(float u, float f)
{
    QByteArray data(276, '\0');
    const QList<QPair<int, float>> values = { { 0, u }, { 4, u }, { 8, u },     { 12, u },      { 16, 10.0f },
                                              { 20, 10.0f }, { 24, 10.0f }, { 44, 6000.0f }, { 92, 0.9f }, { 96, f } };
    for (const auto &v : values)
        data.replace(v.first, 4, floatPayload(v.second));
    return data;
}

// The curve reply's data of a load step with the given extremes and
// recovery times, over a flat curve of 1000 points in 5 s.
QByteArray stepData(float uMin, float uTime, float fMin, float fTime)
{
    QByteArray data(1, '\0');
    for (float v : { 2.3f, 0.25f, 1.0f, 1.0f, uTime, fTime, uMin, fMin, 12.0f, 5.0f, 1000.0f })
        data += floatPayload(v);
    for (int i = 0; i < 1500; ++i)
        data += floatPayload(230.0f);
    return data;
}

// A stored report workbook with its test date and time masked, and the
// sheet's CRC-32 (which covers them) masked where the archive records it
// (local header and central directory): what is left must not depend on
// when it was written. Empty when the file does not have those places.
QByteArray maskedReport(QByteArray bytes)
{
    const struct {
        const char *label;
        int length;
    } stamps[] = { { "试验日期: ", 10 }, { "试验时间: ", 8 } };
    for (const auto &stamp : stamps) {
        const QByteArray key(stamp.label);
        const int at = bytes.indexOf(key);
        if (at < 0 || bytes.indexOf(key, at + 1) >= 0)
            return QByteArray();
        bytes.replace(at + key.size(), stamp.length, QByteArray(stamp.length, 'X'));
    }
    const QByteArray name("xl/worksheets/sheet1.xml");
    int crcs = 0;
    for (int at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        if (at >= 30 && bytes.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            bytes.replace(at - 30 + 14, 4, QByteArray(4, 'X'));
            ++crcs;
        } else if (at >= 46 && bytes.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            bytes.replace(at - 46 + 16, 4, QByteArray(4, 'X'));
            ++crcs;
        }
    }
    return crcs == 2 ? bytes : QByteArray();
}

} // namespace

// A test session in the main window against the simulated meter, with
// the declared class changed from G2 to G3: the verdict on the report
// page, in the preview and in its workbook, on the load step page; the
// report workbook itself untouched by the class.
class TestVerdictRun : public QObject, public WindowRig
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void wholeRun();

private:
    void importRow(int row, float u, float f);
    QByteArray exportReport(const QString &name);
    // The verdict panel's rows, as texts.
    QStringList panelRow(int row) const;
    QStringList panelLabels() const;
    // Every row of the panel against the document and the limits.
    void checkPanel(int cls);
};

void TestVerdictRun::importRow(int row, float u, float f)
{
    m_sim->meter().setReplyData(DataBlock, liveData(u, f));
    WindowRig::importRow(row);
}

QByteArray TestVerdictRun::exportReport(const QString &name)
{
    m_prompt->savePath = m_dir->filePath(name);
    QTest::mouseClick(buttonNamed<QPushButton>(m_report, QStringLiteral("生成报告 (Excel)")), Qt::LeftButton);
    if (reportStatus() != QStringLiteral("报告已生成: %1").arg(m_prompt->savePath))
        return QByteArray();
    return readFileBytes(m_prompt->savePath);
}

QStringList TestVerdictRun::panelRow(int row) const
{
    auto *table = m_report->findChild<VerdictPanel *>()->findChild<QTableWidget *>();
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << table->item(row, c)->text();
    return texts;
}

QStringList TestVerdictRun::panelLabels() const
{
    QStringList texts;
    for (QLabel *l : m_report->findChild<VerdictPanel *>()->findChildren<QLabel *>())
        texts << l->text();
    return texts;
}

void TestVerdictRun::checkPanel(int cls)
{
    HtmlSink document;
    m_report->writeReport(document);
    const double droop = printedFigure(document, 0).toDouble();
    int passed = 0, failed = 0;
    for (int q = 0; q < Quantities; ++q) {
        const QStringList row = panelRow(q);
        const QString printed = printedFigure(document, q);
        QVERIFY2(!printed.isEmpty() && printed != QStringLiteral("—"), qPrintable(row.at(0)));
        QCOMPARE(row.at(1), printed);
        const QString relation = bounds[q].atLeast ? QStringLiteral("≥") : QStringLiteral("≤");
        const double table = cls == 2 ? bounds[q].g2 : bounds[q].g3;
        QCOMPARE(row.at(2), q == DownwardSetting ? QStringLiteral("%1 %2 (%3 + δfst)").arg(relation).arg(table + droop).arg(table)
                                                 : QStringLiteral("%1 %2").arg(relation).arg(table));
        QCOMPARE(row.at(3), expectedVerdict(printed, bounds[q], cls, q == DownwardSetting ? droop : 0));
        passed += row.at(3) == QStringLiteral("合格");
        failed += row.at(3) == QStringLiteral("不合格");
    }
    QVERIFY(panelLabels().contains(
        QStringLiteral("按 G%1 判定: %2 项合格, %3 项不合格, 0 项未测").arg(cls).arg(passed).arg(failed)));
}

void TestVerdictRun::wholeRun()
{
    enterInfo({ { "额定电压 V", QStringLiteral("230") }, { "额定频率 Hz", QStringLiteral("50") } });
    QVERIFY(panelLabels().contains(QStringLiteral("按 G2 判定: 0 项合格, 0 项不合格, 14 项未测")));

    // Eleven load steps; the set runs 4 % fast at no load (δfst 4.00, G2
    // but not G3) and its voltage spreads over 2.5 V (δUst 0.54).
    const float volts[11] = { 231.0f, 230.5f, 230.0f, 229.5f, 229.0f, 228.5f, 229.0f, 229.5f, 230.0f, 230.5f, 231.0f };
    const float hertz[11] = { 52.0f, 51.6f, 51.2f, 50.8f, 50.4f, 50.2f, 50.4f, 50.8f, 51.2f, 51.6f, 52.0f };
    for (int row = 0; row < 11; ++row)
        importRow(row, volts[row], hertz[row]);
    m_sim->meter().clearReplyData();

    auto *flicker = page<FlickerPanel>();
    press(flicker, "启动波动试验");
    press(flicker, "召测波动数据");
    // βfk spans no load to full load: the band of both ends.
    for (int row : { 0, 4 }) {
        loadTable()->selectRow(row);
        for (QPushButton *b : flicker->findChildren<QPushButton *>()) {
            if (b->text().startsWith(QStringLiteral("同步到报告")))
                QTest::mouseClick(b, Qt::LeftButton);
        }
    }

    // The load decrease as the simulated set does it; the increase with a
    // voltage recovery of 6.8 s, too slow for G2.
    auto *step = page<StepPanel>();
    choose(step, "突卸试验");
    press(step, "启动试验");
    press(step, "读取曲线");
    press(step, "同步到报告");
    choose(step, "突加试验");
    press(step, "启动试验");
    m_sim->meter().setReplyData(StepCurve, stepData(200.1f, 6.8f, 47.9f, 2.5f), LoadIncrease);
    press(step, "读取曲线");
    press(step, "同步到报告");
    QCOMPARE(reportStatus(), QStringLiteral("已同步: 突加 / 突卸"));
    // The page's own line, judged against the class the report holds.
    QVERIFY2(status(step).endsWith(
                 QStringLiteral("突加 瞬态偏差:  电压 -13.00%    频率 -4.20%    (U 恢复 6.800 s, F 恢复 2.500 s)"
                                "    G2: 不合格 (电压恢复 6.800 s > 6 s)")),
             qPrintable(status(step)));

    auto *calib = page<CalibPanel>();
    press(calib, "启动电压整定");
    press(calib, "启动频率整定");
    press(calib, "读取整定汇总");
    press(calib, "同步到报告");

    showPage(m_report);
    checkPanel(2);
    QVERIFY(panelLabels().contains(QStringLiteral("性能等级判定    性能等级: G2    标准: GB/T 2820.5-2009")));
    const int tuUp = 9;
    QCOMPARE(panelRow(tuUp), (QStringList{ "突加 电压恢复时间 (s)", "6.800", "≤ 6", "不合格", "G1" }));
    QCOMPARE(panelRow(0), (QStringList{ "频率降 δfst (%)", "4.00", "≤ 5", "合格", "G2" }));
    QCOMPARE(panelRow(2), (QStringList{ "稳态电压偏差 δUst (%)", "0.54", "≤ 2.5", "合格", "G3" }));
    const QByteArray g2Report = exportReport(QStringLiteral("g2.xlsx"));
    QVERIFY(!g2Report.isEmpty());

    // Declared G3: the panel and the load step page follow at once.
    editInfo([](QDialog &dialog) {
        infoField<QComboBox>(dialog, QStringLiteral("性能等级 (GB/T 2820.5)"))->setCurrentText(QStringLiteral("G3"));
    });
    checkPanel(3);
    QCOMPARE(panelRow(0), (QStringList{ "频率降 δfst (%)", "4.00", "≤ 3", "不合格", "G2" }));
    QCOMPARE(panelRow(tuUp).at(3), QStringLiteral("不合格"));
    QVERIFY2(status(step).endsWith(QStringLiteral("    G3: 不合格 (电压恢复 6.800 s > 4 s)")), qPrintable(status(step)));

    // The report workbook does not know the class: byte for byte the same
    // but for its date and time.
    const QByteArray g3Report = exportReport(QStringLiteral("g3.xlsx"));
    QVERIFY(!g3Report.isEmpty());
    QCOMPARE(g3Report.size(), g2Report.size());
    QVERIFY(!maskedReport(g2Report).isEmpty());
    QVERIFY(maskedReport(g3Report) == maskedReport(g2Report));
    QVERIFY(readWorkbook(m_prompt->savePath).value(QStringLiteral("crcOk")).toBool());

    // The preview: the report, then the verdict as a second table.
    QString preview;
    QString html;
    ModalDialog::setHandler([&](QDialog &dialog) {
        preview = dialog.findChild<QTextBrowser *>()->toPlainText();
        html = dialog.findChild<QTextBrowser *>()->toHtml();
        dialog.reject();
        return dialog.result();
    });
    QTest::mouseClick(buttonNamed<QPushButton>(m_report, QStringLiteral("预览报告")), Qt::LeftButton);
    ModalDialog::setHandler(nullptr);
    QCOMPARE(html.count(QStringLiteral("<table")), 2);
    const int reportEnd = preview.indexOf(QStringLiteral("四、突加电压 / 突卸电压"));
    const int verdictAt = preview.indexOf(QStringLiteral("机组性能等级判定"));
    QVERIFY(reportEnd > 0 && verdictAt > reportEnd);
    for (const QString &text : panelLabels().mid(1)) // the heading is the panel's own
        QVERIFY2(preview.contains(text), qPrintable(text));
    for (int q = 0; q < Quantities; ++q) {
        for (const QString &text : panelRow(q))
            QVERIFY2(preview.indexOf(text, verdictAt) > verdictAt, qPrintable(text));
    }
    QVERIFY(preview.contains(QStringLiteral("性能等级: G3")));

    // The verdict workbook, read back: the panel's rows.
    m_prompt->savePath = m_dir->filePath(QStringLiteral("verdict.xlsx"));
    QTest::mouseClick(buttonNamed<QPushButton>(m_report, QStringLiteral("导出判定 (Excel)")), Qt::LeftButton);
    QCOMPARE(reportStatus(), QStringLiteral("已导出: %1").arg(m_prompt->savePath));
    QString error;
    const QJsonObject book = readWorkbook(m_prompt->savePath, &error);
    QVERIFY2(!book.isEmpty(), qPrintable(error));
    auto cell = [&book](const QString &ref) { return workbookValue(workbookCell(book, ref)); };
    QCOMPARE(cell(QStringLiteral("A2")).toString(), QStringLiteral("性能等级: G3"));
    QCOMPARE(cell(QStringLiteral("B2")).toString(), QStringLiteral("标准: GB/T 2820.5-2009"));
    for (int q = 0; q < Quantities; ++q) {
        const QStringList row = panelRow(q);
        const int r = 5 + q;
        QCOMPARE(cell(QStringLiteral("A%1").arg(r)).toString(), row.at(0));
        const QVariant measured = cell(QStringLiteral("B%1").arg(r));
        if (row.at(1).contains(QLatin1Char('/')))
            QCOMPARE(measured.toString(), row.at(1));
        else
            QVERIFY2(sameValue(measured, QVariant(row.at(1).toDouble())), qPrintable(row.at(1)));
        QCOMPARE(cell(QStringLiteral("C%1").arg(r)).toString(), row.at(2));
        QCOMPARE(cell(QStringLiteral("D%1").arg(r)).toString(), row.at(3));
        QCOMPARE(cell(QStringLiteral("E%1").arg(r)).toString(), row.at(4));
    }
    QVERIFY(panelLabels().contains(cell(QStringLiteral("A20")).toString()));
    QVERIFY(panelLabels().contains(cell(QStringLiteral("A21")).toString()));

    // The 2025 edition: the report's title line names it, and so does the verdict.
    editInfo([](QDialog &dialog) {
        QComboBox *edition = infoField<QComboBox>(dialog, QStringLiteral("标准版本"));
        QCOMPARE(edition->count(), 2);
        QCOMPARE(edition->currentText(), QStringLiteral("GB/T 2820.5-2009"));
        edition->setCurrentText(QStringLiteral("GB/T 2820.5-2025"));
    });
    HtmlSink document;
    m_report->writeReport(document);
    QCOMPARE(document.cell(1, 0).text, QStringLiteral("标准: GB/T 2820.5-2025"));
    QVERIFY(panelLabels().contains(QStringLiteral("性能等级判定    性能等级: G3    标准: GB/T 2820.5-2025")));
    checkPanel(3);

    // Cleared records: nothing left to judge.
    QTest::mouseClick(buttonNamed<QPushButton>(m_report, QStringLiteral("清空记录")), Qt::LeftButton);
    QVERIFY(panelLabels().contains(QStringLiteral("按 G3 判定: 0 项合格, 0 项不合格, 14 项未测")));
}

QTEST_MAIN(TestVerdictRun)
#include "tst_verdictrun.moc"
