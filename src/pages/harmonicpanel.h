// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/cutoffnotice.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class CurveWidget;
class KvTransport;
class QCheckBox;
class QLabel;
class QTableWidget;

// The meter's harmonic-analysis mode: started and stopped from here, read
// as harmonic contents (orders 2 to 50 with the distortion rates) and one
// cycle of reference-phase voltage and current, scaled to volts and amperes
// with the live values. Shown as a table and three charts, exported as a
// worksheet, and the distortion rates are offered to the test report.
class HarmonicPanel : public QWidget
{
    Q_OBJECT

public:
    explicit HarmonicPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    // Element 0 the distortion rate in %, element k the content of order
    // k + 1 in %; empty until a harmonic read succeeded.
    QVector<float> voltageHarmonics() const { return m_voltageHarmonics; }
    QVector<float> currentHarmonics() const { return m_currentHarmonics; }

signals:
    void syncRequested(int kind, int sub);

private slots:
    void onStart();
    void onStop();
    void onRead();
    void onExport();

private:
    using ReplyHandler = std::function<void(const QByteArray &frame)>;
    using FailHandler = std::function<void(const QString &message)>;

    // Handlers run only while the page is alive.
    void send(quint8 command, ReplyHandler onReply, FailHandler onFail);
    // Starts (active) or stops the analysis mode, "未连接" without a link;
    // the flag follows the meter's confirmation.
    void switchAnalysis(quint8 command, bool active, const char *busyText, const char *doneText,
                        const char *failFormat);
    void readWaveforms();
    void readScaling();
    void storeHarmonics(const QByteArray &frame);
    void storeWaveforms(const QByteArray &frame);
    void storeScaling(const QByteArray &frame);
    void renderResult();
    void renderTable();
    void renderHarmonicChart();
    void renderWaveforms();

    KvTransport *m_transport = nullptr;
    QVector<float> m_voltageHarmonics;
    QVector<float> m_currentHarmonics;
    QVector<double> m_voltageWave; // meter codes
    QVector<double> m_currentWave;
    bool m_harmonicActive = false;
    // Live values of the read that the waveforms belong to; primary side.
    double m_u1Rms = 0;
    double m_i1Rms = 0;
    double m_ptRatio = 1;
    double m_ctRatio = 1;
    bool m_scalingValid = false;

    QLabel *m_status;
    CutOffNotice m_notice;
    QCheckBox *m_primaryBox;
    QLabel *m_distortion;
    QTableWidget *m_table;
    CurveWidget *m_voltageChart;
    CurveWidget *m_currentChart;
    CurveWidget *m_harmonicChart;
};
