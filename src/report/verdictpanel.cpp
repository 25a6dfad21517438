// SPDX-License-Identifier: GPL-3.0-or-later
#include "verdictpanel.h"

#include "text/uitext.h"
#include "pages/exporttable.h"
#include "report/verdictdocument.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int Columns = 5;
// The item column takes the width the others leave.
const int ColumnWidths[Columns] = { 0, 120, 100, 90, 100 };

} // namespace

// The widgets are created without a parent; adding them to the layouts below makes them children
// of the panel, which then deletes them. The status label stays with the page.
VerdictPanel::VerdictPanel(QLabel *status, QWidget *parent)
    : QWidget(parent),
      m_status(status),
      m_heading(new QLabel),
      m_table(new QTableWidget(0, Columns)),
      m_overall(new QLabel),
      m_best(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_heading->setObjectName(QStringLiteral("sectionTitle"));
    top->addWidget(m_heading);
    top->addSpacing(18);
    m_overall->setObjectName(QStringLiteral("sectionTitle"));
    top->addWidget(m_overall);
    top->addStretch(1);
    layout->addLayout(top);

    m_table->setHorizontalHeaderLabels(verdictHeaders());
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    // Column 0 stretches, so its width entry of 0 is not used and the loops over ColumnWidths
    // start at 1.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < Columns; ++c)
        m_table->setColumnWidth(c, ColumnWidths[c]);
    layout->addWidget(m_table, 1);

    m_best->setWordWrap(true);
    layout->addWidget(m_best);

    // It shares the page's height with the load steps: shrunk, its rows
    // scroll; the page's splitter may fold it away.
    m_table->setMinimumHeight(0);
    // Judging an empty input gives the table its rows and m_verdict a value before the first
    // report data arrive.
    setVerdict(judgeClass(VerdictInput(), PerformanceClass::G2, standardEditions().first()));
}

void VerdictPanel::setVerdict(const ClassVerdict &verdict)
{
    // The copy is what onExport writes, so the workbook holds the verdict on display.
    m_verdict = verdict;
    m_heading->setText(QStringLiteral("%1    %2    %3")
                           .arg(uiText("性能等级判定"),
                                uiText("性能等级: %1").arg(performanceClassName(verdict.performanceClass)),
                                verdict.standardLine));
    // Rows beyond the new count are dropped with their items; in the rows that stay, setItem
    // deletes the item it replaces.
    m_table->setRowCount(verdict.lines.size());
    for (int r = 0; r < verdict.lines.size(); ++r) {
        const VerdictLine &l = verdict.lines.at(r);
        const QString texts[Columns] = { l.name, l.measured, l.limit, verdictText(l.verdict),
                                         bestClassText(l.bestClass) };
        for (int c = 0; c < Columns; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (c > 0)
                item->setTextAlignment(Qt::AlignCenter);
            // Why a figure the report prints is not judged.
            item->setToolTip(l.note);
            // Column 3 holds the judgement; a failed one is bold here as in the workbook.
            if (c == 3 && l.verdict == Verdict::Fail) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            m_table->setItem(r, c, item);
        }
    }
    // A text wider than its column ("Not measured" in English) widens it.
    const QAbstractItemView *view = m_table;
    // Each width starts again from its minimum, so a column widened for one verdict can shrink for
    // the next: for column 1, a hint of 150 gives 150 and a later hint of 80 gives 120. The call
    // goes through the base class pointer because QTableView makes sizeHintForColumn protected.
    for (int c = 1; c < Columns; ++c)
        m_table->setColumnWidth(c, qMax(ColumnWidths[c], view->sizeHintForColumn(c)));
    m_overall->setText(overallText(verdict));
    m_best->setText(bestClassSummary(verdict));
}

void VerdictPanel::onExport()
{
    static const ExportTexts texts{ "还没有可判定的实测值", "导出性能等级判定", "性能等级判定_%1.xlsx", "写入失败: %1" };
    // True once at least one line has been measured: with 8 lines, 8 unmeasured give false and 7
    // give true. A verdict without lines gives false as well.
    const bool measured = m_verdict.count(Verdict::NotMeasured) < m_verdict.lines.size();
    // The callback stores the chosen path here by reference, so it has to run before exportFile
    // returns; the signal goes out only when exportFile reports success.
    QString written;
    if (exportFile(this, m_status, measured, texts, uiText(texts.nameFormat).arg(exportStamp()),
                   [this, &written](const QString &path) {
                       written = path;
                       return writeVerdictXlsx(path, m_verdict);
                   }))
        emit fileWritten(written);
}
