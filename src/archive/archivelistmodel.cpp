// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivelistmodel.h"

#include "text/uitext.h"

// Serves a private copy of the archive entries to a table view, one row per entry and one column
// per Column value. setEntries swaps the whole copy, after which the view asks rowCount,
// columnCount, data and headerData for what it draws. Rows stay in the order they were given;
// sorting and filtering are left to the caller.
ArchiveListModel::ArchiveListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ArchiveListModel::setEntries(const QVector<ArchiveEntry> &entries)
{
    // The swap stands between begin and end of a reset so that views drop their indexes first; a
    // reference got from entry() must not be kept across it.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int ArchiveListModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent gives zero rows.
    return parent.isValid() ? 0 : m_entries.size();
}

int ArchiveListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ArchiveListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    const ArchiveEntry &e = m_entries.at(index.row());
    if (role == Qt::ToolTipRole && index.column() == VerdictColumn)
        return e.verdict;
    if (role == Qt::TextAlignmentRole && index.column() == FilesColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    // A field never filled reads "--", as on the pages.
    auto text = [](const QString &value) { return value.isEmpty() ? QStringLiteral("--") : value; };
    switch (index.column()) {
    case DateColumn:
        return e.created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case ModelColumn:
        return text(e.model);
    case SerialColumn:
        return text(e.serial);
    case ClassColumn:
        return e.performanceClass;
    case VerdictColumn:
        return e.verdict;
    case TesterColumn:
        return text(e.tester);
    case FilesColumn:
        return e.fileCount;
    }
    return QVariant();
}

QVariant ArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The section number indexes this array, so its order must follow the Column enum.
    static const char *const headers[ColumnCount] = { "日期", "机组型号", "机组编号", "性能等级",
                                                      "判定",  "试验人员", "报告" };
    return section >= 0 && section < ColumnCount ? uiText(headers[section]) : QVariant();
}
