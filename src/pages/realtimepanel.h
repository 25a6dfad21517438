// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/measurementitem.h"

#include <QHash>
#include <QList>
#include <QWidget>

class KvTransport;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;

// Live values of one of the three data blocks, read on demand or
// periodically, shown as name / value / unit cards banded by display group.
class RealtimePanel : public QWidget
{
    Q_OBJECT

public:
    explicit RealtimePanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    void restoreRealtimeSettings();
    void saveRealtimeSettings();

    // The auto refresh interval the page is set to, in ms.
    int refreshInterval() const;

private slots:
    void onReadOnce();
    void onSourceChanged();
    void onAutoToggled(bool on);
    void onIntervalChanged(int ms);

private:
    void showBlock(quint8 command, const QList<MeasurementItem> &blockItems, const QByteArray &frame);
    void clearValues();
    void rebuildCards();

    KvTransport *m_transport = nullptr;
    QList<MeasurementItem> m_items;
    QLabel *m_info;
    QComboBox *m_source;
    QPushButton *m_readButton;
    QCheckBox *m_autoBox;
    QSpinBox *m_interval;
    QScrollArea *m_cardArea;
    QTimer *m_refreshTimer;
    QHash<QString, QLabel *> m_valueLabels;
    bool m_restoring = false;
};
