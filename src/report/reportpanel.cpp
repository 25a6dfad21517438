// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportpanel.h"

#include "prompt/modaldialog.h"
#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "data/reportnumber.h"
#include "data/valueformat.h"
#include "link/kvtransport.h"
#include "pages/calibpanel.h"
#include "pages/exporttable.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/pageactivity.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "pages/recordpanel.h"
#include "pages/testpage.h"
#include "pages/steppanel.h"
#include "archive/archivedialog.h"
#include "steady/loadreading.h"
#include "report/reportarchive.h"
#include "report/reportdocument.h"
#include "report/reportpdf.h"
#include "report/reportpreviewdialog.h"
#include "report/reportverdict.h"
#include "steady/steadyrunbar.h"
#include "steady/steadystaterun.h"
#include "report/testinfodialog.h"
#include "report/verdictpanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Holds the data of one test session and shows it as a table of load steps with the verdict below.
// Live values arrive by a single import or by the guided run, and both end in storeReading;
// results of the other test pages arrive through syncFrom. After a change the table and the
// verdict are drawn again from the data, which also marks the session as not yet archived.
// Delivered reports carry one print time and are archived through the reportFileWritten signal.
// Storing or queueing the session, clearing the page or opening an archive entry removes the mark
// again, and it has to be reset after the redraw that sets it.
constexpr quint8 DataBlockCommand = 0x9A;

// The columns stand in the same order as in the printed load table, but power stays in watts here.
constexpr int Columns = 14;

// The position in tableColumns is the column number that refreshTable writes to, so moving an
// entry means changing that method as well.
struct TableColumn
{
    const char *header;
    const char *toolTip;
    // The starting width in pixels; refreshTable may widen the column later.
    int width;
};

const TableColumn tableColumns[Columns] = {
    { "负载", "负载", 78 },
    { "功率(W)", "有功功率", 92 },
    { "UA(V)", "电压 A", 72 },
    { "UB(V)", "电压 B", 72 },
    { "UC(V)", "电压 C", 72 },
    { "IA(A)", "电流 A", 72 },
    { "IB(A)", "电流 B", 72 },
    { "IC(A)", "电流 C", 72 },
    { "功率因数", "稳态功率因数", 112 },
    { "频率(Hz)", "稳态频率", 106 },
    { "ΔU0(%)",
      "相对空载电压的偏差(过程数据; 标准定义的稳态电压偏差 δUst 是整机一个值, 见下方汇总行)", 84 },
    { "Δf0(%)", "相对空载频率的偏差(过程数据)", 84 },
    { "δu(%)", "电压调制 δu (本档波动试验)", 78 },
    { "βf(%)", "稳态频率带 βf (本档波动试验)", 78 },
};


} // namespace

// The order of the steps matters: the import button comes before the run controls, which enable
// it, and the run controls come before setConnected, which asks the run for its state.
ReportPanel::ReportPanel(QWidget *parent)
    : QWidget(parent)
    , m_status(new QLabel(this))
    , m_notice(m_status)
    , m_table(new QTableWidget(ReportData::RowCount, Columns, this))
    , m_verdict(new VerdictPanel(m_status, this))
    , m_archive(new ReportArchive(this))
    , m_archiveStatus(new QLabel(this))
    , m_rowNotes(ReportData::RowCount)
{
    QVBoxLayout *layout = pageLayout(this, m_status);
    QHBoxLayout *buttons = addToolRow(layout);
    // Takes the row variable by reference. Once buttons points to the second tool row further
    // down, the same helper adds its buttons there.
    auto addButton = [this, &buttons](const char *text, void (ReportPanel::*slot)()) {
        auto *button = new QPushButton(uiText(text), this);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    m_importButton = addButton("导入到选中档", &ReportPanel::onImportCurrent);
    m_importButton->setToolTip(uiText("把当前实时值导入选中的档位行 (双击表格那一行也可以)"));
    addButton("填写试验信息", &ReportPanel::onEditInfo);
    addButton("生成报告 (Excel)", &ReportPanel::onExport);
    addButton("预览报告", &ReportPanel::onPreview);
    addButton("全部同步", &ReportPanel::onSyncAll);
    addButton("清空记录", &ReportPanel::onClearAll);
    buttons->addSpacing(14);
    // Made by hand because addButton connects to slots of this page only, while this one belongs
    // to the verdict panel.
    auto *exportVerdict = new QPushButton(uiText("导出判定 (Excel)"), this);
    connect(exportVerdict, &QPushButton::clicked, m_verdict, &VerdictPanel::onExport);
    buttons->addWidget(exportVerdict);
    buttons->addStretch(1);
    buildRunControls(layout);
    // The archive has a row of its own, with its own status: the page's
    // status line keeps telling what the other buttons did.
    buttons = addToolRow(layout);
    addButton("归档", &ReportPanel::onArchive)
        ->setToolTip(uiText("把这次试验 (报告数据、曲线、已生成的报告) 存入试验档案"));
    addButton("试验档案...", &ReportPanel::onArchiveList);
    m_archiveStatus->setObjectName(QStringLiteral("archiveStatus"));
    // Long server messages wrap instead of widening the window.
    m_archiveStatus->setWordWrap(true);
    m_archiveStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buttons->addWidget(m_archiveStatus, 1);

    buildTable();
    // The verdict under the load steps: the table keeps the height of its
    // eleven rows, the verdict takes the rest and scrolls; the user may
    // shrink or fold it, and the page remembers the split.
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(m_verdict);
    split->setCollapsible(0, false);
    split->setCollapsible(1, true);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Has to follow the addWidget calls, since the saved sizes apply to widgets already in the
    // splitter. On a first run there is no saved state, and the default split stays.
    split->restoreState(QSettings().value(QStringLiteral("report/splitter")).toByteArray());
    connect(split, &QSplitter::splitterMoved, this,
            [split] { QSettings().setValue(QStringLiteral("report/splitter"), split->saveState()); });
    layout->addWidget(split, 1);
    // Shows the verdict of the still empty data. It also sets m_unarchived, which is why the flag
    // is reset further down.
    updateVerdict();

    setConnected(false);
    connect(m_archive, &ReportArchive::statusChanged, m_archiveStatus, &QLabel::setText);
    // Archiving hangs on the signal: each report file announced by it is archived at once, before
    // the emitting call returns.
    connect(this, &ReportPanel::reportFileWritten, this, &ReportPanel::archiveReportFile);
    // A page nobody has used yet must not ask for confirmation when an archive entry is opened.
    m_unarchived = false;
    // The modulation page learns the target once the main window has wired
    // the signal, that is after this constructor.
    QTimer::singleShot(0, this, &ReportPanel::announceSyncTarget);
    QTimer::singleShot(0, this, &ReportPanel::announceClass);
    // Once the location is known: a server is connected in the background,
    // and what an earlier run left in the outbox goes out.
    QTimer::singleShot(0, m_archive, &ReportArchive::archive);
}

// Computes the verdict afresh from the whole data, so no caller has to know which part changed.
// Whoever has just stored, cleared or loaded the session must reset m_unarchived after this call,
// not before.
void ReportPanel::updateVerdict()
{
    // Every change of the report data passes here.
    m_unarchived = true;
    m_verdict->setVerdict(reportVerdict(m_data));
}

// Class and edition go out together, because the limits depend on both. Sent at start, after the
// test information was edited and after an archive entry was opened.
void ReportPanel::announceClass()
{
    emit performanceClassChanged(m_data.info.performanceClass, m_data.info.standardEdition);
}

// Creates every cell once. refreshTable only changes texts and tooltips and relies on each item
// being there.
void ReportPanel::buildTable()
{
    for (int c = 0; c < Columns; ++c) {
        auto *head = new QTableWidgetItem(uiText(tableColumns[c].header));
        head->setToolTip(uiText(tableColumns[c].toolTip));
        m_table->setHorizontalHeaderItem(c, head);
    }
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Its size hint is all eleven rows, which the page's splitter gives it.
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < Columns; ++c)
        m_table->setColumnWidth(c, tableColumns[c].width);

    for (int r = 0; r < ReportData::RowCount; ++r) {
        for (int c = 0; c < Columns; ++c) {
            // The label is written here only; refreshTable leaves the text of column 0 alone.
            auto *item = new QTableWidgetItem(c == 0 ? m_data.loadRows.at(r).label : missingValue());
            item->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    // Comes before the selection signal is connected, so it announces nothing; the first
    // announcement is the one the constructor defers.
    m_table->selectRow(0);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The guided run fills the rows meanwhile.
        if (!m_run->isRunning())
            importToRow(row);
    });
    // The selected row is where a modulation result goes, so each change of selection is passed
    // on.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ReportPanel::announceSyncTarget);
}

// Single imports and the guided run must talk to the same meter, so both get the transport
// together.
void ReportPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
    m_run->setTransport(transport);
}

// Any page may be null; the sync methods check for that. Call it once: a second call with the same
// pages would connect evidenceRead again, and each curve would be kept twice.
void ReportPanel::setSourcePages(FlickerPanel *flicker, StepPanel *step, CalibPanel *calib, HarmonicPanel *harmonic)
{
    m_flicker = flicker;
    m_step = step;
    m_calib = calib;
    m_harmonic = harmonic;
    if (step)
        connect(step, &StepPanel::evidenceRead, this, &ReportPanel::keepEvidence);
    if (calib)
        connect(calib, &CalibPanel::evidenceRead, this, &ReportPanel::keepEvidence);
}

// No pointer is stored, because this page supplies curves for the archive but no result to sync.
// Unlike the pages above, it must not be null.
void ReportPanel::setRecordPage(RecordPanel *record)
{
    connect(record, &RecordPanel::evidenceRead, this, &ReportPanel::keepEvidence);
}

// The common end of the evidenceRead signals from the step, calibration and record pages.
void ReportPanel::keepEvidence(const ArchiveCurve &curve)
{
    m_archive->keepCurve(curve);
    // A curve read is part of the session, as much as a row.
    m_unarchived = true;
}

void ReportPanel::setArchiveLocation(const ArchiveLocation &location)
{
    m_archive->setLocation(location);
}

// These values only go into the archive entry as part of the bench description. The report itself
// calculates with the rated values of the test information.
void ReportPanel::setMeterRatedValues(double ratedVoltage, double ratedFrequency)
{
    m_meterVoltage = ratedVoltage;
    m_meterFrequency = ratedFrequency;
}

void ReportPanel::setConnected(bool ok)
{
    if (!ok && m_run->isRunning()) {
        // A run the lost link broke off is not taken up again by itself;
        // after the reconnect the page still says why it stopped.
        const bool lost = m_transport && m_transport->isReconnecting();
        // Stopping writes the run's closing text to the status line. The reconnect state is
        // therefore read before this call, and the held message is put together after it.
        m_run->stop();
        // The status line now tells how far the run came.
        if (lost)
            m_notice.hold(uiText("读取中断: %1").arg(KvTransport::dropMessage()) + QStringLiteral("  ·  ")
                          + m_status->text());
    }
    // Comes last, so that a message held above is already in place when the link state is shown.
    m_notice.showLink(ok, uiText("已连接 · 加负载后选中该档, 点「导入到选中档」(双击那一行也行)"));
}

void ReportPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    announceSyncTarget();
}

// The selected row wins. Without a selection it is the last row with live values: with data in
// rows 0, 3 and 5 the result is 5. Without either it is -1, which callers have to expect.
int ReportPanel::syncTargetRow() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (!selected.isEmpty())
        return selected.first()->row();
    for (int r = m_data.loadRows.size() - 1; r >= 0; --r) {
        if (m_data.loadRows.at(r).hasData)
            return r;
    }
    return -1;
}

// An empty label tells the receiver that there is no target row.
void ReportPanel::announceSyncTarget()
{
    const int row = syncTargetRow();
    emit syncTargetChanged(row < 0 ? QString() : m_data.loadRows.at(row).label);
}

// Redraws all rows, not just the changed one: a new no-load reading changes the ΔU0 and Δf0 of
// every other row with data.
void ReportPanel::refreshTable()
{
    for (int r = 0; r < m_data.loadRows.size(); ++r) {
        const LoadRow &row = m_data.loadRows.at(r);
        auto put = [this, r](int col, const QString &text) { m_table->item(r, col)->setText(text); };
        if (row.hasData) {
            const double values[9] = { row.power, row.ua, row.ub, row.uc, row.ia,
                                       row.ib, row.ic, row.pf, row.frequency };
            const int decimals[9] = { 2, 2, 2, 2, 4, 4, 4, 3, 3 };
            for (int i = 0; i < 9; ++i)
                put(1 + i, reportNumber(values[i], decimals[i]));
            // Without a usable no-load value the result is NaN, which prints as absent.
            put(10, reportNumber(m_data.voltageFromNoLoad(row), 2));
            put(11, reportNumber(m_data.frequencyFromNoLoad(row), 4));
        } else {
            for (int c = 1; c <= 11; ++c)
                put(c, missingValue());
        }
        // Shown by their own flags, so a modulation result stays visible on a row that has no live
        // values.
        put(12, reportNumber(row.hasDu, row.du, 2));
        put(13, reportNumber(row.hasBetaF, row.betaF, 3));
        // How the live values were taken: the modulation results are not.
        for (int c = 0; c <= 11; ++c)
            m_table->item(r, c)->setToolTip(m_rowNotes.at(r));
    }
    // A number cut to "41.2…" is no reading: a column grows to its widest
    // value, and never shrinks below the width it was given.
    const QAbstractItemView *view = m_table;
    // A column 72 wide with a text needing 85 becomes 85 and stays there when the text gets
    // shorter. The call goes through the base class because QTableView makes its own
    // sizeHintForColumn protected.
    for (int c = 0; c < Columns; ++c)
        m_table->setColumnWidth(c, qMax(m_table->columnWidth(c), view->sizeHintForColumn(c)));
    // New data can move the target even when the selection did not change, namely when nothing is
    // selected.
    announceSyncTarget();
    updateVerdict();
}

void ReportPanel::onImportCurrent()
{
    const int row = m_table->currentRow();
    if (row < 0) {
        m_status->setText(uiText("请先在档位表里点选一个档位行 (双击那一行也可以)"));
        return;
    }
    importToRow(row);
}

// The read is asynchronous: this method returns after sending the request, and the reply arrives
// later in storeLiveValues. The row is fixed in the callback, so selecting another one meanwhile
// does not redirect the values.
void ReportPanel::importToRow(int row)
{
    if (!linkOpen(m_transport)) {
        UserPrompt::information(this, uiText("提示"), uiText("未连接, 无法读取仪表数据"));
        return;
    }
    if (row < 0 || row >= m_data.loadRows.size()) {
        m_status->setText(uiText("请先在表里选中一个负载档"));
        return;
    }
    m_status->setText(uiText("正在读取当前数据 ..."));
    pageRequest(
        this, m_transport, DataBlockCommand, QByteArray(),
        [this, row](const QByteArray &frame) { storeLiveValues(row, frame); },
        [this](const QString &message) { m_notice.showReadFailure(m_transport, uiText("读取失败: %1"), message); });
}

// An unreadable frame leaves the row exactly as it was.
void ReportPanel::storeLiveValues(int row, const QByteArray &frame)
{
    if (!LoadReading::isReadable(frame)) {
        m_status->setText(uiText("回送帧异常, 读取失败"));
        return;
    }
    // The empty note removes the tooltip of an earlier steady-state mean, which no longer
    // describes these values.
    storeReading(row, LoadReading::fromDataBlock(frame), QString());
    const LoadRow &target = m_data.loadRows.at(row);
    // The message shows the mean of the three phase currents: 10, 11 and 12 A give 11 A. It is
    // read back from the row, so it tells what was stored.
    const double current = (target.ia + target.ib + target.ic) / 3;
    m_status->setText(uiText("已导入「%1」档:  U %2 / %3 / %4 V  ·  I %5 A  ·  P %6 W  ·  F %7 Hz")
                          .arg(target.label, reportNumber(target.ua, 2), reportNumber(target.ub, 2),
                               reportNumber(target.uc, 2), reportNumber(current, 4), reportNumber(target.power, 2),
                               reportNumber(target.frequency, 3)));
}

// Both ways of taking a reading end here. The modulation results already in the row stay, since
// setReading replaces the live values only.
void ReportPanel::storeReading(int row, const LoadReading &reading, const QString &note)
{
    m_data.loadRows[row].setReading(reading);
    m_data.loadRows[row].importedAt = QDateTime::currentDateTime();
    // Set before refreshTable, which copies the notes into the tooltips.
    m_rowNotes[row] = note;
    // The selection follows the filled row, so a modulation result synced next goes to the same
    // load step.
    m_table->selectRow(row);
    refreshTable();
}

void ReportPanel::buildRunControls(QVBoxLayout *layout)
{
    m_runBar = new SteadyRunBar(this);
    m_run = m_runBar->run();
    m_guided = new PageActivity(m_status, this);
    layout->addWidget(m_runBar);
    connect(m_runBar, &SteadyRunBar::startRequested, this, &ReportPanel::onStartRun);
    connect(m_runBar, &SteadyRunBar::skipRequested, this, [this] {
        m_status->setText(uiText("已跳过「%1」档").arg(m_data.loadRows.at(m_run->currentRow()).label));
    });
    m_run->setRowCheck([this](int r) { return mayFillRow(r); });
    // The table follows the run, and through the selection signal the sync target does too.
    connect(m_run, &SteadyStateRun::rowEntered, m_table, &QTableWidget::selectRow);
    connect(m_run, &SteadyStateRun::rowSettled, this, &ReportPanel::onRowSettled);
    connect(m_run, &SteadyStateRun::progress, m_status, &QLabel::setText);
    connect(m_run, &SteadyStateRun::finished, this, &ReportPanel::onRunFinished);
    // After the page's own handling, so the status line is the one to tell.
    const auto tell = [this] { m_guided->update(m_run->isRunning(), m_run->completion()); };
    // Qt calls slots in the order they were connected, so these connections have to stay below the
    // ones that write the status line.
    connect(m_run, &SteadyStateRun::rowEntered, this, tell);
    connect(m_run, &SteadyStateRun::rowSettled, this, tell);
    connect(m_run, &SteadyStateRun::progress, this, tell);
    connect(m_run, &SteadyStateRun::finished, this, tell);
    showRunning(false);
}

// Locks the single import while the run fills rows. The double-click in the table is not covered
// by the button and checks the run itself.
void ReportPanel::showRunning(bool running)
{
    m_runBar->showRunning(running);
    m_importButton->setEnabled(!running);
}

void ReportPanel::onStartRun()
{
    if (!linkOpen(m_transport)) {
        UserPrompt::information(this, uiText("提示"), uiText("未连接, 无法读取仪表数据"));
        return;
    }
    const double rated = m_data.ratedPower();
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(rated > 0)) {
        UserPrompt::information(this, uiText("提示"),
                                uiText("请先在「填写试验信息」里填写额定功率 kW: 各档的负载按它计算"));
        return;
    }
    // Without a current row the table reports -1, and the run then starts at the first step.
    const int first = qMax(0, m_table->currentRow());
    // Buttons and status are set before start(), so that whatever the run reports from within that
    // call is not overwritten afterwards.
    showRunning(true);
    m_status->setText(uiText("自动采集稳态: 从「%1」档开始, 稳定时间 %2 s")
                          .arg(m_data.loadRows.at(first).label, QString::number(m_runBar->settleSeconds())));
    m_run->start(first, rated);
}

// Rows without live values pass without a question, even if they hold modulation results, because
// a new reading leaves those in place. A refusal keeps the old values and says so in the status
// line.
bool ReportPanel::mayFillRow(int row)
{
    const LoadRow &target = m_data.loadRows.at(row);
    if (!target.hasData)
        return true;
    if (UserPrompt::question(this, uiText("确认"), uiText("「%1」档已有数据, 用稳态平均值覆盖吗?").arg(target.label)))
        return true;
    m_status->setText(uiText("已跳过「%1」档").arg(target.label));
    return false;
}

// The number of readings and the time span stay with the row as its tooltip, which tells a steady
// mean from a single import.
void ReportPanel::onRowSettled(int row, const LoadReading &mean, int readings, double seconds)
{
    const QString span = reportNumber(seconds, 1);
    const QString count = QString::number(readings);
    storeReading(row, mean, uiText("稳态平均值: %1 次读数, 历时 %2 s").arg(count, span));
    m_status->setText(
        uiText("已记录「%1」档: %2 次读数的平均值 (稳定 %3 s)").arg(m_data.loadRows.at(row).label, count, span));
}

// Also reached when setConnected stops the run, so the buttons come back after a lost link as
// well.
void ReportPanel::onRunFinished(const QString &text)
{
    showRunning(false);
    m_status->setText(text);
}

// The second argument matters for load steps only, where 1 means a load decrease. An unknown kind
// takes nothing over.
void ReportPanel::syncFrom(int kind, int sub)
{
    switch (kind) {
    case ReportData::Modulation:
        syncModulation();
        break;
    case ReportData::LoadStep:
        syncLoadStep(sub == 1);
        break;
    case ReportData::Setting:
        syncSetting();
        break;
    case ReportData::Harmonics:
        syncHarmonics();
        break;
    default:
        break;
    }
    // Step, setting and harmonics results have no cells in the table, so this call is what brings
    // them into the verdict.
    updateVerdict();
}

void ReportPanel::syncModulation()
{
    if (!m_flicker || !m_flicker->hasResult()) {
        m_status->setText(uiText("波动试验还没有数据, 请先在该页做一次试验"));
        return;
    }
    // The row is the one announced to the modulation page. It may be -1 here; the answer to that
    // comes back as the status text.
    const ReportData::Taken taken = m_data.takeModulation(syncTargetRow(), m_flicker->result());
    m_status->setText(taken.status);
    if (taken.changed)
        refreshTable();
}

// The caller states the direction; onSyncAll derives it from the result the step page holds.
void ReportPanel::syncLoadStep(bool decrease)
{
    if (!m_step || !m_step->hasResult()) {
        m_status->setText(uiText("突加 / 突卸还没有数据, 请先在该页读取曲线"));
        return;
    }
    m_status->setText(m_data.takeStep(decrease, m_step->result()).status);
}

void ReportPanel::syncSetting()
{
    if (!m_calib || !m_calib->hasSummary()) {
        m_status->setText(uiText("整定汇总还没有数据, 请先在该页读取"));
        return;
    }
    m_status->setText(m_data.takeSetting(m_calib->summary()).status);
}

// Also false when there is no result. That does no harm, because syncLoadStep then stops at the
// same check.
bool ReportPanel::heldStepIsDecrease() const
{
    return m_step && m_step->hasResult() && m_step->result().isLoadDecrease();
}

void ReportPanel::syncHarmonics()
{
    // A page that was not set gives empty lists and so ends in the same message as one without
    // data.
    const QVector<float> voltage = m_harmonic ? m_harmonic->voltageHarmonics() : QVector<float>();
    const QVector<float> current = m_harmonic ? m_harmonic->currentHarmonics() : QVector<float>();
    if (voltage.isEmpty() || current.isEmpty()) {
        m_status->setText(uiText("谐波还没有数据, 请先在该页读取"));
        return;
    }
    // The first element of each list is passed on as the distortion value. Voltage and current are
    // taken together or not at all.
    m_status->setText(m_data.takeHarmonics(voltage.first(), current.first()).status);
}

void ReportPanel::onSyncAll()
{
    syncFrom(ReportData::Modulation);
    // The load step page knows which direction its held result is.
    syncFrom(ReportData::LoadStep, heldStepIsDecrease() ? 1 : 0);
    syncFrom(ReportData::Setting);
    syncFrom(ReportData::Harmonics);
    // Replaces the messages of the four single syncs. If harmonics alone has never been taken
    // over, it reads 3 / 4.
    m_status->setText(uiText("全部同步完成: %1 / %2 项有数据").arg(m_data.syncedKinds()).arg(int(ReportData::KindCount)));
}

void ReportPanel::onClearAll()
{
    if (!UserPrompt::question(this, uiText("确认"), uiText("确定清空档位记录和已同步的试验结果吗?")))
        return;
    m_data.clearResults();
    // The notes are kept outside the report data, so clearResults does not reach them. They must
    // be gone before the table is redrawn.
    for (QString &note : m_rowNotes)
        note.clear();
    refreshTable();
    // A new session begins, with the date and time of its own reports.
    m_archive->startSession();
    // Must follow refreshTable, which has just set the flag again through updateVerdict.
    m_unarchived = false;
    m_status->setText(uiText("已清空"));
}

void ReportPanel::writeReport(ReportSink &sink) const
{
    ::writeReport(m_data, sink);
}

QStringList ReportPanel::previewParts() const
{
    return reportPreviewParts(m_data, printTime());
}

// A session opened from the archive keeps its stored time; otherwise it is the current time.
// Callers ask once and pass the value on, because two calls could fall into different seconds.
QDateTime ReportPanel::printTime() const
{
    return m_data.printedAt.isValid() ? m_data.printedAt : QDateTime::currentDateTime();
}

// The suffix decides, in upper or lower case; anything but .pdf is written as a workbook. Unlike
// deliverWorkbook it announces nothing, so the file is not archived.
bool ReportPanel::exportReportTo(const QString &path)
{
    const QDateTime printed = printTime();
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
        ? writeReportPdf(path, reportPreviewParts(m_data, printed))
        : writeReportXlsx(path, m_data, printed);
}

// A failed write returns before delivered(), so neither the signal nor the archive learns of a
// file that does not exist.
bool ReportPanel::deliverWorkbook(const QString &path)
{
    // One time for the file and for the archive, which keeps it with it.
    const QDateTime printed = printTime();
    if (!writeReportXlsx(path, m_data, printed))
        return false;
    delivered(path, printed);
    return true;
}

// Cancelling leaves the data and the unarchived mark as they are. The table needs no redraw,
// because its deviations refer to the no-load row and not to the rated values.
void ReportPanel::onEditInfo()
{
    TestInfoDialog dialog(m_data.info, this);
    if (ModalDialog::exec(dialog) != QDialog::Accepted)
        return;
    m_data.info = dialog.info();
    m_status->setText(uiText("试验信息已更新"));
    updateVerdict();
    announceClass();
}

void ReportPanel::onPreview()
{
    // The preview's PDF and print carry the time the preview was made.
    const QDateTime printed = printTime();
    ReportPreviewDialog dialog(reportPreviewParts(m_data, printed), this);
    // The time is captured by value, so each file written from this preview carries the same one,
    // however long the dialog stays open.
    connect(&dialog, &ReportPreviewDialog::fileWritten, this, [this, printed](const QString &path) {
        m_status->setText(uiText("报告已生成: %1").arg(path));
        delivered(path, printed);
    });
    ModalDialog::exec(dialog);
}

void ReportPanel::onExport()
{
    // There is always a report: without data it prints every value absent.
    static const ExportTexts texts { nullptr, "生成测试报告", "机组稳态性能测试报告_%1.xlsx", "写入失败: %1" };
    // The write step is deliverWorkbook, so a successful export is also announced and archived.
    exportFile(this, m_status, true, texts, uiText(texts.nameFormat).arg(exportStamp()),
               [this](const QString &path) { return deliverWorkbook(path); }, uiText("报告已生成: %1"));
}

void ReportPanel::delivered(const QString &path, const QDateTime &printed)
{
    // Set before the signal: archiveReportFile runs inside the emit and hands this time to the
    // archive.
    m_lastPrinted = printed;
    emit reportFileWritten(path);
}

// Writes the session together with the verdict now shown and returns the text for the archive's
// status line. A stored and a queued session both count as archived; after a failure the mark
// stays, and opening another entry still asks first.
QString ReportPanel::archiveSession(const QString &reportFile)
{
    // Without a transport the port name stays empty; the session can be archived all the same.
    const ReportArchive::Bench bench{ m_transport ? m_transport->portName() : QString(), m_meterVoltage,
                                      m_meterFrequency };
    const Archive::WriteResult result =
        m_archive->write(m_data, m_verdict->verdict(), bench, reportFile, m_lastPrinted);
    switch (result.outcome) {
    case Archive::Outcome::Stored:
        m_unarchived = false;
        return uiText("已归档: 档案 #%1 (%2)").arg(result.id).arg(statusClock());
    case Archive::Outcome::Queued:
        m_unarchived = false;
        return result.message;
    case Archive::Outcome::Failed:
        break;
    }
    return uiText("归档失败: %1").arg(result.message);
}

// The outcome goes to the archive's own label, so the message about the written report stays
// readable.
void ReportPanel::archiveReportFile(const QString &path)
{
    m_archiveStatus->setText(archiveSession(path));
}

void ReportPanel::onArchive()
{
    m_archiveStatus->setText(archiveSession());
}

void ReportPanel::onArchiveList()
{
    ArchiveDialog dialog(m_archive->archive(), this);
    // Accepting the dialog is not enough: an id of 0 or below means no entry was chosen.
    if (ModalDialog::exec(dialog) == QDialog::Accepted && dialog.chosenEntry() > 0)
        openArchived(dialog.chosenEntry());
}

void ReportPanel::openArchived(qint64 id)
{
    // Asked before anything is loaded, so a refusal leaves page and archive session alone.
    if (m_unarchived
        && !UserPrompt::question(this, uiText("确认"), uiText("报告页上还有没归档的内容, 打开档案会替换它们。继续吗?")))
        return;
    // Loaded into local variables first, so that a failed load leaves the current session
    // complete.
    ReportData data;
    ArchiveEntry entry;
    QDateTime printed;
    QString error;
    if (!m_archive->load(id, &data, &entry, &printed, &error)) {
        UserPrompt::warning(this, uiText("打开失败"), error);
        return;
    }
    m_data = data;
    // Has to follow the assignment above, which replaces the whole data including printedAt.
    m_data.printedAt = printed;
    // Further archiving then goes on with this entry's session instead of the one that was open
    // before.
    m_archive->continueSession(entry);
    refreshTable();
    announceClass();
    // After refreshTable, which marks any redrawn data as unarchived; what was just loaded is
    // already in the archive.
    m_unarchived = false;
    m_archiveStatus->setText(uiText("已打开档案 #%1: %2 %3 (%4)")
                          .arg(id)
                          .arg(entry.model, entry.serial, entry.created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}
