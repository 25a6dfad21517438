// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"
#include "pages/cutoffnotice.h"
#include "pages/stepresult.h"
#include "plot/curveseries.h"

#include <QList>
#include <QWidget>

class CurveWidget;
class KvTransport;
class PageActivity;
class QComboBox;
class QLabel;
class QRadioButton;

// The load increase (突加) and decrease (突卸) step tests: started on the
// meter for the chosen quantity, read back as the meter's twelve result
// values and the captured curve against time, with the transient voltage
// and frequency deviations from the rated values; the curve is exported and
// the result offered to the test report.
class StepPanel : public QWidget
{
    Q_OBJECT

public:
    explicit StepPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    // Running from a started load step test until its curve is read.
    PageActivity *activity() const { return m_activity; }
    // Urr and Frr of the meter's parameter block; a held result is shown
    // again with them.
    void setRatedValues(double ratedVoltage, double ratedFrequency);

    void restoreStepSettings();
    void saveStepSettings();

    // The last curve read, with the direction and quantity it was asked
    // for; the default until hasResult().
    bool hasResult() const { return m_hasResult; }
    StepResult result() const { return m_result; }

    // 0x62 for 突加试验, 0x63 for 突卸试验, as selected now.
    quint8 directionCode() const;

public slots:
    // The class the set is declared for and the edition of the standard,
    // as the report knows them: from then on the deviation line ends with
    // the verdict of the held result's quantities against that class.
    void setPerformanceClass(const QString &performanceClass, const QString &standard);

signals:
    void syncRequested(int kind, int sub);
    // Each curve read, for the test archive: "step-up" or "step-down",
    // with the twelve result values.
    void evidenceRead(const ArchiveCurve &curve);

private slots:
    void onStart();
    void onRead();
    void onExport();

private:
    void resetDisplay();
    void render(const StepResult &result);
    // The held result's curve, named after the quantity it was read for.
    CurveSeries heldSeries() const;
    QString deviationText() const;
    // The held result as the archive keeps it.
    ArchiveCurve evidence() const;
    QString verdictText() const;
    quint8 quantityCode() const;

    KvTransport *m_transport = nullptr;
    StepResult m_result;
    bool m_hasResult = false;
    double m_ratedVoltage = 0;
    double m_sampleRate = 0; // of the held curve; 0 when its axis counts points
    double m_ratedFrequency = 0;
    bool m_restoring = false;
    QString m_class; // empty until the report names one
    QString m_standard;

    QLabel *m_status;
    CutOffNotice m_notice;
    PageActivity *m_activity;
    QRadioButton *m_upRadio;
    QRadioButton *m_downRadio;
    QComboBox *m_quantityCombo;
    QList<QLabel *> m_values; // in StepResult order
    CurveWidget *m_chart;
};
