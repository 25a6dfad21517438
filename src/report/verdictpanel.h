// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/classverdict.h"

#include <QWidget>

class QLabel;
class QTableWidget;

// The performance-class verdict on the report page: the declared class and
// the standard, one table row per quantity (项目, 实测值, 限值, 判定,
// 可达等级), the overall line and the best class reached; it saves itself
// as a workbook of its own.
class VerdictPanel : public QWidget
{
    Q_OBJECT

public:
    // status: the page's status line, where a saved workbook is reported;
    // not owned.
    explicit VerdictPanel(QLabel *status, QWidget *parent = nullptr);

    void setVerdict(const ClassVerdict &verdict);
    const ClassVerdict &verdict() const { return m_verdict; }

signals:
    // After the verdict workbook was written whole.
    void fileWritten(const QString &path);

public slots:
    // Saves the verdict as a workbook of its own ("导出判定 (Excel)").
    void onExport();

private:
    QLabel *m_status;
    QLabel *m_heading;
    QTableWidget *m_table;
    QLabel *m_overall;
    QLabel *m_best;
    ClassVerdict m_verdict;
};
