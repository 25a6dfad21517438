#include "trendpanel.h"

#include "app/uitext.h"
#include "app/userprompt.h"
#include "link/kvtransport.h"
#include "pages/exporttable.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "plot/curvewidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

const char ChannelsKey[] = "trend/channels";
const char IntervalKey[] = "trend/interval";
const char WindowKey[] = "trend/window";

constexpr int DefaultInterval = 500;
constexpr int DefaultWindow = 300;
constexpr quint8 DataBlockCommand = 0x9A;
constexpr int ExportColumnWidth = 14;

const QRgb channelColors[] = {
    qRgb(227, 77, 89), qRgb(30, 111, 255), qRgb(34, 160, 107), qRgb(242, 153, 74),
    qRgb(142, 90, 247), qRgb(0, 166, 184), qRgb(212, 54, 155), qRgb(107, 114, 128),
};

const char *const defaultChannels[] = { "U1", "U2", "U3", "I1", "I2", "I3", "P1", "SP", "F1" };

QString timeStampFormat()
{
    return QStringLiteral("HH:mm:ss.zzz");
}

bool isDefaultChannel(const QString &key)
{
    return std::find_if(std::begin(defaultChannels), std::end(defaultChannels),
                        [&key](const char *k) { return key == QLatin1String(k); })
        != std::end(defaultChannels);
}

// "name<separator>(unit)", or the name alone for an item without a unit.
QString captionOf(const MeasurementItem &item, const QString &separator)
{
    return item.unit.isEmpty() ? item.name : item.name + separator + QLatin1Char('(') + item.unit + QLatin1Char(')');
}

// The newest `window` points; a shorter history is shared as it is. Handing
// the chart the full vector would make the next append copy all of it.
QVector<double> newest(const QVector<double> &points, int window)
{
    return window > 0 && points.size() > window ? points.mid(points.size() - window) : points;
}

} // namespace

TrendPanel::TrendPanel(QWidget *parent)
    : QWidget(parent),
      m_items(fullItemList()),
      m_status(new QLabel(uiText("未连接"))),
      m_startButton(new QPushButton(uiText("开始采集"))),
      m_period(new QSpinBox),
      m_window(new QSpinBox),
      m_list(new QListWidget),
      m_chart(new CurveWidget),
      m_timer(new QTimer(this))
{
    QVBoxLayout *layout = pageLayout(this, m_status);

    m_period->setRange(100, 10000);
    m_period->setSingleStep(100);
    m_period->setValue(DefaultInterval);
    m_period->setSuffix(QStringLiteral(" ms"));
    m_window->setRange(20, 5000);
    m_window->setSingleStep(50);
    m_window->setValue(DefaultWindow);

    auto *clearButton = new QPushButton(uiText("清空"));
    auto *exportButton = new QPushButton(uiText("导出 Excel"));

    QHBoxLayout *bar = addToolRow(layout);
    bar->addWidget(m_startButton);
    bar->addWidget(new QLabel(uiText("采集周期")));
    bar->addWidget(m_period);
    bar->addWidget(new QLabel(uiText("窗口点数")));
    bar->addWidget(m_window);
    bar->addWidget(clearButton);
    bar->addWidget(exportButton);
    bar->addStretch(1);

    for (int i = 0; i < m_items.size(); ++i) {
        const MeasurementItem &item = m_items.at(i);
        m_itemIndex.insert(item.key, i);
        if (isHiddenItem(item.key))
            continue;
        auto *entry = new QListWidgetItem(captionOf(item, QStringLiteral(" ")), m_list);
        entry->setData(Qt::UserRole, item.key);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(isDefaultChannel(item.key) ? Qt::Checked : Qt::Unchecked);
    }
    m_list->setMinimumWidth(210);

    m_chart->setRolling(true);
    m_chart->setMaxPoints(m_window->value());
    m_chart->setXTitle(uiText("采样点"));
    m_chart->setYTitle(uiText("数值 (各通道单位见图例)"));

    addSideBySide(layout, m_list, m_chart);

    connect(m_timer, &QTimer::timeout, this, &TrendPanel::onTick);
    connect(m_startButton, &QPushButton::clicked, this, &TrendPanel::onStartStop);
    connect(exportButton, &QPushButton::clicked, this, &TrendPanel::onExport);
    connect(clearButton, &QPushButton::clicked, this, &TrendPanel::clearSamples);
    connect(m_list, &QListWidget::itemChanged, this, &TrendPanel::onPickChanged);
    connect(m_window, QOverload<int>::of(&QSpinBox::valueChanged), this, &TrendPanel::onWindowChanged);
    // A running timer keeps its period until the next start.
    connect(m_period, QOverload<int>::of(&QSpinBox::valueChanged), this, &TrendPanel::saveTrendSettings);

    m_loadingSettings = true;
    onPickChanged();
    m_loadingSettings = false;
    setConnected(false);
}

void TrendPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

void TrendPanel::setConnected(bool ok)
{
    m_startButton->setEnabled(ok);
    if (ok) {
        if (!m_running)
            m_status->setText(uiText("已连接, 可以开始采集"));
    } else {
        stopSampling();
        m_status->setText(uiText("未连接"));
    }
}

void TrendPanel::restoreTrendSettings()
{
    m_loadingSettings = true;
    {
        QSettings settings;
        m_period->setValue(settings.value(QLatin1String(IntervalKey), DefaultInterval).toInt());
        m_window->setValue(settings.value(QLatin1String(WindowKey), DefaultWindow).toInt());
        m_chart->setMaxPoints(m_window->value());
        const QStringList stored = settings.value(QLatin1String(ChannelsKey)).toStringList();
        if (!stored.isEmpty()) {
            // One pick change below instead of one per item.
            const QSignalBlocker quiet(m_list);
            for (int row = 0; row < m_list->count(); ++row) {
                QListWidgetItem *entry = m_list->item(row);
                entry->setCheckState(stored.contains(entry->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                           : Qt::Unchecked);
            }
        }
    }
    m_loadingSettings = false;
    onPickChanged();
}

void TrendPanel::saveTrendSettings()
{
    if (m_loadingSettings)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(ChannelsKey), m_channels);
    settings.setValue(QLatin1String(IntervalKey), m_period->value());
    settings.setValue(QLatin1String(WindowKey), m_window->value());
}

void TrendPanel::onPickChanged()
{
    QStringList channels;
    QHash<QString, QVector<double>> kept;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *entry = m_list->item(row);
        if (entry->checkState() != Qt::Checked)
            continue;
        const QString key = entry->data(Qt::UserRole).toString();
        channels << key;
        kept.insert(key, m_samples.value(key));
    }
    m_channels = channels;
    m_samples = kept;
    rebuildSeries();
    saveTrendSettings();
}

void TrendPanel::onStartStop()
{
    if (m_running) {
        stopSampling();
        m_status->setText(uiText("已停止采集, 共 %1 点").arg(m_timeStamps.size()));
        return;
    }
    if (!m_transport || !m_transport->isOpen()) {
        m_status->setText(uiText("未连接, 无法采集"));
        return;
    }
    if (m_channels.isEmpty()) {
        UserPrompt::information(this, uiText("提示"), uiText("请先勾选要采集的通道"));
        return;
    }
    m_running = true;
    m_startButton->setText(uiText("停止采集"));
    m_chart->setMaxPoints(m_window->value());
    m_timer->start(m_period->value());
    onTick();
}

void TrendPanel::stopSampling()
{
    m_timer->stop();
    m_running = false;
    m_startButton->setText(uiText("开始采集"));
}

void TrendPanel::onTick()
{
    if (!m_transport || !m_transport->isOpen())
        return;
    // One sample request may wait behind one other request; beyond that a
    // slow meter sets the pace and ticks are dropped, not piled up.
    if (m_transport->pendingCount() > 1)
        return;
    pageRequest(
        this, m_transport, DataBlockCommand, QByteArray(), [this](const QByteArray &frame) { recordSample(frame); },
        [this](const QString &message) { m_status->setText(uiText("采集失败: %1").arg(message)); });
}

void TrendPanel::recordSample(const QByteArray &frame)
{
    const QHash<QString, float> values = decodeDataBlock(frame, m_items);
    for (const QString &key : qAsConst(m_channels))
        m_samples[key].append(values.value(key, 0.0f));
    m_timeStamps.append(QTime::currentTime().toString(timeStampFormat()));
    rebuildSeries();
    m_status->setText(uiText("采集中 · %1 点 · 通道 %2 个 · %3")
                          .arg(m_timeStamps.size())
                          .arg(m_channels.size())
                          .arg(m_timeStamps.constLast()));
}

const MeasurementItem *TrendPanel::itemOf(const QString &key) const
{
    const auto it = m_itemIndex.constFind(key);
    return it == m_itemIndex.constEnd() ? nullptr : &m_items.at(it.value());
}

void TrendPanel::rebuildSeries()
{
    const int window = m_chart->maxPoints();
    QList<CurveSeries> series;
    series.reserve(m_channels.size());
    for (int i = 0; i < m_channels.size(); ++i) {
        const QString &key = m_channels.at(i);
        const MeasurementItem *item = itemOf(key);
        CurveSeries s;
        s.name = item ? item->name : key;
        s.unit = item ? item->unit : QString();
        s.color = QColor(channelColors[i % int(std::size(channelColors))]);
        const auto points = m_samples.constFind(key);
        if (points != m_samples.constEnd())
            s.points = newest(points.value(), window);
        series.append(s);
    }
    m_chart->setSeries(series);
}

void TrendPanel::onWindowChanged(int points)
{
    m_chart->setMaxPoints(points);
    rebuildSeries();
    saveTrendSettings();
}

void TrendPanel::clearSamples()
{
    m_samples.clear();
    m_timeStamps.clear();
    m_chart->clearPoints();
    m_status->setText(uiText("已清空采集数据"));
}

void TrendPanel::onExport()
{
    static const ExportTexts texts { "暂无采集数据", "导出趋势数据", "趋势数据_%1.xlsx", "写入 %1 失败" };
    exportTable(this, m_status, !m_timeStamps.isEmpty(), texts, [this] {
        ExportTable table;
        table.headers << uiText("时间");
        QList<const QVector<double> *> columns;
        for (const QString &key : qAsConst(m_channels)) {
            const MeasurementItem *item = itemOf(key);
            table.headers << (item ? captionOf(*item, QString()) : key);
            const auto points = m_samples.constFind(key);
            columns << (points != m_samples.constEnd() ? &points.value() : nullptr);
        }
        for (int c = 0; c < table.headers.size(); ++c)
            table.widths << ExportColumnWidth;
        table.rows.reserve(m_timeStamps.size());
        for (int i = 0; i < m_timeStamps.size(); ++i) {
            QStringList row { m_timeStamps.at(i) };
            for (const QVector<double> *points : qAsConst(columns))
                row << (points && i < points->size() ? QString::number(points->at(i), 'f', 6) : QString());
            table.rows.append(row);
        }
        return table;
    });
}
