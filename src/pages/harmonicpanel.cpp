// SPDX-License-Identifier: GPL-3.0-or-later
#include "harmonicpanel.h"

#include "text/uitext.h"
#include "data/measurementitem.h"
#include "data/valueformat.h"
#include "link/kvtransport.h"
#include "pages/exporttable.h"
#include "pages/harmonicreply.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "plot/curvewidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Controls the meter's harmonic analysis and shows its results. A read is a chain of three
// requests, for harmonics, waveforms and live values, where each reply is stored in members before
// the next request goes out. The render methods take no data of their own: they redraw from those
// members, so the primary-side checkbox can change the view without asking the meter again.
// m_scalingValid tells whether the live values belong to the current read; until it is set,
// waveforms are drawn in the meter's own codes. The export uses the stored harmonics alone.
constexpr quint8 StartCommand = 0x70;
constexpr quint8 WaveformCommand = 0x71;
constexpr quint8 StopCommand = 0x72;
constexpr quint8 HarmonicCommand = 0x73;
constexpr quint8 DataBlockCommand = 0x9A;

constexpr int ReportKindHarmonics = 3;

constexpr QRgb VoltageColor = qRgb(227, 77, 89);
constexpr QRgb CurrentColor = qRgb(30, 111, 255);

// Root of the mean square. An empty wave gives 0, which avoids a division by zero and makes
// scaleTo() fall back to a factor of 1.
double rmsOf(const QVector<double> &samples)
{
    if (samples.isEmpty())
        return 0;
    double squares = 0;
    for (double v : samples)
        squares += v * v;
    return std::sqrt(squares / samples.size());
}

// The factor that gives the samples the RMS `target`; 1 for a silent wave.
double scaleTo(double target, const QVector<double> &samples)
{
    const double rms = rmsOf(samples);
    // With samples of RMS 500 and a target of 10000 the factor is 20. The threshold keeps an
    // all-zero wave from being divided by zero.
    return rms > 1e-9 ? target / rms : 1.0;
}

// A ratio too small to divide by stands for 1.
double usableRatio(double ratio)
{
    return std::abs(ratio) <= 1e-9 ? 1.0 : ratio;
}

// A list of one curve, or an empty list when there are no points, so that a chart without data
// gets no series at all instead of an empty one.
QList<CurveSeries> oneSeries(const char *name, const QString &unit, QRgb color, const QVector<double> &points)
{
    if (points.isEmpty())
        return {};
    return { CurveSeries { uiText(name), unit, QColor(color), points } };
}

QVector<double> scaled(const QVector<double> &samples, double factor)
{
    QVector<double> out(samples.size());
    for (int k = 0; k < samples.size(); ++k)
        out[k] = samples.at(k) * factor;
    return out;
}

// Element `index` with the given decimals ("—" when it is not finite), or
// `missing` past the end.
QString valueText(const QVector<float> &values, int index, int decimals, const QString &missing)
{
    // Tells two kinds of gap apart: an element that is there but not finite, and one the reply did
    // not contain. The caller chooses the text for the second, "--" in the table and "0.000" in
    // the worksheet.
    return index < values.size() ? fixedOrDash(values.at(index), decimals) : missing;
}

QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(int(alignment));
    return item;
}

CurveWidget *waveChart(const char *xTitle)
{
    auto *chart = new CurveWidget;
    chart->setXTitle(uiText(xTitle));
    return chart;
}

} // namespace

// m_status is declared ahead of m_notice in the class and must stay so, since m_notice is built
// from it.
HarmonicPanel::HarmonicPanel(QWidget *parent)
    : QWidget(parent),
      m_status(new QLabel(uiText("未连接"))),
      m_notice(m_status),
      m_primaryBox(new QCheckBox(uiText("折算到一次侧 (×PT / ×CT)"))),
      m_distortion(new QLabel(uiText("波形正弦性畸变率  U: --   I: --"))),
      m_table(new QTableWidget(0, 3)),
      m_voltageChart(waveChart("电压波形 (128 点, 基准相)")),
      m_currentChart(waveChart("电流波形 (128 点, 基准相)")),
      m_harmonicChart(new CurveWidget)
{
    QVBoxLayout *layout = pageLayout(this, m_status);

    auto *startButton = new QPushButton(uiText("启动谐波分析"));
    auto *readButton = new QPushButton(uiText("读取谐波和波形"));
    auto *stopButton = new QPushButton(uiText("返回静态"));
    auto *exportButton = new QPushButton(uiText("导出 Excel"));
    auto *syncButton = new QPushButton(uiText("同步到报告"));

    // Set before the toggled signal is connected further down, so it does not trigger a redraw of
    // a half-built page.
    m_primaryBox->setChecked(true);
    m_primaryBox->setToolTip(uiText("波形纵轴的口径:") + QLatin1Char('\n')
                             + uiText("勾选 = 乘上电压/电流倍率, 显示一次侧实际值 (与实时数据页一致)")
                             + QLatin1Char('\n')
                             + uiText("取消 = 显示仪表接入端(二次侧)的原始信号, 未乘 PT / CT"));
    m_distortion->setObjectName(QStringLiteral("barLabel"));

    QHBoxLayout *bar = addToolRow(layout);
    for (QPushButton *button : { startButton, readButton, stopButton, exportButton, syncButton })
        bar->addWidget(button);
    bar->addSpacing(16);
    bar->addWidget(m_primaryBox);
    bar->addSpacing(16);
    bar->addWidget(m_distortion);
    bar->addStretch(1);

    m_table->setHorizontalHeaderLabels({ uiText("谐波次数"), uiText("电压 %"), uiText("电流 %") });
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setMinimumWidth(260);

    m_harmonicChart->setXTitle(uiText("谐波次数 2 ~ 50"));
    m_harmonicChart->setYTitle(uiText("谐波含量 (%)"));
    // The first point lies at x = 2 with a step of 1, matching the series, which starts at order
    // 2.
    m_harmonicChart->setXScale(2, 1);

    auto *charts = new QSplitter(Qt::Vertical);
    for (CurveWidget *chart : { m_voltageChart, m_currentChart, m_harmonicChart }) {
        charts->addWidget(chart);
        charts->setStretchFactor(charts->count() - 1, 1);
    }
    addSideBySide(layout, m_table, charts);

    connect(startButton, &QPushButton::clicked, this, &HarmonicPanel::onStart);
    connect(readButton, &QPushButton::clicked, this, &HarmonicPanel::onRead);
    connect(stopButton, &QPushButton::clicked, this, &HarmonicPanel::onStop);
    connect(exportButton, &QPushButton::clicked, this, &HarmonicPanel::onExport);
    connect(syncButton, &QPushButton::clicked, this, [this] { emit syncRequested(ReportKindHarmonics, 0); });
    // Redraws from the stored samples and live values; no request is sent. The signal's bool is
    // dropped, and renderWaveforms() asks the checkbox itself.
    connect(m_primaryBox, &QCheckBox::toggled, this, &HarmonicPanel::renderResult);

    // With nothing read yet this leaves the table and charts empty and labels the wave axes as raw
    // codes.
    renderResult();
    setConnected(false);
}

void HarmonicPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

// A lost link also ends the analysis as far as the page knows. A repeated "connected" during an
// active analysis returns early, because the notice would otherwise replace the current status
// with an invitation to start.
void HarmonicPanel::setConnected(bool ok)
{
    if (!ok)
        m_harmonicActive = false;
    else if (m_harmonicActive)
        return;
    m_notice.showLink(ok, uiText("已连接, 可以启动谐波分析"));
}

void HarmonicPanel::send(quint8 command, ReplyHandler onReply, FailHandler onFail)
{
    // These requests carry no payload; the command byte alone says what is wanted.
    pageRequest(this, m_transport, command, QByteArray(), std::move(onReply), std::move(onFail));
}

void HarmonicPanel::onStart()
{
    switchAnalysis(StartCommand, true, "正在启动谐波分析 ...", "谐波分析已启动, 可读取谐波与波形", "启动失败: %1");
}

void HarmonicPanel::onStop()
{
    // Without a link there is no analysis to stop, and nothing to say.
    if (linkOpen(m_transport))
        switchAnalysis(StopCommand, false, "正在停止谐波分析 ...", "已返回静态", "停止失败: %1");
}

// Shared by start and stop. The flag changes in the reply handler, so a refused or unanswered
// command leaves the page in its former state. doneText and failFormat are kept as bare pointers
// until the reply arrives, so callers must pass strings that live that long, as the literals in
// onStart() and onStop() do.
void HarmonicPanel::switchAnalysis(quint8 command, bool active, const char *busyText, const char *doneText,
                                   const char *failFormat)
{
    pageAction(
        this, m_transport, m_status, uiText(busyText), command, QByteArray(),
        [this, active, doneText](const QByteArray &) {
            m_harmonicActive = active;
            m_status->setText(uiText(doneText));
        },
        [this, failFormat](const QString &message) {
            m_notice.showFailure(m_transport, uiText(failFormat).arg(message));
        });
}

// Harmonics, then the waveforms, then the live values that scale them: each
// request goes out from the previous reply, so the replies come in order.
void HarmonicPanel::onRead()
{
    if (!linkOpen(m_transport)) {
        m_status->setText(uiText("未连接"));
        return;
    }
    m_status->setText(uiText("正在读取谐波数据 ..."));
    // Live values of an earlier read must not scale the new waves. From here until storeScaling()
    // a redraw shows raw codes, including the one after the harmonics arrive, which still draws
    // the previous waves.
    m_scalingValid = false;
    send(
        HarmonicCommand,
        [this](const QByteArray &frame) {
            storeHarmonics(frame);
            m_status->setText(uiText("谐波数据已到, 正在读取波形 ..."));
            // Shows the harmonics at once, so they stay visible even if one of the next two
            // requests fails.
            renderResult();
            // The link may have closed while the reply was being handled, so it is tested again
            // before the next request.
            if (linkOpen(m_transport))
                readWaveforms();
        },
        [this](const QString &message) {
            m_notice.showReadFailure(m_transport, uiText("谐波读取失败: %1  (需先启动谐波分析)"), message);
        });
}

// Second step of the read. On success the new waves are normally not drawn here but at the end of
// readScaling(), which redraws after a reply and after a failure alike.
void HarmonicPanel::readWaveforms()
{
    send(
        WaveformCommand,
        [this](const QByteArray &frame) {
            storeWaveforms(frame);
            if (linkOpen(m_transport))
                readScaling();
            else
                renderResult();
        },
        [this](const QString &message) {
            m_notice.showReadFailure(m_transport, uiText("波形读取失败: %1"), message);
        });
}

// Last step of the read. Its failure does not discard the harmonics and waves already stored; they
// are drawn with m_scalingValid still false, so the axes say raw codes instead of volts and
// amperes.
void HarmonicPanel::readScaling()
{
    send(
        DataBlockCommand,
        [this](const QByteArray &frame) {
            storeScaling(frame);
            renderResult();
            m_status->setText(uiText("谐波 + 波形读取完成 (%1)")
                                  .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        },
        [this](const QString &message) {
            renderResult();
            m_notice.showReadFailure(m_transport, uiText("谐波 + 波形已读取; 定标用的实时值读取失败: %1"), message);
        });
}

void HarmonicPanel::storeHarmonics(const QByteArray &frame)
{
    const HarmonicReply reply = decodeHarmonicReply(frame);
    m_voltageHarmonics = reply.voltage;
    m_currentHarmonics = reply.current;
}

void HarmonicPanel::storeWaveforms(const QByteArray &frame)
{
    const WaveformReply reply = decodeWaveformReply(frame);
    m_voltageWave = reply.voltage;
    m_currentWave = reply.current;
}

void HarmonicPanel::storeScaling(const QByteArray &frame)
{
    // Phase A, whatever the reference phase of the waveforms is.
    const QHash<QString, float> values = decodeDataBlock(frame, fullItemList());
    // A name absent from the block reads as 0.
    m_u1Rms = values.value(QStringLiteral("U1"));
    m_i1Rms = values.value(QStringLiteral("I1"));
    // Cleaning the ratios here, on storing, means renderWaveforms() can divide by them without a
    // check of its own: a PT of 0 or an absent one becomes 1.
    m_ptRatio = usableRatio(values.value(QStringLiteral("PT")));
    m_ctRatio = usableRatio(values.value(QStringLiteral("CT")));
    // Set after the four values are in place, as it vouches for all of them together.
    m_scalingValid = true;
}

// Safe to call at any stage of a read, since each part copes with empty data.
void HarmonicPanel::renderResult()
{
    renderTable();
    // Element 0 is the distortion rate, so both lists need at least one element before at(0).
    // Until then the label keeps its earlier text.
    if (!m_voltageHarmonics.isEmpty() && !m_currentHarmonics.isEmpty()) {
        m_distortion->setText(uiText("波形正弦性畸变率  U: %1 %   I: %2 %")
                                  .arg(fixedOrDash(m_voltageHarmonics.at(0), 2), fixedOrDash(m_currentHarmonics.at(0), 2)));
    }
    renderHarmonicChart();
    renderWaveforms();
}

void HarmonicPanel::renderTable()
{
    // The longer list sets the row count; the shorter one is filled up with "--".
    const int n = std::max(m_voltageHarmonics.size(), m_currentHarmonics.size());
    // Element 0 is not a harmonic and gets no row. The lower bound covers empty lists, where n - 1
    // would be -1.
    const int rows = std::max(0, n - 1);
    const QString missing = QStringLiteral("--");
    const Qt::Alignment valueAlignment = Qt::AlignRight | Qt::AlignVCenter;
    m_table->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        // Row r shows element r + 1, which is order r + 2: the first row is order 2, and row 3
        // shows element 4, the 5th harmonic. The table owns the items and deletes those it
        // replaces.
        m_table->setItem(r, 0, cell(QString::number(r + 2), Qt::AlignCenter));
        m_table->setItem(r, 1, cell(valueText(m_voltageHarmonics, r + 1, 2, missing), valueAlignment));
        m_table->setItem(r, 2, cell(valueText(m_currentHarmonics, r + 1, 2, missing), valueAlignment));
    }
}

void HarmonicPanel::renderHarmonicChart()
{
    const QString percent = QStringLiteral("%");
    QList<CurveSeries> series;
    const auto add = [&series, &percent](const char *name, QRgb color, const QVector<float> &values) {
        // A list holding just the distortion rate has no harmonics to plot; the return also keeps
        // the size below from going negative for an empty list.
        if (values.size() <= 1)
            return;
        QVector<double> orders(values.size() - 1);
        // Shifts the values down by one, so point 0 is order 2, where the x scale starts.
        for (int k = 1; k < values.size(); ++k)
            orders[k - 1] = values.at(k);
        series += oneSeries(name, percent, color, orders);
    };
    add("电压谐波", VoltageColor, m_voltageHarmonics);
    add("电流谐波", CurrentColor, m_currentHarmonics);
    m_harmonicChart->setSeries(series);
    m_harmonicChart->setYTitle(uiText("谐波含量 (%)"));
    m_harmonicChart->setXScale(2, 1);
}

// The live values are primary-side values (the meter applies PT and CT);
// divided by the ratio they give the signal at the meter terminals. The
// wave is scaled so that its RMS equals the chosen value.
void HarmonicPanel::renderWaveforms()
{
    const bool primary = m_primaryBox->isChecked();
    double scaleU = 1;
    double scaleI = 1;
    if (m_scalingValid) {
        // The target is the live RMS on the chosen side. With U1 at 10000 V and a PT of 100, the
        // primary view aims at 10000 V and the terminal view at 100 V; samples of RMS 500 get
        // factors of 20 and 0.2. The shape of the wave is the same in both views.
        scaleU = scaleTo(m_u1Rms / (primary ? 1 : m_ptRatio), m_voltageWave);
        scaleI = scaleTo(m_i1Rms / (primary ? 1 : m_ctRatio), m_currentWave);
    }
    const QString rawUnit = uiText("原始码值");
    // Without valid scaling the factor is 1 and the samples pass through as they came, so the unit
    // has to say raw codes; volts would be a false claim.
    m_voltageChart->setSeries(oneSeries("电压波形", m_scalingValid ? QStringLiteral("V") : rawUnit, VoltageColor,
                                        scaled(m_voltageWave, scaleU)));
    m_currentChart->setSeries(oneSeries("电流波形", m_scalingValid ? QStringLiteral("A") : rawUnit, CurrentColor,
                                        scaled(m_currentWave, scaleI)));
    // Scaling is tested before the checkbox: raw codes belong to neither side, so the checkbox
    // makes no difference to them.
    if (!m_scalingValid) {
        m_voltageChart->setYTitle(uiText("仪表原始码值"));
        m_currentChart->setYTitle(uiText("仪表原始码值"));
    } else if (primary) {
        m_voltageChart->setYTitle(uiText("电压 (V)"));
        m_currentChart->setYTitle(uiText("电流 (A)"));
    } else {
        m_voltageChart->setYTitle(uiText("接入端电压 (V) [未乘 PT]"));
        m_currentChart->setYTitle(uiText("接入端电流 (A) [未乘 CT]"));
    }
}

void HarmonicPanel::onExport()
{
    static const ExportTexts texts { "暂无谐波数据", "导出谐波数据", "谐波数据_%1.xlsx", "写入失败: %1" };
    // The voltage list decides whether there is anything to export. The builder runs inside this
    // call, after the path is chosen, and reads the lists as they are then.
    exportTable(this, m_status, !m_voltageHarmonics.isEmpty(), texts, [this] {
        ExportTable table;
        table.headers = QStringList { uiText("项目"), uiText("电压 %"), uiText("电流 %") };
        table.widths = QList<int> { 16, 14, 14 };
        const QString zero = QStringLiteral("0.000");
        // Element k of both lists becomes one row, with three decimals where the table on screen
        // shows two. A list too short for k contributes "0.000", so the worksheet has a number
        // there and not the "--" of the table.
        const auto row = [&](const QString &label, int k) {
            table.rows.append({ label, valueText(m_voltageHarmonics, k, 3, zero),
                                valueText(m_currentHarmonics, k, 3, zero) });
        };
        // The distortion rates lead, as element 0; the harmonics follow from element 1.
        row(uiText("波形正弦性畸变率"), 0);
        const int n = std::max(m_voltageHarmonics.size(), m_currentHarmonics.size());
        for (int k = 1; k < n; ++k)
            row(uiText("%1 次").arg(k + 1), k);
        return table;
    });
}
