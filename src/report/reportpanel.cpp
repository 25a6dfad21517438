#include "reportpanel.h"

#include "app/modaldialog.h"
#include "app/uitext.h"
#include "app/userprompt.h"
#include "data/reportnumber.h"
#include "data/valueformat.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/calibpanel.h"
#include "pages/exporttable.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "pages/steppanel.h"
#include "report/reportdocument.h"
#include "report/reportpdf.h"
#include "report/reportpreviewdialog.h"
#include "report/reportverdict.h"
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

constexpr quint8 DataBlockCommand = 0x9A;
// Shorter replies cannot hold the values a load step takes.
constexpr int ShortestDataBlock = 106;

constexpr int Columns = 14;

struct TableColumn
{
    const char *header;
    const char *toolTip;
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

double liveValue(const QByteArray &frame, int dataOffset)
{
    return floatAt(frame, Kv::DataStart + dataOffset);
}

} // namespace

ReportPanel::ReportPanel(QWidget *parent)
    : QWidget(parent)
    , m_status(new QLabel(this))
    , m_table(new QTableWidget(ReportData::RowCount, Columns, this))
    , m_verdict(new VerdictPanel(m_status, this))
{
    QVBoxLayout *layout = pageLayout(this, m_status);
    QHBoxLayout *buttons = addToolRow(layout);
    auto addButton = [this, buttons](const char *text, void (ReportPanel::*slot)()) {
        auto *button = new QPushButton(uiText(text), this);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    addButton("导入到选中档", &ReportPanel::onImportCurrent)
        ->setToolTip(uiText("把当前实时值导入选中的档位行 (双击表格那一行也可以)"));
    addButton("填写试验信息", &ReportPanel::onEditInfo);
    addButton("生成报告 (Excel)", &ReportPanel::onExport);
    addButton("预览报告", &ReportPanel::onPreview);
    addButton("全部同步", &ReportPanel::onSyncAll);
    addButton("清空记录", &ReportPanel::onClearAll);
    buttons->addSpacing(14);
    auto *exportVerdict = new QPushButton(uiText("导出判定 (Excel)"), this);
    connect(exportVerdict, &QPushButton::clicked, m_verdict, &VerdictPanel::onExport);
    connect(m_verdict, &VerdictPanel::fileWritten, this, &ReportPanel::reportFileWritten);
    buttons->addWidget(exportVerdict);
    buttons->addStretch(1);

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
    split->restoreState(QSettings().value(QStringLiteral("report/splitter")).toByteArray());
    connect(split, &QSplitter::splitterMoved, this,
            [split] { QSettings().setValue(QStringLiteral("report/splitter"), split->saveState()); });
    layout->addWidget(split, 1);
    updateVerdict();

    setConnected(false);
    // The modulation page learns the target once the main window has wired
    // the signal, that is after this constructor.
    QTimer::singleShot(0, this, &ReportPanel::announceSyncTarget);
    QTimer::singleShot(0, this, &ReportPanel::announceClass);
}

void ReportPanel::updateVerdict()
{
    m_verdict->setVerdict(reportVerdict(m_data));
}

void ReportPanel::announceClass()
{
    emit performanceClassChanged(m_data.info.performanceClass, m_data.info.standardEdition);
}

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
            auto *item = new QTableWidgetItem(c == 0 ? m_data.loadRows.at(r).label : missingValue());
            item->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    m_table->selectRow(0);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { importToRow(row); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ReportPanel::announceSyncTarget);
}

void ReportPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

void ReportPanel::setSourcePages(FlickerPanel *flicker, StepPanel *step, CalibPanel *calib, HarmonicPanel *harmonic)
{
    m_flicker = flicker;
    m_step = step;
    m_calib = calib;
    m_harmonic = harmonic;
}

void ReportPanel::setConnected(bool ok)
{
    m_status->setText(ok ? uiText("已连接 · 加负载后选中该档, 点「导入到选中档」(双击那一行也行)") : uiText("未连接"));
}

void ReportPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    announceSyncTarget();
}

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

void ReportPanel::announceSyncTarget()
{
    const int row = syncTargetRow();
    emit syncTargetChanged(row < 0 ? QString() : m_data.loadRows.at(row).label);
}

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
            put(10, reportNumber(m_data.voltageFromNoLoad(row), 2));
            put(11, reportNumber(m_data.frequencyFromNoLoad(row), 4));
        } else {
            for (int c = 1; c <= 11; ++c)
                put(c, missingValue());
        }
        put(12, reportNumber(row.hasDu, row.du, 2));
        put(13, reportNumber(row.hasBetaF, row.betaF, 3));
    }
    // A number cut to "41.2…" is no reading: a column grows to its widest
    // value, and never shrinks below the width it was given.
    const QAbstractItemView *view = m_table;
    for (int c = 0; c < Columns; ++c)
        m_table->setColumnWidth(c, qMax(m_table->columnWidth(c), view->sizeHintForColumn(c)));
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
        [this](const QString &message) { m_status->setText(uiText("读取失败: %1").arg(message)); });
}

void ReportPanel::storeLiveValues(int row, const QByteArray &frame)
{
    if (frame.size() <= ShortestDataBlock) {
        m_status->setText(uiText("回送帧异常, 读取失败"));
        return;
    }
    LoadRow &target = m_data.loadRows[row];
    target.ua = liveValue(frame, 0);
    target.ub = liveValue(frame, 4);
    target.uc = liveValue(frame, 8);
    target.uAvg = liveValue(frame, 12);
    target.ia = liveValue(frame, 16);
    target.ib = liveValue(frame, 20);
    target.ic = liveValue(frame, 24);
    target.power = liveValue(frame, 44);
    target.pf = liveValue(frame, 92);
    target.frequency = liveValue(frame, 96);
    target.hasData = true;

    m_table->selectRow(row);
    refreshTable();
    const double current = (target.ia + target.ib + target.ic) / 3;
    m_status->setText(uiText("已导入「%1」档:  U %2 / %3 / %4 V  ·  I %5 A  ·  P %6 W  ·  F %7 Hz")
                          .arg(target.label, reportNumber(target.ua, 2), reportNumber(target.ub, 2),
                               reportNumber(target.uc, 2), reportNumber(current, 4), reportNumber(target.power, 2),
                               reportNumber(target.frequency, 3)));
}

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
    updateVerdict();
}

void ReportPanel::syncModulation()
{
    if (!m_flicker || !m_flicker->hasResult()) {
        m_status->setText(uiText("波动试验还没有数据, 请先在该页做一次试验"));
        return;
    }
    const ReportData::Taken taken = m_data.takeModulation(syncTargetRow(), m_flicker->result());
    m_status->setText(taken.status);
    if (taken.changed)
        refreshTable();
}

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

bool ReportPanel::heldStepIsDecrease() const
{
    return m_step && m_step->hasResult() && m_step->result().isLoadDecrease();
}

void ReportPanel::syncHarmonics()
{
    const QVector<float> voltage = m_harmonic ? m_harmonic->voltageHarmonics() : QVector<float>();
    const QVector<float> current = m_harmonic ? m_harmonic->currentHarmonics() : QVector<float>();
    if (voltage.isEmpty() || current.isEmpty()) {
        m_status->setText(uiText("谐波还没有数据, 请先在该页读取"));
        return;
    }
    m_status->setText(m_data.takeHarmonics(voltage.first(), current.first()).status);
}

void ReportPanel::onSyncAll()
{
    syncFrom(ReportData::Modulation);
    // The load step page knows which direction its held result is.
    syncFrom(ReportData::LoadStep, heldStepIsDecrease() ? 1 : 0);
    syncFrom(ReportData::Setting);
    syncFrom(ReportData::Harmonics);
    m_status->setText(uiText("全部同步完成: %1 / %2 项有数据").arg(m_data.syncedKinds()).arg(int(ReportData::KindCount)));
}

void ReportPanel::onClearAll()
{
    if (!UserPrompt::question(this, uiText("确认"), uiText("确定清空档位记录和已同步的试验结果吗?")))
        return;
    m_data.clearResults();
    refreshTable();
    m_status->setText(uiText("已清空"));
}

void ReportPanel::writeReport(ReportSink &sink) const
{
    ::writeReport(m_data, sink);
}

QStringList ReportPanel::previewParts() const
{
    return reportPreviewParts(m_data);
}

bool ReportPanel::exportReportTo(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? exportPdfTo(path) : exportWorkbookTo(path);
}

bool ReportPanel::exportPdfTo(const QString &path)
{
    if (!writeReportPdf(path, previewParts()))
        return false;
    emit reportFileWritten(path);
    return true;
}

bool ReportPanel::exportWorkbookTo(const QString &path)
{
    if (!writeReportXlsx(path, m_data))
        return false;
    emit reportFileWritten(path);
    return true;
}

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
    ReportPreviewDialog dialog(previewParts(), this);
    connect(&dialog, &ReportPreviewDialog::fileWritten, this, [this](const QString &path) {
        m_status->setText(uiText("报告已生成: %1").arg(path));
        emit reportFileWritten(path);
    });
    ModalDialog::exec(dialog);
}

void ReportPanel::onExport()
{
    // There is always a report: without data it prints every value absent.
    static const ExportTexts texts { nullptr, "生成测试报告", "机组稳态性能测试报告_%1.xlsx", "写入失败: %1" };
    exportFile(this, m_status, true, texts, uiText(texts.nameFormat).arg(exportStamp()),
               [this](const QString &path) { return exportWorkbookTo(path); }, uiText("报告已生成: %1"));
}
