// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"
#include "pages/cutoffnotice.h"
#include "pages/recordheader.h"
#include "plot/curveseries.h"

#include <QWidget>

class CurveWidget;
class KvTransport;
class PageActivity;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The meter's long waveform record: started from here, read back in one
// reply of about 60 000 bytes (half a minute at 19200 bit/s), shown as the
// record header and a chart of any range of the samples, in volts or in
// raw codes, against time where the record mode fixes the sample rate.
// The meter buttons rest while the link is down and during the read.
class RecordPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RecordPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool connected);

    // Running from a started record until it is read, and while it is.
    PageActivity *activity() const { return m_activity; }

signals:
    // Each record read with samples, for the test archive ("record", the
    // meter's codes with the coefficient to volts).
    void evidenceRead(const ArchiveCurve &curve);

private slots:
    void onStart();
    void onRead();
    void onExport();

private:
    enum Card { RefCard, ModeCard, UkCard, PtCard, UmaxCard, UminCard, CountCard, CardCount };

    void setBusy(bool busy);
    void renderRecord(const RecordReply &record);
    void drawRecord();
    void onStartValueChanged(int value);
    void onEndValueChanged(int value);
    void showWholeRecord();
    // Volts when the box asks for them and the record carries a voltage
    // coefficient; raw codes otherwise.
    bool showsVolts() const;
    double valueOf(qint16 code) const;
    CurveSeries seriesOf(int from, int to) const;
    ArchiveCurve evidence() const;

    KvTransport *m_transport = nullptr;
    RecordReply m_record;
    bool m_hasRecord = false;
    bool m_busy = false;
    double m_readSeconds = 0;

    QLabel *m_status;
    CutOffNotice m_notice;
    PageActivity *m_activity;
    QPushButton *m_startButton;
    QPushButton *m_readButton;
    QPushButton *m_exportButton;
    QCheckBox *m_voltsBox;
    QSpinBox *m_startSpin;
    QSpinBox *m_endSpin;
    QProgressBar *m_busyBar;
    QLabel *m_cards[CardCount] = {};
    CurveWidget *m_chart;
};
