// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/cutoffnotice.h"
#include "pages/flickerresult.h"

#include <QList>
#include <QWidget>

class KvTransport;
class PageActivity;
class QLabel;
class QPushButton;

// The modulation (fluctuation) test: started on the meter, its voltage and
// frequency extremes read back as cards with the voltage modulation δu and
// the steady-state frequency band βf, exported as a worksheet and offered
// to the test report.
class FlickerPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FlickerPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool connected);

    // Running from a started modulation test until its data are read.
    PageActivity *activity() const { return m_activity; }
    // Urr and Frr of the meter's parameter block; a held result is shown
    // again with them.
    void setRatedValues(double ratedVoltage, double ratedFrequency);
    // The report page's target; empty for none.
    void setSyncTarget(const QString &label);

    // The last result read; all zero until hasResult().
    bool hasResult() const { return m_hasResult; }
    FlickerResult result() const { return m_result; }

signals:
    void syncRequested(int kind, int sub);

private slots:
    void onStart();
    void onRead();
    void onExport();

private:
    void renderResult(const FlickerResult &result);

    KvTransport *m_transport = nullptr;
    FlickerResult m_result;
    bool m_hasResult = false;
    double m_ratedVoltage = 0;
    double m_ratedFrequency = 0;

    QLabel *m_status;
    CutOffNotice m_notice;
    PageActivity *m_activity;
    QPushButton *m_syncButton;
    // REF, BD_Umax, BD_Umin, BD_Fmax, BD_Fmin, δu, βf.
    QList<QLabel *> m_values;
};
