// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordpanel.h"

#include "text/uitext.h"
#include "data/codenames.h"
#include "link/kvtransport.h"
#include "pages/exporttable.h"
#include "pages/pageactivity.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "pages/testpage.h"
#include "plot/curvewidget.h"
#include "plot/exportcurves.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr quint8 StartCommand = 0x78;
constexpr quint8 ReadCommand = 0x7A;
// Selector 7 and the fixed address and length words of the whole record.
const char ReadPayload[] = "\x07\x10\xEA\x84";

constexpr int DefaultWindow = 2000; // points shown after a read, and kept when the start moves past the end
constexpr QRgb CurveColor = qRgb(30, 111, 255);

// The order must match the Card enum, because the constructor uses one index for both the name
// here and the label in m_cards.
const char *const CardNames[] = {
    "基准相 REF", "录波模式 LB_Mode", "电压系数 Uk", "电压倍率 PT",
    "电压正峰值 Umax", "电压负峰值 Umin", "已录波点数 LB_Num",
};

// A one-line card: the name on the left, the value on the right.
QLabel *addCompactCard(QGridLayout *grid, const char *name, int row, int column)
{
    auto *cell = new QWidget;
    cell->setObjectName(QStringLiteral("metricCell"));
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    auto *nameLabel = new QLabel(uiText(name));
    nameLabel->setObjectName(QStringLiteral("metricName"));
    auto *value = new QLabel(QStringLiteral("--"));
    value->setObjectName(QStringLiteral("metricValue"));
    layout->addWidget(nameLabel, 1);
    layout->addWidget(value);
    grid->addWidget(cell, row, column);
    return value;
}

// Points are numbered from 1 for the user, while sample indexes start at 0; drawRecord converts
// between them. The range set here holds until the first record narrows it to its own length.
QSpinBox *pointSpin(int value, const char *toolTip)
{
    auto *spin = new QSpinBox;
    spin->setRange(1, RecordReply::MaxSamples);
    spin->setValue(value);
    spin->setPrefix(uiText("第 "));
    spin->setSuffix(uiText(" 点"));
    spin->setToolTip(uiText(toolTip));
    // A typed number takes effect when it is complete (Enter, or focus
    // leaving), not digit by digit: "7000" typed into the end box would
    // otherwise pass 7, 70 and 700 and drag the start down on the way.
    spin->setKeyboardTracking(false);
    return spin;
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// m_notice and m_activity both take the status label, so m_status has to stay declared before them
// in the class: members are initialised in declaration order, not in the order of this list.
RecordPanel::RecordPanel(QWidget *parent)
    : QWidget(parent),
      m_status(new QLabel(uiText("未连接"))),
      m_notice(m_status),
      m_activity(new PageActivity(m_status, this)),
      m_startButton(new QPushButton(uiText("启动录波试验"))),
      m_readButton(new QPushButton(uiText("读取录波数据"))),
      m_exportButton(new QPushButton(uiText("导出 Excel"))),
      m_voltsBox(new QCheckBox(uiText("换算成电压 (V)"))),
      m_startSpin(pointSpin(1, "从第几个采样点开始显示")),
      m_endSpin(pointSpin(DefaultWindow, "显示到第几个采样点")),
      m_busyBar(new QProgressBar),
      m_chart(new CurveWidget)
{
    QVBoxLayout *layout = testPageLayout(this, m_status, 10);

    // The box is ticked before its signal is connected below, so construction does not trigger a
    // draw.
    m_voltsBox->setChecked(true);
    m_voltsBox->setToolTip(uiText("录波波形以仪表原始码值回送。勾选后按“电压 = 码值 × Uk ÷ 10000”换算为电压显示,")
                           + QLatin1Char('\n') + uiText("Uk 为本次回送的电压系数。取消勾选则显示原始码值。")
                           + QLatin1Char('\n') + uiText("注意: 录波值为二次侧电压, 不含电压倍率 PT。"));
    auto *allButton = new QPushButton(uiText("全览"));
    allButton->setToolTip(uiText("显示全部已录波数据"));
    // A range of 0 to 0 makes the bar run without a percentage. The record comes back as one
    // reply, so there is no partial progress to show.
    m_busyBar->setRange(0, 0);
    m_busyBar->setFixedWidth(150);
    m_busyBar->hide();

    QHBoxLayout *controls = addToolRow(layout);
    for (QPushButton *button : { m_startButton, m_readButton, m_exportButton })
        controls->addWidget(button);
    controls->addWidget(m_voltsBox);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(uiText("显示区间")));
    controls->addWidget(m_startSpin);
    controls->addWidget(new QLabel(QStringLiteral("~")));
    controls->addWidget(m_endSpin);
    controls->addWidget(allButton);
    controls->addWidget(m_busyBar);
    controls->addStretch(1);

    auto *group = new QGroupBox(uiText("录波信息"));
    auto *grid = new QGridLayout(group);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Cards fill rows of three: PtCard, index 3, lands in row 1, column 0. The labels keep their
    // "--" until renderRecord or drawRecord fills them.
    for (int card = 0; card < CardCount; ++card)
        m_cards[card] = addCompactCard(grid, CardNames[card], card / 3, card % 3);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    layout->addWidget(group);

    m_chart->setXTitle(uiText("录波点数"));
    layout->addWidget(m_chart, 1);

    layout->addWidget(testInfoBar(uiText("操作顺序: 1) 先在“参数设置”页选择录波模式 (决定录波长度与采样率) 2) 点“启动录波试验” ")
                            + uiText("3) 在发电机上施加要记录的工况 4) 录完后点“读取录波数据”。") + QLatin1Char('\n')
                            + uiText("注意: 一次回送约 60000 字节, 读取过程约需 30~40 秒, 期间请勿断开串口。")
                            + QLatin1Char('\n')
                            + uiText("横轴按录波模式折算为时间; 纵轴为仪表接入端电压, 未乘电压倍率 PT。")));

    connect(m_startButton, &QPushButton::clicked, this, &RecordPanel::onStart);
    connect(m_readButton, &QPushButton::clicked, this, &RecordPanel::onRead);
    connect(m_exportButton, &QPushButton::clicked, this, &RecordPanel::onExport);
    connect(m_voltsBox, &QCheckBox::toggled, this, &RecordPanel::drawRecord);
    connect(m_startSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &RecordPanel::onStartValueChanged);
    connect(m_endSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &RecordPanel::onEndValueChanged);
    connect(allButton, &QPushButton::clicked, this, &RecordPanel::showWholeRecord);

    setConnected(false);
}

// The buttons depend on whether the new transport is open, so they are recomputed with the busy
// state left as it was.
void RecordPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
    setBusy(m_busy);
}

void RecordPanel::setConnected(bool connected)
{
    // A read cut short by the user's disconnect never calls back: the
    // transport drops it, so the busy display ends here. One cut off by a
    // lost link fails, and says so until the next action.
    m_notice.showLink(connected, uiText("已连接, 可以启动/读取录波"));
    setBusy(false);
    if (!connected)
        m_activity->update(false);
}

// The one place that decides which buttons are enabled. It reads m_hasRecord and the transport, so
// a caller changing either must do that first. Export needs no link, so a record already read can
// still be exported after a disconnect.
void RecordPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_busyBar->setVisible(busy);
    const bool canAsk = !busy && linkOpen(m_transport);
    m_startButton->setEnabled(canAsk);
    m_readButton->setEnabled(canAsk);
    m_exportButton->setEnabled(!busy && m_hasRecord);
}

// Starting leaves the record on screen and its export untouched; they are replaced when a read
// succeeds. The activity handed over here is ended by onRead's callbacks or by a disconnect.
void RecordPanel::onStart()
{
    startTest(this, m_transport, &m_notice, StartCommand, uiText("正在启动录波试验 ..."),
              uiText("录波已启动, 录波完成后点“读取录波数据”"), m_activity);
}

void RecordPanel::onRead()
{
    if (!linkOpen(m_transport)) {
        m_status->setText(uiText("未连接"));
        return;
    }
    m_status->setText(uiText("正在读取录波数据, 19200bps 下约需 31 秒, 请等待进度条结束 ..."));
    setBusy(true);
    m_activity->update(true);
    QElapsedTimer clock;
    clock.start();
    // The payload length is given explicitly so that the literal's closing zero byte is not sent.
    // Both callbacks hold a copy of the clock, which keeps the same starting moment and so
    // measures the whole wait.
    pageRequest(
        this, m_transport, ReadCommand, QByteArray(ReadPayload, 4),
        [this, clock](const QByteArray &frame) {
            m_readSeconds = clock.elapsed() / 1000.0;
            const RecordReply record = decodeRecordReply(frame);
            renderRecord(record);
            const int count = record.samples.size();
            // This must be set before setBusy(false), which enables export from it. A reply
            // without samples has already replaced the earlier record, so export is switched off
            // and nothing is emitted for the archive.
            m_hasRecord = count != 0;
            setBusy(false);
            const QString warning =
                count == 0 ? uiText("  ⚠ 已录波点数为 0, 说明这次没录到数据 (先选录波模式→启动录波→做工况→再读)")
                           : QString();
            m_status->setText(uiText("录波读取完成: %1 点, 耗时 %2 秒%3").arg(count).arg(seconds(m_readSeconds), warning));
            m_activity->update(false);
            if (m_hasRecord)
                emit evidenceRead(evidence());
        },
        [this, clock](const QString &message) {
            // A failed read leaves m_record and m_hasRecord alone, so the previous record stays on
            // the chart and setBusy offers its export again.
            setBusy(false);
            m_notice.showFailure(m_transport, uiText("读取失败(%1 秒后): %2  —  需先启动录波试验, 且中途不能断串口")
                                                  .arg(seconds(clock.elapsed() / 1000.0), message));
            m_activity->update(false);
        });
}

// Takes over the record and fills the cards that do not depend on the volts box. The Umax and Umin
// cards are left to drawRecord, because their text changes with the unit shown.
void RecordPanel::renderRecord(const RecordReply &record)
{
    m_record = record;
    const RecordHeader &h = record.header;
    m_cards[RefCard]->setText(refPhaseName(h.refPhase));
    m_cards[ModeCard]->setText(recordModeName(h.LB_Mode));
    m_cards[UkCard]->setText(QString::number(h.Uk));
    m_cards[PtCard]->setText(QString::number(h.PT));
    m_cards[CountCard]->setText(QString::number(h.LB_Num));

    // One draw for the new record, not one per box that moves.
    const int n = record.samples.size();
    {
        // The blocks come before setRange because narrowing a range can itself change the value
        // and emit valueChanged.
        const QSignalBlocker blockStart(m_startSpin);
        const QSignalBlocker blockEnd(m_endSpin);
        // The boxes need a range of at least 1 to 1, also for an empty record. With 7000 samples
        // the range becomes 1 to 7000 and points 1 to 2000 are shown; with 500 samples all 500 are
        // shown.
        const int last = n > 1 ? n : 1;
        m_startSpin->setRange(1, last);
        m_endSpin->setRange(1, last);
        m_startSpin->setValue(1);
        m_endSpin->setValue(std::min(last, DefaultWindow));
    }
    drawRecord();
}

// Without a coefficient the conversion would turn every sample into 0 V, so a Uk of 0 falls back
// to raw codes even when the box is ticked.
bool RecordPanel::showsVolts() const
{
    return m_voltsBox->isChecked() && m_record.header.Uk != 0;
}

// With Uk 2500, a code of 4000 gives 4000 x 2500 / 10000 = 1000 V. seriesOf repeats this formula
// for whole ranges, so the two must change together or the cards and the chart will disagree.
double RecordPanel::valueOf(qint16 code) const
{
    return showsVolts() ? code * double(m_record.header.Uk) / 10000.0 : double(code);
}

// Independent of the volts box: the archive gets the codes plus a scale, for example Uk 2500 gives
// 0.25 per code. A Uk of 0 leaves the scale as fromCodes set it and drops the unit, so the values
// are not labelled as volts.
ArchiveCurve RecordPanel::evidence() const
{
    const RecordHeader &h = m_record.header;
    ArchiveCurve curve = ArchiveCurve::fromCodes(m_record.samples);
    curve.kind = QStringLiteral("record");
    // Kept as the meter's codes; the coefficient turns them into volts.
    curve.name = uiText("录波电压");
    curve.unit = QStringLiteral("V");
    if (h.Uk != 0) {
        curve.scale = h.Uk / 10000.0;
    } else {
        curve.name = uiText("录波码值");
        curve.unit.clear();
    }
    curve.sampleRate = h.sampleRate();
    curve.meta = QJsonObject{ { "refPhase", int(h.refPhase) }, { "LB_Mode", int(h.LB_Mode) }, { "Uk", int(h.Uk) },
                              { "PT", int(h.PT) },             { "Umax", int(h.Umax) },       { "Umin", int(h.Umin) },
                              { "LB_Num", int(h.LB_Num) } };
    return curve;
}

// Covers the samples from "from" up to but not including "to", counted from 0. The indexes are not
// checked, so callers must keep 0 <= from <= to <= sample count. The unit is decided once, so one
// series never mixes volts and codes.
CurveSeries RecordPanel::seriesOf(int from, int to) const
{
    const bool volts = showsVolts();
    const double uk = m_record.header.Uk;
    QVector<double> points(to - from);
    const qint16 *codes = m_record.samples.constData() + from;
    double *out = points.data();
    if (volts) {
        for (int i = 0; i < points.size(); ++i)
            out[i] = codes[i] * uk / 10000.0;
    } else {
        for (int i = 0; i < points.size(); ++i)
            out[i] = codes[i];
    }
    return volts ? CurveSeries { uiText("录波电压"), QStringLiteral("V"), QColor(CurveColor), points }
                 : CurveSeries { uiText("录波码值"), QString(), QColor(CurveColor), points };
}

void RecordPanel::drawRecord()
{
    const bool volts = showsVolts();
    const RecordHeader &h = m_record.header;
    m_cards[UmaxCard]->setText(QString::number(valueOf(h.Umax), 'f', 3));
    m_cards[UminCard]->setText(QString::number(valueOf(h.Umin), 'f', 3));

    const int n = m_record.samples.size();
    // Turns the two inclusive boxes into a range counted from 0 with an open end: 101 to 200
    // becomes from 100, to 200, which is 100 points. The lower bound of from + 1 keeps at least
    // one point in the range; an empty record builds no series at all.
    const int from = n > 1 ? std::clamp(m_startSpin->value() - 1, 0, n - 1) : 0;
    const int to = std::max(std::min(m_endSpin->value(), n), from + 1);
    QList<CurveSeries> series;
    if (n > 0)
        series << seriesOf(from, to);

    const double rate = h.sampleRate();
    if (rate > 0 && n > 0) {
        // The axis starts at the first point's place in the whole record, not at zero: from 2000
        // at 1000 samples per second starts at 2 s. The title gives the length of the full record,
        // n / rate, whatever range is shown.
        m_chart->setXScale(from / rate, 1 / rate);
        m_chart->setXTitle(uiText("时间 (s)   ·   采样率 %1 点/秒   ·   全段 %2 秒")
                               .arg(QString::number(rate, 'f', 0), QString::number(n / rate, 'f', 2)));
    } else {
        m_chart->setXScale(from + 1, 1);
        m_chart->setXTitle(uiText("采样点 (全段共 %1 点)").arg(n));
    }
    m_chart->setYTitle(volts ? uiText("电压 (V)") : uiText("仪表原始码值"));
    m_chart->setSeries(series);
}

// Start and end keep start <= end whichever box moves: the other box
// follows with its signals blocked, so one change draws once and the
// boxes cannot bounce each other.
void RecordPanel::onStartValueChanged(int value)
{
    // Moving the start to 5000 while the end is at 2000 puts the end at 7000, or at the last
    // sample if the record is shorter.
    if (value >= m_endSpin->value()) {
        const QSignalBlocker block(m_endSpin);
        m_endSpin->setValue(std::min(m_endSpin->maximum(), value + DefaultWindow));
    }
    drawRecord();
}

void RecordPanel::onEndValueChanged(int value)
{
    // Setting the end to 2500 while the start is at 3000 moves the start to 500; an end of 1500
    // would give -500, so the start stops at 1.
    if (value < m_startSpin->value()) {
        const QSignalBlocker block(m_startSpin);
        m_startSpin->setValue(std::max(m_startSpin->minimum(), value - DefaultWindow));
    }
    drawRecord();
}

void RecordPanel::showWholeRecord()
{
    {
        // Both boxes change under a block, so the full range is drawn once by the call below.
        const QSignalBlocker blockStart(m_startSpin);
        const QSignalBlocker blockEnd(m_endSpin);
        m_startSpin->setValue(1);
        m_endSpin->setValue(std::max(1, m_record.samples.size()));
    }
    drawRecord();
}

void RecordPanel::onExport()
{
    static const ExportTexts texts { "暂无录波数据", "导出录波数据", "录波数据_%1.xlsx", "写入失败: %1" };
    const int count = m_record.samples.size();
    exportFile(
        this, m_status, m_hasRecord && count > 0, texts, uiText(texts.nameFormat).arg(exportStamp()),
        [this, count](const QString &path) { return exportCurves(path, { seriesOf(0, count) }); },
        uiText("已导出整段 %1 点: %2").arg(count));
}
