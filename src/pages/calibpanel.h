// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"
#include "pages/cutoffnotice.h"
#include "pages/settingsummary.h"

#include <QList>
#include <QVector>
#include <QWidget>

class CurveWidget;
class KvTransport;
class PageActivity;
class QComboBox;
class QLabel;

// The voltage and frequency setting tests (整定): started on the meter,
// read back as the summary of the extremes reached, with the setting ranges
// relative to the rated values, and as the recorded curve of one phase in
// the meter's codes; exported, and the summary offered to the test report.
class CalibPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CalibPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    // Running from a started setting test until its summary is read.
    PageActivity *activity() const { return m_activity; }
    // Urr and Frr of the meter's parameter block; a held summary is shown
    // again with them.
    void setRatedValues(double ratedVoltage, double ratedFrequency);

    void restoreCalibSettings();
    void saveCalibSettings();

    // The last summary read; all zero until hasSummary().
    bool hasSummary() const { return m_hasSummary; }
    SettingSummary summary() const { return m_summary; }

signals:
    void syncRequested(int kind, int sub);
    // Each setting curve read, for the test archive ("setting", raw codes).
    void evidenceRead(const ArchiveCurve &curve);

private slots:
    void onStartVolt();
    void onStartFreq();
    void onReadSummary();
    void onReadCurve();
    void onExport();

private:
    void renderSummary(const SettingSummary &summary);
    void showRange(QLabel *card, double maximum, double minimum, double rated);

    KvTransport *m_transport = nullptr;
    SettingSummary m_summary;
    bool m_hasSummary = false;
    QVector<qint16> m_curve;
    double m_ratedVoltage = 0;
    double m_ratedFrequency = 0;
    bool m_restoring = false;

    QLabel *m_status;
    CutOffNotice m_notice;
    PageActivity *m_activity;
    QComboBox *m_phaseCombo;
    QComboBox *m_kindCombo;
    // REF, ZD_Umax, ZD_Umin, ZD_Fmax, ZD_Fmin, voltage range, frequency range.
    QList<QLabel *> m_values;
    CurveWidget *m_chart;
};
