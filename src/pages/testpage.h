// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/exporttable.h"
#include "pages/metriccard.h"

#include <QList>
#include <QString>
#include <QStringList>

class CutOffNotice;
class KvTransport;
class PageActivity;
class QComboBox;
class QLabel;
class QObject;
class QVBoxLayout;
class QWidget;

// Pieces the generator test pages share.

// The page frame: a vertical layout with margins 14, 12, 14, 12 and the
// given spacing, the status line (object name "testStatus") on top.
QVBoxLayout *testPageLayout(QWidget *page, QLabel *status, int spacing);

// A word-wrapped information bar (object name "infoBar").
QLabel *testInfoBar(const QString &text);

// The local time "HH:mm:ss" that status texts carry.
QString statusClock();

// Starts a test on the meter: the link check ("未连接"), busyText, then the
// start command with an empty payload; its acknowledgement shows doneText,
// a failure "启动失败: %1" (held by the page's notice when the lost link
// caused it). Returns whether the command was sent. The page's activity
// runs from then on, unless the start failed.
bool startTest(QObject *page, KvTransport *transport, CutOffNotice *notice, quint8 command, const QString &busyText,
               const QString &doneText, PageActivity *activity);

// Selects the combo index stored under key when it is one of the combo's
// items; otherwise the selection stays.
void selectStoredIndex(QComboBox *combo, const QString &key);

// The result sheet of a test page: "项目", "数值", "单位" (widths 28, 16,
// 10), one row per item with its value text.
ExportTable itemTable(const QList<MetricCardText> &items, const QStringList &values);
