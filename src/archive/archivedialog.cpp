// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivedialog.h"

#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "archive/archive.h"
#include "archive/archivestore.h"
#include "archive/archivelistmodel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rounds to the nearest KB by adding half of one before the integer division: 1535 bytes give 2047
// / 1024 = 1 KB, 1536 give 2048 / 1024 = 2 KB. Below 1024 the exact count is shown, so a small
// file never reads as 0 KB.
QString sizeText(qint64 bytes)
{
    return bytes < 1024 ? QStringLiteral("%1 B").arg(bytes) : QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
}

QDateEdit *dateEdit(const QDate &date, QWidget *parent)
{
    auto *edit = new QDateEdit(date, parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

} // namespace

// The archive is borrowed and must outlive the dialog; the widgets and the model are children of
// the dialog and go with it. The date fields start at the span from one month ago to today, which
// filters nothing until the box is ticked.
ArchiveDialog::ArchiveDialog(Archive *archive, QWidget *parent)
    : QDialog(parent)
    , m_archive(archive)
    , m_model(new ArchiveListModel(this))
    , m_status(new QLabel(this))
    , m_search(new QLineEdit(this))
    , m_byDate(new QCheckBox(uiText("日期范围"), this))
    , m_from(dateEdit(QDate::currentDate().addMonths(-1), this))
    , m_to(dateEdit(QDate::currentDate(), this))
    , m_list(new QTableView(this))
    , m_files(new QTableWidget(0, 3, this))
    , m_openButton(new QPushButton(uiText("打开"), this))
    , m_exportButton(new QPushButton(uiText("导出原件"), this))
    , m_deleteButton(new QPushButton(uiText("删除"), this))
{
    setWindowTitle(uiText("试验档案"));
    resize(980, 640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    m_status->setObjectName(QStringLiteral("infoBar"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    // Where the archive is: the file of this PC or the server, as it is
    // named, so it has a label of its own.
    auto *where = new QHBoxLayout;
    where->setSpacing(8);
    where->addWidget(new QLabel(uiText("档案位置:"), this));
    // An invalid location has no usable name, so its error takes that place.
    auto *location = new QLabel(m_archive->location().isValid() ? m_archive->location().displayText()
                                                                : m_archive->location().error(),
                                this);
    location->setObjectName(QStringLiteral("archiveLocation"));
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the text's own width keeps a long path or server name from forcing the dialog
    // wider.
    location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    where->addWidget(location, 1);
    layout->addLayout(where);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_search->setPlaceholderText(uiText("按机组编号或机组型号搜索"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(260);
    filters->addWidget(m_search, 1);
    filters->addSpacing(12);
    filters->addWidget(m_byDate);
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(uiText("至"), this));
    filters->addWidget(m_to);
    // Matches the unticked box: toggled fires only on a change, so the handler below does not set
    // this initial state.
    m_from->setEnabled(false);
    m_to->setEnabled(false);
    layout->addLayout(filters);

    m_list->setObjectName(QStringLiteral("archiveList"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAlternatingRowColors(true);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(26);
    m_list->horizontalHeader()->setStretchLastSection(false);
    // One width per model column, in column order. With more columns than numbers the rest would
    // silently get 0; with fewer, this does not compile.
    const int widths[ArchiveListModel::ColumnCount] = { 150, 150, 150, 64, 300, 100, 76 };
    for (int c = 0; c < ArchiveListModel::ColumnCount; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // Has to follow the loop's widths in effect: a stretched column takes the space left over and
    // ignores the width set for it.
    m_list->horizontalHeader()->setSectionResizeMode(ArchiveListModel::VerdictColumn, QHeaderView::Stretch);
    layout->addWidget(m_list, 1);

    auto *filesTitle = new QLabel(uiText("已交付的报告文件"), this);
    filesTitle->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(filesTitle);
    m_files->setHorizontalHeaderLabels({ uiText("生成时间"), uiText("文件名"), uiText("大小") });
    m_files->verticalHeader()->hide();
    m_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_files->setColumnWidth(0, 180);
    m_files->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_files->setColumnWidth(2, 90);
    m_files->setFixedHeight(130);
    layout->addWidget(m_files);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_openButton->setObjectName(QStringLiteral("primaryBtn"));
    m_openButton->setToolTip(uiText("把这次试验载入报告页, 可以再预览、再生成报告"));
    m_exportButton->setToolTip(uiText("把选中的报告文件按交付时的原样写出"));
    m_deleteButton->setObjectName(QStringLiteral("dangerBtn"));
    auto *close = new QPushButton(uiText("关闭"), this);
    for (QPushButton *b : { m_openButton, m_exportButton, m_deleteButton })
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &ArchiveDialog::filter);
    connect(m_byDate, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
        filter();
    });
    connect(m_from, &QDateEdit::dateChanged, this, &ArchiveDialog::filter);
    connect(m_to, &QDateEdit::dateChanged, this, &ArchiveDialog::filter);
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the old one would be lost.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ArchiveDialog::showFiles);
    connect(m_list, &QTableView::doubleClicked, this, &ArchiveDialog::onOpen);
    connect(m_files, &QTableWidget::itemSelectionChanged, this, &ArchiveDialog::updateButtons);
    connect(m_openButton, &QPushButton::clicked, this, &ArchiveDialog::onOpen);
    connect(m_exportButton, &QPushButton::clicked, this, &ArchiveDialog::onExportOriginal);
    connect(m_deleteButton, &QPushButton::clicked, this, &ArchiveDialog::onDelete);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last, since it fills the list, the file table, the status and the button states and so
    // needs all of them built.
    reload();
    m_search->setFocus();
}

int ArchiveDialog::entryCount() const
{
    return m_model->rowCount();
}

// Reads the whole list from the store once; filter then works on m_entries without asking the
// store again. If reading fails, m_entries becomes empty and filter still runs, which clears the
// old rows. m_readable has to be set before that, as it stops filter from replacing the error with
// a count.
void ArchiveDialog::reload()
{
    QString error;
    ArchiveStore *store = m_archive->store(&error);
    const std::optional<QVector<ArchiveEntry>> entries = store ? store->list() : std::nullopt;
    m_readable = entries.has_value();
    m_entries = entries.value_or(QVector<ArchiveEntry>());
    if (!m_readable)
        m_status->setText(uiText("档案无法读取: %1").arg(store ? store->error() : error));
    filter();
}

void ArchiveDialog::filter()
{
    // Remembered by id, because the pointer leads into the model, whose entries are about to be
    // replaced.
    const qint64 selected = selectedEntry() ? selectedEntry()->id : 0;
    ArchiveFilter f;
    f.text = m_search->text();
    if (m_byDate->isChecked()) {
        f.from = m_from->date();
        f.to = m_to->date();
    }
    const QVector<ArchiveEntry> shown = f.apply(m_entries);
    m_model->setEntries(shown);
    if (m_readable) {
        m_status->setText(shown.size() == m_entries.size() ? uiText("共 %1 条").arg(shown.size())
                                                          : uiText("共 %1 条, 显示 %2 条").arg(m_entries.size()).arg(shown.size()));
    }
    // The same entry is selected again if it is still shown, perhaps in another row. Otherwise the
    // first row is taken, so a list with rows always has a selection.
    for (int row = 0; row < shown.size(); ++row) {
        if (shown.at(row).id == selected)
            m_list->selectRow(row);
    }
    if (!selectedEntry() && m_model->rowCount() > 0)
        m_list->selectRow(0);
    // Not left to the selection signal: with an empty result no row gets selected, yet the old
    // files must go and the buttons be disabled.
    showFiles();
}

// The pointer leads into the model and holds only until the next setEntries; copy what is needed
// beyond that.
const ArchiveEntry *ArchiveDialog::selectedEntry() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : &m_model->entry(rows.first().row());
}

void ArchiveDialog::showFiles()
{
    // Emptied before the store is asked, so that after a failed read the files of the previous
    // entry are not offered under this one.
    m_shownFiles.clear();
    m_files->setRowCount(0);
    if (const ArchiveEntry *entry = selectedEntry()) {
        QString error;
        ArchiveStore *store = m_archive->store(&error);
        const std::optional<QVector<ArchiveFile>> files = store ? store->files(entry->id) : std::nullopt;
        if (files)
            m_shownFiles = *files;
        else
            m_status->setText(uiText("档案无法读取: %1").arg(store ? store->error() : error));
    }
    // Newest on top, and chosen: the report the customer got last.
    m_files->setRowCount(m_shownFiles.size());
    for (int i = 0; i < m_shownFiles.size(); ++i) {
        // Table rows run opposite to m_shownFiles: with three files, row 0 shows index 3 - 1 - 0 =
        // 2 and row 2 shows index 0. onExportOriginal uses the same formula, so the two must
        // change together.
        const ArchiveFile &f = m_shownFiles.at(m_shownFiles.size() - 1 - i);
        const QString texts[3] = { f.written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), f.name, sizeText(f.size) };
        for (int c = 0; c < 3; ++c)
            m_files->setItem(i, c, new QTableWidgetItem(texts[c]));
    }
    if (!m_shownFiles.isEmpty())
        m_files->selectRow(0);
    updateButtons();
}

void ArchiveDialog::updateButtons()
{
    const bool chosen = selectedEntry() != nullptr;
    m_openButton->setEnabled(chosen);
    m_deleteButton->setEnabled(chosen);
    // Export needs a chosen file as well as an entry, since an entry may have no files.
    m_exportButton->setEnabled(chosen && !m_files->selectedItems().isEmpty());
}

void ArchiveDialog::onOpen()
{
    if (const ArchiveEntry *entry = selectedEntry()) {
        // Only the id is handed over; the dialog loads nothing itself.
        m_chosen = entry->id;
        accept();
    }
}

void ArchiveDialog::onExportOriginal()
{
    const QList<QTableWidgetItem *> items = m_files->selectedItems();
    if (items.isEmpty())
        return;
    // Row back to index, as in showFiles. A copy, so it does not depend on m_shownFiles while the
    // file dialog runs its event loop.
    const ArchiveFile shown = m_shownFiles.at(m_shownFiles.size() - 1 - items.first()->row());
    const bool pdf = shown.kind == QLatin1String("pdf");
    const QString path = UserPrompt::saveFileName(
        this, uiText("导出原件"), shown.name, pdf ? uiText("PDF 文件 (*.pdf)") : uiText("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    QString error;
    ArchiveStore *store = m_archive->store(&error);
    // The content is fetched by id only now, once a path has been chosen.
    const std::optional<ArchiveFile> file = store ? store->file(shown.id) : std::nullopt;
    if (!file) {
        UserPrompt::warning(this, uiText("导出失败"),
                            uiText("档案无法读取: %1").arg(store && !store->error().isEmpty() ? store->error() : error));
        return;
    }
    QSaveFile out(path);
    // The order matters: each step runs only if the one before succeeded, and a short write counts
    // as failure. QSaveFile writes to a temporary file until commit, so a failed export leaves an
    // existing file at that path as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(file->data) != file->data.size() || !out.commit()) {
        UserPrompt::warning(this, uiText("导出失败"), uiText("写入失败: %1").arg(path));
        return;
    }
    m_status->setText(uiText("原件已导出: %1").arg(path));
}

void ArchiveDialog::onDelete()
{
    const ArchiveEntry *entry = selectedEntry();
    if (!entry)
        return;
    // A copy, because the id is still needed for the message after reload has replaced the model's
    // entries.
    const ArchiveEntry e = *entry;
    if (!UserPrompt::question(this, uiText("确认"),
                              uiText("确定删除档案 #%1 (%2 %3)? 它的报告文件和曲线也一并删除, 无法恢复。")
                                  .arg(e.id)
                                  .arg(e.model, e.serial)))
        return;
    QString error;
    ArchiveStore *store = m_archive->store(&error);
    if (!store || !store->remove(e.id)) {
        UserPrompt::warning(this, uiText("删除失败"), store ? store->error() : error);
        return;
    }
    // The deleted id is no longer found, so filter moves the selection to the first remaining row.
    reload();
    // Set after reload, whose filter call writes the entry count into the same label.
    m_status->setText(uiText("已删除档案 #%1").arg(e.id));
}
