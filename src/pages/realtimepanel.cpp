// SPDX-License-Identifier: GPL-3.0-or-later
#include "realtimepanel.h"

#include "text/uitext.h"
#include "data/valueformat.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The source is stored as its position in the combo box, the interval in milliseconds.
const char SourceKey[] = "realtime/source";
const char IntervalKey[] = "realtime/interval";
const char AutoKey[] = "realtime/auto";

constexpr int GridColumns = 4;

// A combo box entry: the text shown and the read command kept as its item data.
struct SourceEntry {
    const char *text;
    quint8 command;
};

// The order fixes the stored position, so moving an entry would change what a saved setting
// selects.
const SourceEntry sources[] = {
    { "全部数据 (69 项)", 0x9A },
    { "部分数据2 (53 项)", 0x99 },
    { "部分数据1 (10 项)", 0x98 },
};

QString emptyValue()
{
    return QStringLiteral("--");
}

QWidget *emptyCell()
{
    auto *cell = new QWidget;
    cell->setObjectName(QStringLiteral("metricCell"));
    return cell;
}

// Builds one card and enters its value label under the item's key. A second item with the same key
// would replace the first in the hash, and only the later card would get readings.
QWidget *metricCard(const MeasurementItem &item, QHash<QString, QLabel *> &valueLabels)
{
    QWidget *cell = emptyCell();
    auto *box = new QHBoxLayout(cell);
    box->setContentsMargins(10, 7, 10, 7);
    box->setSpacing(6);

    auto *name = new QLabel(item.name);
    name->setObjectName(QStringLiteral("metricName"));
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long name (in English) takes a second line rather than pushing the
    // grid wider than the page.
    name->setWordWrap(true);
    box->addWidget(name, 1);

    auto *value = new QLabel(emptyValue());
    value->setObjectName(QStringLiteral("metricValue"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->addWidget(value, 0, Qt::AlignVCenter);

    auto *unit = new QLabel(item.unit);
    unit->setObjectName(QStringLiteral("metricUnit"));
    unit->setMinimumWidth(28);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(unit);

    valueLabels.insert(item.key, value);
    return cell;
}

// The banded card grid: one band title per display group that has visible
// items, then that group's cards four to a row, the last row padded with
// empty cells so the 1 px grid lines stay closed. valueLabels receives the
// value label of every card, by item key.
QWidget *buildCardGrid(const QList<MeasurementItem> &items, QHash<QString, QLabel *> &valueLabels)
{
    // The old entries point at labels of the grid about to be replaced; keeping them would leave
    // dangling pointers for keys the new list lacks.
    valueLabels.clear();
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("cardGrid"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    for (int c = 0; c < GridColumns; ++c)
        layout->setColumnStretch(c, 1);

    int row = 0;
    const QStringList groups = displayGroups();
    for (const QString &group : groups) {
        QList<MeasurementItem> shown;
        for (const MeasurementItem &item : items) {
            if (item.group == group && !isHiddenItem(item.key))
                shown.append(item);
        }
        // A group without visible items takes no row, not even for its band.
        if (shown.isEmpty())
            continue;

        auto *band = new QLabel(group);
        band->setObjectName(QStringLiteral("cardBand"));
        layout->addWidget(band, row, 0, 1, GridColumns);

        // Rounds up to whole rows: 10 items give (10 + 3) / 4 = 3 rows, so 12 cells, the last two
        // of them empty.
        const int cardRows = (shown.size() + GridColumns - 1) / GridColumns;
        for (int k = 0; k < cardRows * GridColumns; ++k) {
            QWidget *cell = k < shown.size() ? metricCard(shown.at(k), valueLabels) : emptyCell();
            // The band sits in row, so cards start one below: k = 5 goes to row + 2, column 1.
            layout->addWidget(cell, row + 1 + k / GridColumns, k % GridColumns);
        }
        row += 1 + cardRows;
    }

    // Takes the spare height so the cards stay at the top.
    layout->addWidget(emptyCell(), row, 0, 1, GridColumns);
    layout->setRowStretch(row, 1);
    return grid;
}

} // namespace

// The combo box and interval are filled before their signals are connected; otherwise setting the
// defaults would already save them over the stored settings.
RealtimePanel::RealtimePanel(QWidget *parent)
    : QWidget(parent),
      m_info(new QLabel(uiText("未连接"))),
      m_source(new QComboBox),
      m_readButton(new QPushButton(uiText("读取一次"))),
      m_autoBox(new QCheckBox(uiText("自动刷新"))),
      m_interval(new QSpinBox),
      m_cardArea(new QScrollArea),
      m_refreshTimer(new QTimer(this))
{
    QVBoxLayout *layout = pageLayout(this, m_info);

    for (const SourceEntry &source : sources)
        m_source->addItem(uiText(source.text), int(source.command));

    m_interval->setRange(100, 10000);
    m_interval->setSingleStep(100);
    m_interval->setValue(500);
    m_interval->setSuffix(QStringLiteral(" ms"));

    auto *clearButton = new QPushButton(uiText("清空显示"));

    QHBoxLayout *bar = addToolRow(layout);
    bar->addWidget(new QLabel(uiText("数据源")));
    bar->addWidget(m_source);
    bar->addWidget(m_readButton);
    bar->addWidget(m_autoBox);
    bar->addWidget(m_interval);
    bar->addWidget(clearButton);
    bar->addStretch(1);

    m_cardArea->setObjectName(QStringLiteral("cardScroll"));
    m_cardArea->setWidgetResizable(true);
    m_cardArea->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_cardArea, 1);

    // Each widget's own slot runs before the settings are saved.
    connect(m_refreshTimer, &QTimer::timeout, this, &RealtimePanel::onReadOnce);
    connect(m_readButton, &QPushButton::clicked, this, &RealtimePanel::onReadOnce);
    connect(m_source, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RealtimePanel::onSourceChanged);
    connect(m_source, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RealtimePanel::saveRealtimeSettings);
    connect(m_autoBox, &QCheckBox::toggled, this, &RealtimePanel::onAutoToggled);
    connect(m_autoBox, &QCheckBox::toggled, this, &RealtimePanel::saveRealtimeSettings);
    connect(m_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &RealtimePanel::onIntervalChanged);
    connect(m_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &RealtimePanel::saveRealtimeSettings);
    connect(clearButton, &QPushButton::clicked, this, &RealtimePanel::clearValues);

    // The first source is selected without its slot having run, so the list and the cards are set
    // up here.
    m_items = fullItemList();
    rebuildCards();
    setConnected(false);
}

void RealtimePanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

// A new link brings one immediate read, then periodic ones if the box is ticked. Losing the link
// stops the timer but leaves the tick and the last values in place, so refreshing resumes on
// reconnection.
void RealtimePanel::setConnected(bool ok)
{
    m_readButton->setEnabled(ok);
    m_autoBox->setEnabled(ok);
    if (ok) {
        onReadOnce();
        if (m_autoBox->isChecked())
            m_refreshTimer->start(m_interval->value());
    } else {
        m_refreshTimer->stop();
        m_info->setText(uiText("未连接"));
    }
}

// Each setter below fires its change slots, and saving writes all three settings together. Without
// the flag, restoring source 2 would save the default 500 ms over a stored 1000 before that was
// read.
void RealtimePanel::restoreRealtimeSettings()
{
    m_restoring = true;
    QSettings settings;
    const int source = settings.value(QLatin1String(SourceKey), 0).toInt();
    // A stored position outside the list is ignored and the current source stays.
    if (source >= 0 && source < m_source->count())
        m_source->setCurrentIndex(source);
    // The spin box clamps what was stored: 50 becomes 100.
    m_interval->setValue(settings.value(QLatin1String(IntervalKey), 500).toInt());
    // With no open link, ticking the box does not start the timer; setConnected does that later.
    m_autoBox->setChecked(settings.value(QLatin1String(AutoKey), false).toBool());
    m_restoring = false;
}

void RealtimePanel::saveRealtimeSettings()
{
    if (m_restoring)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(SourceKey), m_source->currentIndex());
    settings.setValue(QLatin1String(IntervalKey), m_interval->value());
    settings.setValue(QLatin1String(AutoKey), m_autoBox->isChecked());
}

// Serves the timer, the read button, a new link and the ticking of the box. Without an open link
// it returns silently, leaving the status line alone.
void RealtimePanel::onReadOnce()
{
    if (!linkOpen(m_transport))
        return;
    // A slow line must not pile up periodic reads; a manual read always goes.
    if (m_autoBox->isChecked() && m_transport->pendingCount() > 2)
        return;

    const quint8 command = quint8(m_source->currentData().toUInt());
    // The reply belongs to the block that was asked for, even if the source
    // changes before it arrives; it is decoded against that block's list.
    const QList<MeasurementItem> blockItems = m_items;
    // The callback owns copies of the command and the item list, so a change to m_items does not
    // affect a reply still on its way.
    pageRequest(
        this, m_transport, command, QByteArray(),
        [this, command, blockItems](const QByteArray &frame) { showBlock(command, blockItems, frame); },
        [this](const QString &message) { m_info->setText(uiText("读取失败: %1").arg(message)); });
}

void RealtimePanel::showBlock(quint8 command, const QList<MeasurementItem> &blockItems,
                              const QByteArray &frame)
{
    const QHash<QString, float> values = decodeDataBlock(frame, blockItems);
    // Labels are looked up by key in the cards now shown. A value without a card, because its item
    // is hidden or the source has changed, is skipped.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (QLabel *label = m_valueLabels.value(it.key()))
            label->setText(formatValue(it.key(), it.value()));
    }
    // Counts the items of the block asked for, hidden ones included. The upper-casing makes the
    // command read 9AH whichever case hexByte returns.
    m_info->setText(uiText("数据源 %1H · %2 项 · 更新于 %3")
                        .arg(hexByte(command), QString::number(blockItems.size()),
                             QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                        .toUpper());
}

// Only the texts are reset; the cards and the timer stay, so the next reply fills the values in
// again.
void RealtimePanel::clearValues()
{
    for (QLabel *label : qAsConst(m_valueLabels))
        label->setText(emptyValue());
}

// The list has to change before the rebuild, which reads m_items. The new cards show "--" until a
// reply arrives, as no read is started here.
void RealtimePanel::onSourceChanged()
{
    m_items = itemListForCommand(quint8(m_source->currentData().toUInt()));
    rebuildCards();
}

void RealtimePanel::rebuildCards()
{
    // setWidget deletes the previous grid together with its labels.
    m_cardArea->setWidget(buildCardGrid(m_items, m_valueLabels));
}

void RealtimePanel::onAutoToggled(bool on)
{
    if (on && linkOpen(m_transport)) {
        // The timer first fires after a full interval, hence the direct read that follows.
        m_refreshTimer->start(m_interval->value());
        onReadOnce();
    } else {
        m_refreshTimer->stop();
    }
}

int RealtimePanel::refreshInterval() const
{
    return m_interval->value();
}

// Restarting a running timer applies the new period at once, counted from now. A stopped one needs
// nothing, since it takes the spin box value when started.
void RealtimePanel::onIntervalChanged(int ms)
{
    if (m_refreshTimer->isActive())
        m_refreshTimer->start(ms);
}
