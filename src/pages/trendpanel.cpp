// SPDX-License-Identifier: GPL-3.0-or-later
#include "trendpanel.h"

#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "data/trendjournal.h"
#include "link/kvtransport.h"
#include "pages/exporttable.h"
#include "pages/pageactivity.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "pages/trendrows.h"
#include "plot/curvewidget.h"
#include "xlsx/tablexlsx.h"
#include "xlsx/workbookerror.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Samples the meter's data block on a timer and keeps the picked channels in an in-memory store, a
// journal on disk and a rolling chart. onTick sends the request, recordSample turns the reply into
// one tick, and rebuildSeries redraws from the store. Store, journal, chart and export headers go
// by the column order of m_channels, so a change of channels has to reach them together. A lost
// link holds the run while the transport reconnects and stops it otherwise. The journal outlives a
// stop, so that offerUnfinishedRun can offer the data at a later start.
const char ChannelsKey[] = "trend/channels";
const char IntervalKey[] = "trend/interval";
const char WindowKey[] = "trend/window";

// Both defaults serve twice: as the first values of the spin boxes and as the fallback when no
// setting is stored.
constexpr int DefaultInterval = 500;
constexpr int DefaultWindow = 300;
constexpr quint8 DataBlockCommand = 0x9A;
constexpr int ExportColumnWidth = 14;

const QRgb channelColors[] = {
    qRgb(227, 77, 89), qRgb(30, 111, 255), qRgb(34, 160, 107), qRgb(242, 153, 74),
    qRgb(142, 90, 247), qRgb(0, 166, 184), qRgb(212, 54, 155), qRgb(107, 114, 128),
};

const char *const defaultChannels[] = { "U1", "U2", "U3", "I1", "I2", "I3", "P1", "SP", "F1" };

bool isDefaultChannel(const QString &key)
{
    return std::find_if(std::begin(defaultChannels), std::end(defaultChannels),
                        [&key](const char *k) { return key == QLatin1String(k); })
        != std::end(defaultChannels);
}

// At most this many keys of a loaded run's unlisted channels are named in
// the status line.
constexpr int NamedUnlisted = 8;

// "name<separator>(unit)", or the name alone for an item without a unit.
QString captionOf(const MeasurementItem &item, const QString &separator)
{
    // With name X and unit V this gives "X (V)" in the channel list, where the separator is a
    // space, and "X(V)" in the export header, where it is empty.
    return item.unit.isEmpty() ? item.name : item.name + separator + QLatin1Char('(') + item.unit + QLatin1Char(')');
}

// "A, B, C, …": the first keys of a list that may be long.
QString someKeys(const QStringList &keys)
{
    // Eight keys are shown in full; of nine, the first eight are named and the ellipsis stands for
    // the last.
    QString text = keys.mid(0, NamedUnlisted).join(QStringLiteral(", "));
    if (keys.size() > NamedUnlisted)
        text += QStringLiteral(", …");
    return text;
}

// Where a journal that could not be read completely is now, for the user.
QString whereKept(const QString &aside, const QString &original, const QString &why)
{
    // An empty aside means that the renaming failed, so the text points to the original path and
    // gives the reason.
    if (!aside.isEmpty())
        return uiText("原文件未作任何改动, 已另存为:\n%1\n(CSV 文件, 可用表格软件打开; 程序不再把它当作未完成的采集)")
            .arg(QDir::toNativeSeparators(aside));
    return uiText("原文件未作任何改动, 仍在原处:\n%1\n(改名失败: %2)").arg(QDir::toNativeSeparators(original), why);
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
    m_activity = new PageActivity(m_status, this);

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
        // Hidden items are indexed too, before they are skipped for the list, so a loaded run that
        // contains one still finds its name and unit.
        m_itemIndex.insert(item.key, i);
        if (isHiddenItem(item.key))
            continue;
        auto *entry = new QListWidgetItem(captionOf(item, QStringLiteral(" ")), m_list);
        // The key, not the caption, identifies the channel when ticks are read back, stored or
        // restored.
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

    // Connected only after the widgets have their first values and the list is filled, so that
    // building the page neither runs the slots nor writes settings.
    connect(m_timer, &QTimer::timeout, this, &TrendPanel::onTick);
    connect(m_startButton, &QPushButton::clicked, this, &TrendPanel::onStartStop);
    connect(exportButton, &QPushButton::clicked, this, &TrendPanel::onExport);
    connect(clearButton, &QPushButton::clicked, this, &TrendPanel::clearSamples);
    connect(m_list, &QListWidget::itemChanged, this, &TrendPanel::onPickChanged);
    connect(m_window, QOverload<int>::of(&QSpinBox::valueChanged), this, &TrendPanel::onWindowChanged);
    // A running timer keeps its period until the next start.
    connect(m_period, QOverload<int>::of(&QSpinBox::valueChanged), this, &TrendPanel::saveTrendSettings);

    // This first pass fills m_channels and the store from the default ticks; the flag keeps it
    // from writing those defaults over the stored settings.
    m_loadingSettings = true;
    onPickChanged();
    m_loadingSettings = false;
    setConnected(false);
}

// A journal that is not finished here stays on disk. Equal change counters mean that no sample or
// loaded run came after the state that the last export wrote.
TrendPanel::~TrendPanel()
{
    // Nothing held, or everything held is in a workbook already: nothing to
    // recover later.
    if (m_journal && (m_store.tickCount() == 0 || m_exportedChanges == m_changes))
        m_journal->finish();
}

void TrendPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

void TrendPanel::setConnected(bool ok)
{
    // A restored link resumes a held run by itself; a stopped one waits for the start button, and
    // a run already going is left alone.
    if (ok) {
        m_startButton->setEnabled(true);
        if (m_interrupted) {
            // The same run, journal and chart go on; the first new sample
            // closes the gap.
            m_interrupted = false;
            m_timer->start(m_period->value());
            // The timer fires only after a full period, so the first sample after the gap is asked
            // for at once.
            onTick();
        } else if (!m_running) {
            showStatus(uiText("已连接, 可以开始采集"));
        }
        return;
    }
    if (m_running && m_transport && m_transport->isReconnecting()) {
        // Held, not ended: the run waits for the link, and its stop button
        // stays to end it.
        if (!m_interrupted) {
            // Set once per gap: further calls while the transport is still reconnecting only
            // refresh the status, without a second break or log entry.
            m_interrupted = true;
            m_gapOpen = true;
            m_timer->stop();
            m_store.markBreak();
            if (m_journal)
                m_journal->sync();
            emit logMessage(uiText("趋势采集中断: 最后一点为第 %1 点 (%2)")
                                .arg(m_store.tickCount())
                                .arg(m_lastSampleAt.isValid() ? m_lastSampleAt.toString(QStringLiteral("HH:mm:ss.zzz"))
                                                              : QStringLiteral("--")));
        }
        showStatus(uiText("连接中断, 正在重连… · 已采 %1 点, 恢复后继续同一采集").arg(m_store.tickCount()));
        // m_running stays true here, which is what lets onStartStop end the held run instead of
        // trying to start another.
        return;
    }
    // A lost link is no normal end of the run: its journal stays and goes
    // on when acquisition starts again.
    m_startButton->setEnabled(false);
    // Has to come before showStatus, which passes m_running on to the activity.
    stopSampling();
    if (m_journal)
        m_journal->sync();
    showStatus(uiText("未连接"));
}

void TrendPanel::restoreTrendSettings()
{
    // Without the flag, a changed period would run saveTrendSettings at once and overwrite the
    // stored window and channels before they are read.
    m_loadingSettings = true;
    {
        QSettings settings;
        // The spin box clamps what it is given: a stored text that is no number reads as 0 and
        // becomes 100 ms here, and 20 points for the window.
        m_period->setValue(settings.value(QLatin1String(IntervalKey), DefaultInterval).toInt());
        m_window->setValue(settings.value(QLatin1String(WindowKey), DefaultWindow).toInt());
        // The spin box signals only a changed value, so the chart is told the window directly.
        m_chart->setMaxPoints(m_window->value());
        const QStringList stored = settings.value(QLatin1String(ChannelsKey)).toStringList();
        // A missing or empty list leaves the ticks as they are, which after construction are the
        // default channels.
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
    // Called with the flag cleared, so it takes over the restored ticks and also writes the
    // settings back, with clamped values in place of those out of range.
    onPickChanged();
}

void TrendPanel::saveTrendSettings()
{
    if (m_loadingSettings)
        return;
    QStringList listed;
    // Keys without an entry in the list are left out, since a later restore would have nothing to
    // tick for them.
    for (const QString &key : qAsConst(m_channels)) {
        if (isListed(key))
            listed << key;
    }
    QSettings settings;
    settings.setValue(QLatin1String(ChannelsKey), listed);
    settings.setValue(QLatin1String(IntervalKey), m_period->value());
    settings.setValue(QLatin1String(WindowKey), m_window->value());
}

void TrendPanel::onPickChanged()
{
    QStringList channels;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *entry = m_list->item(row);
        if (entry->checkState() == Qt::Checked)
            channels << entry->data(Qt::UserRole).toString();
    }
    // List order first, then the channels that a loaded run brought along: ticks on U1 and F1 with
    // an unlisted X give U1, F1, X if U1 stands above F1 in the list.
    m_channels = channels + m_unlisted;
    // Store and journal get the new columns before the next sample, because recordSample hands
    // both a bare array with one value per entry of m_channels.
    m_store.setChannels(m_channels);
    if (m_journal)
        m_journal->setChannels(m_channels);
    rebuildSeries();
    saveTrendSettings();
}

void TrendPanel::onStartStop()
{
    // The button also ends a held run, as m_running remains set during a gap.
    if (m_running) {
        // The samples live on in the journal until they are cleared, or
        // exported before the page goes: a stopped day-long run that a
        // crash takes before its export is still offered at the next start.
        stopSampling();
        if (m_journal)
            m_journal->sync();
        showStatus(uiText("已停止采集, 共 %1 点").arg(m_store.tickCount()));
        return;
    }
    if (!linkOpen(m_transport)) {
        showStatus(uiText("未连接, 无法采集"));
        return;
    }
    if (m_channels.isEmpty()) {
        UserPrompt::information(this, uiText("提示"), uiText("请先勾选要采集的通道"));
        return;
    }
    m_running = true;
    // A journal left from a stopped, cut off or loaded run is continued, so its older samples and
    // the new ones stay in one recording.
    if (!m_journal)
        startJournal();
    m_startButton->setText(uiText("停止采集"));
    m_chart->setMaxPoints(m_window->value());
    m_timer->start(m_period->value());
    // Takes the first sample now instead of one period later; with a period of 10000 ms the page
    // would otherwise stay empty for ten seconds.
    onTick();
}

// Ends the timer and the run flags but leaves store and journal untouched, so the samples can
// still be exported and a new start adds to them.
void TrendPanel::stopSampling()
{
    m_timer->stop();
    m_running = false;
    m_interrupted = false;
    // Cleared so that the first sample of a later start is not logged as the recovery of an old
    // gap.
    m_gapOpen = false;
    m_startButton->setText(uiText("开始采集"));
}

void TrendPanel::onTick()
{
    // Silent, because setConnected is what shows a lost link and decides whether the run is held
    // or ended.
    if (!linkOpen(m_transport))
        return;
    // Stands before the queue check so that the journal is synced on time even while a slow meter
    // makes ticks drop out.
    if (m_journal)
        m_journal->syncIfDue();
    // One sample request may wait behind one other request; beyond that a
    // slow meter sets the pace and ticks are dropped, not piled up.
    if (m_transport->pendingCount() > 1)
        return;
    // The reply comes later through the callback, so the sample carries the time at which it
    // arrived, not the time of the tick.
    pageRequest(
        this, m_transport, DataBlockCommand, QByteArray(), [this](const QByteArray &frame) { recordSample(frame); },
        [this](const QString &message) {
            // A tick cut off by a lost link: the page says so already.
            if (!m_interrupted)
                showStatus(uiText("采集失败: %1").arg(message));
        });
}

void TrendPanel::recordSample(const QByteArray &frame)
{
    // Values are looked up by key, so the order of the channels need not follow the order of the
    // items in the frame.
    const QHash<QString, float> values = decodeDataBlock(frame, m_items);
    m_tickValues.resize(m_channels.size());
    // A loaded run's channel that the meter does not measure gets no value
    // ("—" in the export), never a made-up zero.
    for (int i = 0; i < m_channels.size(); ++i)
        m_tickValues[i] = values.value(m_channels.at(i), std::numeric_limits<float>::quiet_NaN());
    // One clock reading serves store, journal and log, so that the three agree on the time of this
    // sample.
    const QDateTime now = QDateTime::currentDateTime();
    if (m_gapOpen) {
        m_gapOpen = false;
        // Worked out before m_lastSampleAt is overwritten below; a last sample 12340 ms ago reads
        // "12.3", and no earlier sample reads "--".
        const QString gap = m_lastSampleAt.isValid() ? QString::number(m_lastSampleAt.msecsTo(now) / 1000.0, 'f', 1)
                                                     : QStringLiteral("--");
        // The sample is not in the store yet, hence the + 1: with 120 points held, the log names
        // point 121.
        emit logMessage(uiText("趋势采集恢复: 第 %1 点 (%2), 间隔 %3 秒, 其间无数据")
                            .arg(m_store.tickCount() + 1)
                            .arg(now.toString(QStringLiteral("HH:mm:ss.zzz")), gap));
    }
    m_lastSampleAt = now;
    // The store takes milliseconds since midnight, while the journal takes the full date and time,
    // which the recovery prompt later shows.
    m_store.append(now.time().msecsSinceStartOfDay(), m_tickValues.constData());
    if (m_journal)
        m_journal->append(now, m_tickValues.constData(), m_tickValues.size());
    // Marks the data as newer than the last export, so that the destructor keeps the journal.
    ++m_changes;
    rebuildSeries();
    showStatus(runningStatus());
}

void TrendPanel::showStatus(const QString &text)
{
    m_status->setText(text);
    // Status texts set through here keep the activity in step with m_running, so the flag must be
    // changed before the call.
    m_activity->update(m_running);
}

QString TrendPanel::runningStatus() const
{
    const qint64 ticks = m_store.tickCount();
    QString text = uiText("采集中 · %1 点 · 通道 %2 个 · %3")
                       .arg(ticks)
                       .arg(m_channels.size())
                       .arg(ticks > 0 ? TrendStore::timeText(m_store.timeOfDay(ticks - 1)) : QString());
    // Said on every tick, so it cannot scroll away unseen.
    if (m_running && (!m_journal || !m_journal->isWritable())) {
        text += uiText(" · 采集记录写入失败, 程序意外退出时数据将丢失");
        const QString reason = m_journal ? writeFailureReason(m_journal->path(), m_journal->errorString()) : QString();
        if (!reason.isEmpty())
            text += uiText(" (原因: %1)").arg(reason);
    }
    return text;
}

void TrendPanel::startJournal()
{
    // The result is not checked here: when no writable journal comes of it, the run goes on in
    // memory and runningStatus says so on each sample.
    m_journal = TrendJournal::create(m_channels);
}

void TrendPanel::endJournal()
{
    if (m_journal)
        m_journal->finish();
    // An empty pointer tells onStartStop that the next start needs a new journal.
    m_journal.reset();
}

// Gives null for a key that the meter's item list does not know, which can come from a loaded run.
// The pointer leads into m_items and holds as long as that list is not changed.
const MeasurementItem *TrendPanel::itemOf(const QString &key) const
{
    const auto it = m_itemIndex.constFind(key);
    return it == m_itemIndex.constEnd() ? nullptr : &m_items.at(it.value());
}

bool TrendPanel::isListed(const QString &key) const
{
    // The same condition by which the constructor fills the list, so a true result means that the
    // key has an entry to tick.
    return itemOf(key) && !isHiddenItem(key);
}

void TrendPanel::rebuildSeries()
{
    // The chart's own limit bounds the points fetched per curve, so a redraw does not grow with
    // the length of the run.
    const int window = m_chart->maxPoints();
    // A loaded run of thousands of channels is drawn as far as a chart can
    // show curves: as many as the meter has items.
    const int drawn = std::min(m_channels.size(), m_items.size());
    QList<CurveSeries> series;
    series.reserve(drawn);
    for (int i = 0; i < drawn; ++i) {
        const QString &key = m_channels.at(i);
        const MeasurementItem *item = itemOf(key);
        CurveSeries s;
        // A channel unknown to the item list is drawn under its raw key and without a unit.
        s.name = item ? item->name : key;
        s.unit = item ? item->unit : QString();
        // The eight colours repeat: the ninth curve, with i = 8, gets the first colour again.
        s.color = QColor(channelColors[i % int(std::size(channelColors))]);
        // i is the column in the store, which works because the store was given the same channels
        // in the same order.
        s.points = m_store.newest(i, window);
        series.append(s);
    }
    m_chart->setSeries(series);
}

void TrendPanel::onWindowChanged(int points)
{
    // Goes first, as rebuildSeries reads the number of points back from the chart.
    m_chart->setMaxPoints(points);
    rebuildSeries();
    saveTrendSettings();
}

void TrendPanel::clearSamples()
{
    m_store.clear();
    // The last sample time goes with the samples, so a gap that is still open is later logged as
    // "--" and not measured from a cleared sample.
    m_lastSampleAt = QDateTime();
    // The cleared samples are gone for good; a running acquisition goes on
    // in a new journal, with the channels the meter measures.
    endJournal();
    if (!m_unlisted.isEmpty()) {
        m_unlisted.clear();
        // Rebuilds the columns from the ticks alone. The old journal is already ended, so its
        // channels are not touched.
        onPickChanged();
    }
    // Only now, after the columns are final, since the new journal is created with m_channels as
    // it stands.
    if (m_running)
        startJournal();
    m_chart->clearPoints();
    showStatus(uiText("已清空采集数据"));
}

// One header for the time and one per channel in column order, so three channels give four
// headers.
QStringList TrendPanel::exportHeaders() const
{
    QStringList headers{uiText("时间")};
    for (const QString &key : m_channels) {
        const MeasurementItem *item = itemOf(key);
        headers << (item ? captionOf(*item, QString()) : key);
    }
    return headers;
}

void TrendPanel::onExport()
{
    if (m_store.tickCount() == 0) {
        UserPrompt::information(this, uiText("提示"), uiText("暂无采集数据"));
        return;
    }
    const QString proposed = uiText("趋势数据_%1.xlsx").arg(exportStamp());
    const QString path = UserPrompt::saveFileName(this, uiText("导出趋势数据"), proposed, uiText("Excel 文件 (*.xlsx)"));
    if (!path.isEmpty())
        exportTo(path);
}

bool TrendPanel::exportTo(const QString &path)
{
    // Rows are written straight from the store: a day of 66 channels needs
    // no more memory than it already takes, and the event loop keeps
    // serving the meter and the window while the file is written.
    const QStringList headers = exportHeaders();
    const QList<int> widths = QVector<int>(headers.size(), ExportColumnWidth).toList();
    // Samples may arrive while the file is written, so the counter is taken beforehand. If it is
    // 500 here and 503 at the end, the export counts for 500 and the destructor still keeps the
    // journal.
    const qint64 changes = m_changes;
    TrendRows rows(m_store);
    UserPrompt::Progress progress(this, uiText("正在导出趋势数据…"), rows.rowCount());
    const bool written = writeTableXlsx(path, headers, widths, rows,
                                        [&progress](qint64 done, qint64) { return progress.advance(done); });
    // Asked before the result of the write, so that a cancelled export is not reported as a failed
    // one.
    if (progress.wasCancelled()) {
        showStatus(uiText("已取消导出"));
        return false;
    }
    if (!written) {
        UserPrompt::warning(this, uiText("导出失败"),
                            withWriteFailureReason(uiText("写入 %1 失败").arg(path), path, lastWorkbookError()));
        return false;
    }
    m_exportedChanges = changes;
    QString text = uiText("已导出: %1").arg(path);
    // headers includes the time column, so this compares the full width of the table with the
    // limit of one sheet.
    if (headers.size() > SheetColumnLimit)
        text += uiText(" (通道多于一个工作表的列数, 分 %1 个工作表写入, 每个工作表首列为时间)")
                    .arg(tableSheetCount(rows.rowCount(), headers.size()));
    showStatus(text);
    return true;
}

void TrendPanel::offerUnfinishedRun()
{
    // Loading fills the store, so a run is offered only while nothing is being sampled or held.
    if (m_running || m_store.tickCount() > 0)
        return;
    const QString when = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    for (const QString &path : TrendJournal::unfinished()) {
        std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
        // A journal that cannot be claimed is passed over without a message.
        if (!journal)
            continue;
        bool unreadable = false;
        const QDateTime first = journal->firstTick(&unreadable);
        if (!first.isValid()) {
            if (!unreadable) { // nothing but headers: nothing was recorded
                journal->finish();
                continue;
            }
            // Noted before setAside, because the message needs the old path if the renaming fails.
            const QString original = journal->path();
            QString why;
            const QString aside = journal->setAside(&why);
            UserPrompt::information(this, uiText("采集记录无法读取"),
                                    uiText("上次的一份趋势采集记录无法读取, 其中没有能载入的数据。") + QLatin1Char('\n')
                                        + whereKept(aside, original, why));
            continue;
        }
        const int answer = UserPrompt::choice(
            this, uiText("未完成的趋势采集"),
            uiText("上次的趋势采集有未导出的数据 (开始于 %1, 最后记录于 %2)。\n"
                   "载入后可查看并导出为 Excel; 丢弃将删除这份采集记录。")
                .arg(first.toString(when), journal->lastWritten().toString(when)),
            {uiText("载入"), uiText("丢弃"), uiText("稍后")});
        if (answer == 0) {
            if (loadRun(std::move(journal)))
                onExport();
            // One run per call: the store may now be filled, and any further journals are not
            // looked at.
            return;
        }
        // Answer 1 is discard. Later, any other answer, or a refused confirmation ends the whole
        // loop, while a confirmed discard goes on to the next journal.
        if (answer != 1
            || !UserPrompt::question(this, uiText("丢弃采集记录"), uiText("确定删除这份采集记录吗? 删除后无法恢复。")))
            return; // stays for the next start
        journal->finish();
    }
}

// Takes over the journal and fills the store from it, then makes ticks, channels and chart follow.
// Returns false, with the store empty and back on the picked channels, when loading fails or is
// cancelled.
bool TrendPanel::loadRun(std::unique_ptr<TrendJournal> journal)
{
    emit showRequested();
    UserPrompt::Progress progress(this, uiText("正在载入采集记录…"), QFileInfo(journal->path()).size());
    const TrendJournal::LoadResult loaded =
        journal->load(m_store, [&progress](qint64 done, qint64) { return progress.advance(done); });
    if (!loaded.ok) {
        // load() works directly on m_store, so whatever it had read by then is removed and the
        // store gets back the channels that the page still has.
        m_store.clear();
        m_store.setChannels(m_channels);
        if (progress.wasCancelled())
            showStatus(uiText("已取消载入"));
        else
            UserPrompt::warning(this, uiText("载入失败"), uiText("读取 %1 失败: %2").arg(journal->path(), loaded.error));
        return false;
    }
    QString aside;
    // The journal may come back null when no copy could be made; the loaded data is then held in
    // the store until a start opens a new journal.
    if (!loaded.complete())
        journal = keepDamaged(std::move(journal), loaded, &aside);
    // The run's own channels, in its order: the listed ones become the
    // ticked ones, the others are held as they are.
    const QStringList &channels = m_store.channels();
    m_unlisted.clear();
    {
        QSet<QString> listed;
        for (const QString &key : channels) {
            // A repeated key is kept as a column of its own: U1, X, U1 gives U1 as listed and X,
            // U1 as unlisted.
            if (isListed(key) && !listed.contains(key))
                listed.insert(key);
            else
                m_unlisted << key;
        }
        // Otherwise each changed tick would run onPickChanged, which puts the columns in list
        // order while the loaded values stand in the order of the run.
        const QSignalBlocker quiet(m_list);
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem *entry = m_list->item(row);
            entry->setCheckState(listed.contains(entry->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Set directly for the same reason: the order has to remain that of the loaded run.
    m_channels = channels;
    m_journal = std::move(journal);
    if (m_journal)
        m_journal->setChannels(m_channels);
    // Counts the loaded run as not yet exported, so closing the page without an export leaves its
    // journal for the next start.
    ++m_changes;
    rebuildSeries();
    saveTrendSettings();
    QString text = uiText("已载入未完成的采集: 共 %1 点, 通道 %2 个").arg(m_store.tickCount()).arg(m_channels.size());
    QStringList unknown; // m_unlisted also holds a listed key named twice
    for (const QString &key : qAsConst(m_unlisted)) {
        if (!isListed(key))
            unknown << key;
    }
    if (!unknown.isEmpty())
        text += uiText(" (其中 %1 个本程序未列出, 按原名保留: %2)").arg(unknown.size()).arg(someKeys(unknown));
    if (loaded.dropped > 0)
        text += uiText(" (%1 行记录不完整, 已略去)").arg(loaded.dropped);
    // Compares against the curves really drawn, which rebuildSeries limits to the number of meter
    // items.
    if (m_chart->series().size() < m_channels.size())
        text += uiText(" · 图中显示前 %1 个通道").arg(m_chart->series().size());
    if (!aside.isEmpty())
        text += uiText(" · 原记录已另存为 %1").arg(QDir::toNativeSeparators(aside));
    showStatus(text);
    return true;
}

// Puts the damaged journal aside and returns a new one with its readable part, or null when the
// copy fails or is cancelled. aside receives the new path, or stays empty if the renaming failed.
std::unique_ptr<TrendJournal> TrendPanel::keepDamaged(std::unique_ptr<TrendJournal> journal,
                                                      const TrendJournal::LoadResult &loaded, QString *aside)
{
    const QString original = journal->path();
    QString why;
    *aside = journal->setAside(&why);
    // Lets go of the damaged journal before copyReadable reads the same file.
    journal.reset();
    // What was read lives on in a journal of its own, like any loaded run.
    const QString source = aside->isEmpty() ? original : *aside;
    UserPrompt::Progress progress(this, uiText("正在另存可读取的采集记录…"), QFileInfo(source).size());
    QString copyError;
    std::unique_ptr<TrendJournal> copy = TrendJournal::copyReadable(
        source, [&progress](qint64 done, qint64) { return progress.advance(done); }, &copyError);

    QString text = uiText("这份采集记录有 %1 行无法读取。").arg(loaded.dropped) + QLatin1Char('\n')
        + whereKept(*aside, original, why) + QStringLiteral("\n\n") + uiText("能读取的 %1 点已载入。").arg(loaded.ticks);
    if (loaded.keysFromDamagedLine)
        text += QLatin1Char('\n') + uiText("第一行 (通道名) 已损坏, 通道按该行残存的名称载入, 请与原文件核对。");
    // The user is told that the loaded points have no new journal, because after a crash the
    // damaged file would be their one source.
    if (!copy)
        text += QLatin1Char('\n')
            + uiText("载入的数据未能另存为新的采集记录 (%1); 程序意外退出时, 它们只在上面的文件中。")
                  .arg(progress.wasCancelled() ? uiText("已取消") : copyError);
    UserPrompt::information(this, uiText("采集记录不完整"), text);
    return copy;
}
