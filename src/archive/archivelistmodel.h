// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"

#include <QAbstractTableModel>
#include <QVector>

// The archive's entries as the list shows them: 日期, 机组型号, 机组编号,
// 性能等级, 判定, 试验人员, 报告 (the number of delivered files).
class ArchiveListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn, ModelColumn, SerialColumn, ClassColumn, VerdictColumn, TesterColumn, FilesColumn,
                  ColumnCount };

    explicit ArchiveListModel(QObject *parent = nullptr);

    void setEntries(const QVector<ArchiveEntry> &entries);
    const ArchiveEntry &entry(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<ArchiveEntry> m_entries;
};
