#pragma once

#include "data/measurementitem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class CurveWidget;
class KvTransport;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

// Periodic sampling of chosen items of the full data block into a rolling
// chart, one coloured curve per item; the samples can be cleared and
// exported. Everything collected is kept; the chart only ever receives the
// newest window of it, so a tick costs the same after a minute or a week.
class TrendPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TrendPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    void restoreTrendSettings();
    void saveTrendSettings();

private slots:
    void onPickChanged();
    void onStartStop();
    void onExport();
    void onTick();

private:
    void recordSample(const QByteArray &frame);
    void rebuildSeries();
    void clearSamples();
    void onWindowChanged(int points);
    void stopSampling();
    // The catalogue entry of a channel key; nullptr when unknown.
    const MeasurementItem *itemOf(const QString &key) const;

    KvTransport *m_transport = nullptr;
    QList<MeasurementItem> m_items;
    QHash<QString, int> m_itemIndex;
    QStringList m_channels;
    QHash<QString, QVector<double>> m_samples;
    QStringList m_timeStamps;
    bool m_running = false;
    bool m_loadingSettings = false;

    QLabel *m_status;
    QPushButton *m_startButton;
    QSpinBox *m_period;
    QSpinBox *m_window;
    QListWidget *m_list;
    CurveWidget *m_chart;
    QTimer *m_timer;
};
