// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"

#include <QDialog>
#include <QVector>

class Archive;
class ArchiveListModel;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

// "试验档案": the archive's entries, newest first, filtered by serial or
// model as one types and by a date range; for the chosen entry its
// delivered report files. 打开 accepts the dialog with the entry chosen,
// 导出原件 writes a delivered file back as it was sent, 删除 asks first.
class ArchiveDialog : public QDialog
{
    Q_OBJECT

public:
    // The archive is not owned.
    explicit ArchiveDialog(Archive *archive, QWidget *parent = nullptr);

    // The entry chosen with 打开; 0 before.
    qint64 chosenEntry() const { return m_chosen; }
    int entryCount() const;

private slots:
    // Reads the entries from the archive, then filters.
    void reload();
    // Shows the entries read that pass the search and the date range.
    void filter();
    void showFiles();
    void onOpen();
    void onExportOriginal();
    void onDelete();

private:
    // The entry of the selected row; nullptr when none is selected.
    const ArchiveEntry *selectedEntry() const;
    void updateButtons();

    Archive *m_archive;
    ArchiveListModel *m_model;
    QLabel *m_status;
    QLineEdit *m_search;
    QCheckBox *m_byDate;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QTableView *m_list;
    QTableWidget *m_files;
    QVector<ArchiveEntry> m_entries; // as read, all of them
    bool m_readable = false;
    QVector<ArchiveFile> m_shownFiles;
    QPushButton *m_openButton;
    QPushButton *m_exportButton;
    QPushButton *m_deleteButton;
    qint64 m_chosen = 0;
};
