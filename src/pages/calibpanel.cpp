// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibpanel.h"

#include "text/uitext.h"
#include "data/codenames.h"
#include "data/valueformat.h"
#include "pages/exporttable.h"
#include "pages/pageactivity.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "pages/testpage.h"
#include "plot/curvewidget.h"
#include "plot/exportcurves.h"
#include "xlsx/tablexlsx.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The two start commands go through startTest, while the summary and the curve are read through
// pageAction, each with its own decoder for the frame that comes back.
constexpr quint8 StartVoltageCommand = 0x76;
constexpr quint8 StartFrequencyCommand = 0x77;
constexpr quint8 SummaryCommand = 0x74;
constexpr quint8 CurveCommand = 0x7A;
constexpr int ReportKindSetting = 2;
constexpr QRgb CurveColor = qRgb(30, 111, 255);

const QString PhaseKey = QStringLiteral("calib/phase");
const QString KindKey = QStringLiteral("calib/kind");

// Indexes both the cards list and m_values, so all three must keep the same order. VoltageRange
// doubles as the number of recorded values: the entries before it, 0 to 4, are the ones exported.
enum Card { Ref, Umax, Umin, Fmax, Fmin, VoltageRange, FrequencyRange };

// The recorded values (the first five) are also the exported rows.
const QList<MetricCardText> cards = {
    { "基准相 REF", nullptr },
    { "整定电压最大值 ZD_Umax", "V" },
    { "整定电压最小值 ZD_Umin", "V" },
    { "整定频率最大值 ZD_Fmax", "Hz" },
    { "整定频率最小值 ZD_Fmin", "Hz" },
    { "电压整定范围 上升/下降", "%" },
    { "频率整定范围 上升/下降", "%" },
};

// Each item's data is its position in the list (0, 1, 2), and onReadCurve builds the request from
// it. Reordering the texts therefore changes what is asked of the meter.
QComboBox *itemCombo(std::initializer_list<const char *> texts)
{
    auto *combo = new QComboBox;
    int data = 0;
    for (const char *text : texts)
        combo->addItem(uiText(text), data++);
    return combo;
}

} // namespace

// Members are initialised in the header's order, not this list's: m_status has to stay declared
// before m_notice and m_activity, which are both given the label.
CalibPanel::CalibPanel(QWidget *parent)
    : QWidget(parent),
      m_status(new QLabel(uiText("未连接"))),
      m_notice(m_status),
      m_activity(new PageActivity(m_status, this)),
      m_phaseCombo(itemCombo({ "A 相", "B 相", "C 相" })),
      m_kindCombo(itemCombo({ "电压整定", "频率整定" })),
      m_chart(new CurveWidget)
{
    QVBoxLayout *layout = testPageLayout(this, m_status, 10);

    auto *startVoltButton = new QPushButton(uiText("启动电压整定"));
    auto *startFreqButton = new QPushButton(uiText("启动频率整定"));
    auto *summaryButton = new QPushButton(uiText("读取整定汇总"));
    auto *syncButton = new QPushButton(uiText("同步到报告"));
    QHBoxLayout *buttons = addToolRow(layout);
    for (QPushButton *button : { startVoltButton, startFreqButton, summaryButton, syncButton })
        buttons->addWidget(button);
    buttons->addStretch(1);

    auto *group = new QGroupBox(uiText("整定试验结果"));
    auto *grid = new QGridLayout(group);
    m_values = addMetricCards(grid, cards, 20);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    layout->addWidget(group);

    auto *curveButton = new QPushButton(uiText("读取曲线"));
    auto *exportButton = new QPushButton(uiText("导出 Excel"));
    QHBoxLayout *curveRow = addToolRow(layout);
    curveRow->addWidget(new QLabel(uiText("整定曲线")));
    curveRow->addWidget(m_phaseCombo);
    curveRow->addWidget(m_kindCombo);
    curveRow->addWidget(curveButton);
    curveRow->addWidget(exportButton);
    curveRow->addStretch(1);

    m_chart->setXTitle(uiText("采样点 (最多 200 点)"));
    layout->addWidget(m_chart, 1);

    connect(startVoltButton, &QPushButton::clicked, this, &CalibPanel::onStartVolt);
    connect(startFreqButton, &QPushButton::clicked, this, &CalibPanel::onStartFreq);
    connect(summaryButton, &QPushButton::clicked, this, &CalibPanel::onReadSummary);
    connect(curveButton, &QPushButton::clicked, this, &CalibPanel::onReadCurve);
    connect(exportButton, &QPushButton::clicked, this, &CalibPanel::onExport);
    connect(syncButton, &QPushButton::clicked, this, [this] { emit syncRequested(ReportKindSetting, 0); });
    // Connected only after the combos were filled: adding the first item already moves the current
    // index from -1 to 0, and that would overwrite the stored choice before it is restored.
    for (QComboBox *combo : { m_phaseCombo, m_kindCombo })
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CalibPanel::saveCalibSettings);

    setConnected(false);
}

void CalibPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

void CalibPanel::setConnected(bool ok)
{
    // showLink leaves a held failure standing, so the connected text may not appear after a
    // reconnect. Only the loss touches the activity; coming back does not mark a test as running
    // again.
    m_notice.showLink(ok, uiText("已连接, 可以启动整定试验"));
    if (!ok)
        m_activity->update(false);
}

void CalibPanel::setRatedValues(double ratedVoltage, double ratedFrequency)
{
    m_ratedVoltage = ratedVoltage;
    m_ratedFrequency = ratedFrequency;
    // Without a summary there is nothing to draw but the zeros of the empty struct. The stored
    // rated values are then used by the next summary read.
    if (m_hasSummary)
        renderSummary(m_summary);
}

void CalibPanel::onStartVolt()
{
    // Only starts the test. The summary is not fetched by itself, so the success text tells the
    // user to read it, and that read, whether it succeeds or fails, ends the activity.
    startTest(this, m_transport, &m_notice, StartVoltageCommand, uiText("正在启动电压整定 ..."),
              uiText("电压整定已启动, 整定结束后点“读取整定汇总”"), m_activity);
}

void CalibPanel::onStartFreq()
{
    startTest(this, m_transport, &m_notice, StartFrequencyCommand, uiText("正在启动频率整定 ..."),
              uiText("频率整定已启动, 整定结束后点“读取整定汇总”"), m_activity);
}

void CalibPanel::onReadSummary()
{
    pageAction(
        this, m_transport, m_status, uiText("正在读取整定汇总 ..."), SummaryCommand, QByteArray(),
        [this](const QByteArray &frame) {
            // Must come before the status text below: renderSummary may write the hint about
            // missing rated values to the same label, and the success message then replaces it.
            // After a read the hint is left in the range cards' tooltips.
            renderSummary(decodeSettingSummary(frame));
            m_hasSummary = true;
            m_status->setText(uiText("整定汇总读取成功 (%1)").arg(statusClock()));
            m_activity->update(false);
        },
        [this](const QString &message) {
            // The summary read earlier and its cards stay as they are, so they can still be
            // exported after a failed read.
            m_notice.showReadFailure(m_transport, uiText("读取失败: %1"), message);
            m_activity->update(false);
        });
}

void CalibPanel::renderSummary(const SettingSummary &summary)
{
    // setRatedValues passes m_summary itself, so this assignment can be onto the same object.
    m_summary = summary;
    m_values[Ref]->setText(refPhaseName(summary.refPhase));
    m_values[Umax]->setText(fixedOrDash(summary.ZD_Umax, 3));
    m_values[Umin]->setText(fixedOrDash(summary.ZD_Umin, 3));
    m_values[Fmax]->setText(fixedOrDash(summary.ZD_Fmax, 3));
    m_values[Fmin]->setText(fixedOrDash(summary.ZD_Fmin, 3));
    showRange(m_values[VoltageRange], summary.ZD_Umax, summary.ZD_Umin, m_ratedVoltage);
    showRange(m_values[FrequencyRange], summary.ZD_Fmax, summary.ZD_Fmin, m_ratedFrequency);
    // Also run for the rated values that come with every connection.
    if (!ratedValueKnown(m_ratedVoltage) || !ratedValueKnown(m_ratedFrequency))
        m_notice.showUnlessHeld(uiText("整定范围要相对额定值折算 —— 请先在参数页读一次参数"));
}

// Both rated values are needed before either range is shown; a half whose
// extremes are zeros was not run and has no range.
void CalibPanel::showRange(QLabel *card, double maximum, double minimum, double rated)
{
    const bool ratedKnown = ratedValueKnown(m_ratedVoltage) && ratedValueKnown(m_ratedFrequency);
    const SettingRange range = settingRange(maximum, minimum, rated);
    // The range is worked out even when a rated value is missing, but ratedKnown is tested first,
    // so that result is never shown.
    if (ratedKnown && range.valid) {
        // The signs are written here and fall is taken as a magnitude: a rise of 5 and a fall of
        // 4.5 read "+5.00 / -4.50".
        card->setText(QStringLiteral("+%1 / -%2")
                          .arg(QString::number(range.rise, 'f', 2), QString::number(range.fall, 'f', 2)));
        // Removes the explanation left by an earlier render that had no range to show.
        card->setToolTip(QString());
        return;
    }
    card->setText(missingValue());
    card->setToolTip(ratedKnown ? uiText("整定极值无效(设备回 0) —— 请确认做过该项整定试验且读取成功")
                                : uiText("整定范围要相对额定值折算 —— 请先在参数页读一次参数"));
}

void CalibPanel::onReadCurve()
{
    // The curve is named after what was asked for, whatever is selected
    // when it arrives.
    const QString phase = m_phaseCombo->currentText();
    const QString kind = m_kindCombo->currentText();
    const QString name = uiText("%1%2曲线").arg(phase, kind);
    // Phase and kind share one number from 0 to 5, the kind in the lowest bit: A phase voltage is
    // 0, B phase voltage 1 * 2 + 0 = 2, C phase frequency 2 * 2 + 1 = 5.
    const int selector = m_phaseCombo->currentData().toInt() * 2 + m_kindCombo->currentData().toInt();
    QByteArray payload;
    // The casts make each append a single byte, so the payload is always four bytes with the
    // selector first.
    payload.append(char(selector)).append(char(0xFD)).append(char(0x01)).append(char(0xB4));
    pageAction(
        this, m_transport, m_status, uiText("正在读取%1%2曲线 ...").arg(phase, kind), CurveCommand, payload,
        [this, name](const QByteArray &frame) {
            // Replaced only when a read succeeds; after a failure the previous curve stays on the
            // chart and in the export.
            m_curve = decodeSettingCurve(frame);
            QVector<double> points(m_curve.size());
            for (int i = 0; i < m_curve.size(); ++i)
                points[i] = m_curve.at(i);
            m_chart->setSeries({ CurveSeries { name, uiText("原始码值"), QColor(CurveColor), points } });
            m_chart->setYTitle(uiText("仪表原始码值"));
            m_status->setText(uiText("曲线读取完成, %1 点").arg(m_curve.size()));
            // Built from the meter's integer codes rather than from the doubles converted for the
            // chart.
            ArchiveCurve evidence = ArchiveCurve::fromCodes(m_curve);
            evidence.kind = QStringLiteral("setting");
            evidence.name = name;
            evidence.unit = uiText("原始码值");
            emit evidenceRead(evidence);
        },
        [this](const QString &message) {
            // The activity is left alone here, since reading a curve does not end a running
            // setting test.
            m_notice.showReadFailure(m_transport, uiText("曲线读取失败: %1"), message);
        });
}

void CalibPanel::onExport()
{
    static const ExportTexts texts { "暂无整定数据", "导出整定数据", "整定试验_%1.xlsx", "写入失败: %1" };
    // One file holds the curve, or the summary when there is no curve or
    // it cannot be written.
    exportFile(this, m_status, !m_curve.isEmpty() || m_hasSummary, texts, uiText(texts.nameFormat).arg(exportStamp()),
               [this](const QString &path) {
                   // m_curve only decides whether there is a curve; what is written is the series
                   // the chart holds, with its name and unit.
                   if (!m_curve.isEmpty() && exportCurves(path, m_chart->series()))
                       return true;
                   if (!m_hasSummary)
                       return false;
                   const SettingSummary &s = m_summary;
                   // Five headings and five values in the Card order. The file gets four decimals
                   // where the cards show three.
                   const ExportTable table = itemTable(
                       cards.mid(0, VoltageRange),
                       { refPhaseName(s.refPhase), fixedOrDash(s.ZD_Umax, 4), fixedOrDash(s.ZD_Umin, 4),
                         fixedOrDash(s.ZD_Fmax, 4), fixedOrDash(s.ZD_Fmin, 4) });
                   return writeTableXlsx(path, table.headers, table.widths, table.rows);
               });
}

void CalibPanel::saveCalibSettings()
{
    // Restoring the phase fires this slot while the kind combo still has its default. With phase 2
    // and kind 1 stored, saving then would write kind 0 over the 1 before it was read.
    if (m_restoring)
        return;
    QSettings settings;
    settings.setValue(PhaseKey, m_phaseCombo->currentIndex());
    settings.setValue(KindKey, m_kindCombo->currentIndex());
}

void CalibPanel::restoreCalibSettings()
{
    // Puts the flag back when the function ends, so later changes by the user are saved again.
    const QScopedValueRollback<bool> restoring(m_restoring, true);
    selectStoredIndex(m_phaseCombo, PhaseKey);
    selectStoredIndex(m_kindCombo, KindKey);
}
