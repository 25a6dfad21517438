// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/testinfo.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;

// The test-information dialog: one line per particular, the performance
// class, and a mark per check-list item, pre-filled from `info`.
class TestInfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TestInfoDialog(const TestInfo &info, QWidget *parent = nullptr);

    // The information as the dialog's fields hold it now.
    TestInfo info() const;

private:
    TestInfo m_info;
    QList<QLineEdit *> m_fields; // in TestInfo::fieldNames() order
    QComboBox *m_class = nullptr;
    QComboBox *m_edition = nullptr;
    QList<QLineEdit *> m_marks;  // in TestInfo::checkItems() order
};
