// SPDX-License-Identifier: GPL-3.0-or-later
#include "flickerpanel.h"

#include "text/uitext.h"
#include "data/codenames.h"
#include "data/valueformat.h"
#include "pages/exporttable.h"
#include "pages/metriccard.h"
#include "pages/pagerequest.h"
#include "pages/pageactivity.h"
#include "pages/pagelayout.h"
#include "pages/testpage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Drives the fluctuation test over the transport and shows what the meter recorded. A start
// request sets the test going; a later read request brings one reply, which is decoded into
// m_result and drawn by renderResult(). The cards, the tooltips and the export all draw on that
// held result, so it stays usable after the link is gone. The rated frequency arrives separately
// through setRatedValues(), which redraws the held result. Requests are answered through
// callbacks, so a click handler returns before the cards change.
constexpr quint8 StartCommand = 0x60;
constexpr quint8 ReadCommand = 0x61;
constexpr int ReportKindModulation = 0;

// Index into both cards and m_values, so the order here must stay that of the cards list. DeltaU
// also serves as the number of recorded values: onExport() takes the entries before it. A new
// recorded value therefore belongs ahead of DeltaU, and a new computed one after it.
enum Card { Ref, Umax, Umin, Fmax, Fmin, DeltaU, BetaF };

// The recorded values (the first five) are also the exported rows.
const QList<MetricCardText> cards = {
    { "基准相 REF", nullptr },
    { "电压波动最大值 BD_Umax", "V" },
    { "电压波动最小值 BD_Umin", "V" },
    { "频率波动最大值 BD_Fmax", "Hz" },
    { "频率波动最小值 BD_Fmin", "Hz" },
    { "电压调制 δu", "%" },
    { "稳态频率带 βf", "%" },
};

} // namespace

// m_notice and m_activity are built from m_status, so the label has to stay declared ahead of them
// in the class: members are initialised in declaration order, whatever the order written here.
FlickerPanel::FlickerPanel(QWidget *parent)
    : QWidget(parent),
      m_status(new QLabel(uiText("未连接"))),
      m_notice(m_status),
      m_activity(new PageActivity(m_status, this)),
      m_syncButton(new QPushButton(uiText("同步到报告")))
{
    QVBoxLayout *layout = testPageLayout(this, m_status, 12);

    auto *startButton = new QPushButton(uiText("启动波动试验"));
    auto *readButton = new QPushButton(uiText("召测波动数据"));
    auto *exportButton = new QPushButton(uiText("导出 Excel"));
    QHBoxLayout *buttons = addToolRow(layout);
    for (QPushButton *button : { startButton, readButton, exportButton, m_syncButton })
        buttons->addWidget(button);
    buttons->addStretch(1);

    auto *group = new QGroupBox(uiText("波动试验结果"));
    auto *grid = new QGridLayout(group);
    // Gives one value label per entry of cards, in the same order; renderResult() relies on this
    // when it indexes with Card.
    m_values = addMetricCards(grid, cards, 26);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);

    layout->addWidget(testInfoBar(
        uiText("操作流程: 先在仪表上把发电机组调到波动工况, 点“启动波动试验”, 试验结束后点“召测波动数据”。")
        + QLatin1Char('\n')
        + uiText("波动试验记录的是基准相电压有效值的最大值 / 最小值和频率的最大值 / 最小值。")));
    layout->addStretch(1);

    connect(startButton, &QPushButton::clicked, this, &FlickerPanel::onStart);
    connect(readButton, &QPushButton::clicked, this, &FlickerPanel::onRead);
    connect(exportButton, &QPushButton::clicked, this, &FlickerPanel::onExport);
    connect(m_syncButton, &QPushButton::clicked, this, [this] { emit syncRequested(ReportKindModulation, 0); });

    // Comes last because it writes through m_notice and m_activity; it puts the page in its
    // offline state until the owner reports a link.
    setConnected(false);
}

void FlickerPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

// Losing the link ends the running state of the test, as no reply can end it any more. Gaining one
// leaves it alone, and the held result is kept in both cases.
void FlickerPanel::setConnected(bool connected)
{
    m_notice.showLink(connected, uiText("已连接, 可以启动波动试验"));
    if (!connected)
        m_activity->update(false);
}

void FlickerPanel::setRatedValues(double ratedVoltage, double ratedFrequency)
{
    m_ratedVoltage = ratedVoltage;
    m_ratedFrequency = ratedFrequency;
    // The parameters may be read after the test data. βf, shown as missing until then, gets its
    // value here without another request to the meter.
    if (m_hasResult)
        renderResult(m_result);
}

void FlickerPanel::setSyncTarget(const QString &label)
{
    m_syncButton->setText(label.isEmpty() ? uiText("同步到报告") : uiText("同步到报告 (%1)").arg(label));
}

void FlickerPanel::onStart()
{
    startTest(this, m_transport, &m_notice, StartCommand, uiText("正在启动波动试验 ..."),
              uiText("波动试验已启动, 按工况试验结束后点“召测波动数据”"), m_activity);
}

void FlickerPanel::onRead()
{
    // The cards change only in the reply handler, so a failed read keeps the previous result on
    // screen and available for export. Both handlers end the activity; if the failure one did not,
    // the page would count as running after a read that went wrong.
    pageAction(
        this, m_transport, m_status, uiText("正在召测波动数据 ..."), ReadCommand, QByteArray(),
        [this](const QByteArray &frame) {
            renderResult(decodeFlickerReply(frame));
            m_status->setText(uiText("波动数据读取成功 (%1)").arg(statusClock()));
            m_activity->update(false);
        },
        [this](const QString &message) {
            m_notice.showReadFailure(m_transport, uiText("召测失败: %1"), message);
            m_activity->update(false);
        });
}

// Also called with m_result itself, from setRatedValues(); the assignment to itself is harmless
// for this plain struct.
void FlickerPanel::renderResult(const FlickerResult &result)
{
    m_result = result;
    m_hasResult = true;
    m_values[Ref]->setText(refPhaseName(result.refPhase));
    m_values[Umax]->setText(fixedOrDash(result.BD_Umax, 3));
    m_values[Umin]->setText(fixedOrDash(result.BD_Umin, 3));
    m_values[Fmax]->setText(fixedOrDash(result.BD_Fmax, 3));
    m_values[Fmin]->setText(fixedOrDash(result.BD_Fmin, 3));
    m_values[DeltaU]->setText(fixedOrDash(voltageModulation(result), 3));
    m_values[BetaF]->setText(fixedOrDash(frequencyBand(result, m_ratedFrequency), 3));

    // The tooltips go by the text on the card, so they depend on fixedOrDash() writing
    // missingValue() for the NaN that the two calculations return.
    const QString missing = missingValue();
    m_values[DeltaU]->setToolTip(m_values[DeltaU]->text() == missing
                                     ? uiText("波动电压极值无效(设备回 0) —— 请确认做过波动试验且召测成功")
                                     : QString());
    QString betaTip;
    if (m_values[BetaF]->text() == missing) {
        // frequencyBand() gives NaN for a bad extreme or an unknown rated frequency. With both
        // extremes valid, just the rated frequency is left as the cause, and the user can fix that
        // by reading the parameters.
        const bool extremesValid = positiveFinite(result.BD_Fmax) && positiveFinite(result.BD_Fmin);
        betaTip = extremesValid ? uiText("需要额定频率才能算, 请先在参数页读一次参数")
                                : uiText("设备没记录到频率极值(回 0), 算不出稳态频率带");
    }
    // An empty tip clears the one left by an earlier result.
    m_values[BetaF]->setToolTip(betaTip);
}

void FlickerPanel::onExport()
{
    static const ExportTexts texts { "暂无波动数据", "导出波动数据", "波动试验_%1.xlsx", "写入失败: %1" };
    // The builder reads m_result after the path is chosen, so the file gets the result held at
    // that moment. It writes four decimals where the cards show three. The values must follow the
    // order of the first five cards, whose names become the row labels.
    exportTable(this, m_status, m_hasResult, texts, [this] {
        return itemTable(cards.mid(0, DeltaU),
                         { refPhaseName(m_result.refPhase), fixedOrDash(m_result.BD_Umax, 4),
                           fixedOrDash(m_result.BD_Umin, 4), fixedOrDash(m_result.BD_Fmax, 4),
                           fixedOrDash(m_result.BD_Fmin, 4) });
    });
}
