// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/cutoffnotice.h"
#include "report/reportdata.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QWidget>

struct ArchiveCurve;
class ArchiveLocation;
class CalibPanel;
class FlickerPanel;
class HarmonicPanel;
class KvTransport;
class PageActivity;
class QLabel;
class QPushButton;
class QTableWidget;
class RecordPanel;
class ReportArchive;
class QVBoxLayout;
class ReportSink;
class StepPanel;
class SteadyRunBar;
class SteadyStateRun;
class VerdictPanel;
struct LoadReading;

// The page "测试报告": the table of eleven load steps filled with the
// meter's live values, the results taken over from the test pages, the
// test information, and from them the report's preview and workbook.
// A session (from the start or 清空记录 to the next 清空记录) goes into
// the test archive on 归档 and with every report file generated, and an
// archived one can be opened again from 试验档案....
class ReportPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPanel(QWidget *parent = nullptr);

    // None of the pointers is owned; any may be null.
    void setTransport(KvTransport *transport);
    void setSourcePages(FlickerPanel *flicker, StepPanel *step, CalibPanel *calib, HarmonicPanel *harmonic);
    void setConnected(bool ok);
    // The waveform record page, whose records the archive keeps with the
    // session; not owned.
    void setRecordPage(RecordPanel *record);
    // Where the archive is kept; the settings' choice until this is called.
    void setArchiveLocation(const ArchiveLocation &location);
    ReportArchive *archive() const { return m_archive; }
    // The guided steady-state run: running while it walks the rows, with
    // how far it is.
    PageActivity *guidedActivity() const { return m_guided; }

    const ReportData &reportData() const { return m_data; }

    // The report document, written at the current date and time; for a
    // session opened from the archive, at the time its last delivered
    // report printed (ReportData::printedAt).
    void writeReport(ReportSink &sink) const;
    // What the preview shows and the PDF prints, as HTML: the report
    // document, then the verdict table.
    QStringList previewParts() const;
    // Writes the report, for the command line: as a PDF when the path ends
    // in ".pdf" (in any case), else as the workbook. False when the file
    // could not be written; any earlier file then stays as it was. An
    // unattended export is not a delivery: the archive does not keep it.
    bool exportReportTo(const QString &path);

    // The row a modulation result would go into: the selected row, else
    // the last row with live values, else -1.
    int syncTargetRow() const;

signals:
    // The label of the sync target row; empty when there is none.
    void syncTargetChanged(QString label);
    // The performance class and the edition of the standard declared in
    // the test information, for the load step page's verdict.
    void performanceClassChanged(QString performanceClass, QString standard);
    // A report file (the workbook or a PDF, from the buttons or the
    // preview) was written whole at path: the archive keeps it with the
    // session.
    void reportFileWritten(const QString &path);

public slots:
    // Takes over the result held by a test page: kind 0 modulation, 1 load
    // step (sub 1 a decrease, else an increase), 2 setting, 3 harmonics.
    void syncFrom(int kind, int sub = 0);
    // The meter's rated values, kept with an archived session.
    void setMeterRatedValues(double ratedVoltage, double ratedFrequency);

private slots:
    void onImportCurrent();
    void onSyncAll();
    void onEditInfo();
    void onPreview();
    void onExport();
    void onClearAll();
    void onArchive();
    void onArchiveList();
    void archiveReportFile(const QString &path);
    void keepEvidence(const ArchiveCurve &curve);
    void onStartRun();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildTable();
    void importToRow(int row);
    void storeLiveValues(int row, const QByteArray &frame);
    // `note` is the rows' tool tip: how a steady-state mean was taken.
    void storeReading(int row, const LoadReading &reading, const QString &note);
    void buildRunControls(QVBoxLayout *layout);
    // Whether the guided run may fill the row: asks before it overwrites.
    bool mayFillRow(int row);
    void onRowSettled(int row, const LoadReading &mean, int readings, double seconds);
    void onRunFinished(const QString &text);
    void showRunning(bool running);
    void refreshTable();
    void announceSyncTarget();
    void announceClass();
    // The verdict panel follows the report data and the declared class.
    void updateVerdict();
    void syncModulation();
    void syncLoadStep(bool decrease);
    void syncSetting();
    void syncHarmonics();
    // Whether the load step page's held result is a load decrease.
    bool heldStepIsDecrease() const;
    // Writes the session with the file just generated, if any; the status
    // line's text of how it went.
    QString archiveSession(const QString &reportFile = QString());
    // The date and time a report written now prints: that of a session
    // opened from the archive, else the current one.
    QDateTime printTime() const;
    bool deliverWorkbook(const QString &path);
    // A report file printing `printed` was written whole at path.
    void delivered(const QString &path, const QDateTime &printed);
    void openArchived(qint64 id);

    KvTransport *m_transport = nullptr;
    FlickerPanel *m_flicker = nullptr;
    StepPanel *m_step = nullptr;
    CalibPanel *m_calib = nullptr;
    HarmonicPanel *m_harmonic = nullptr;

    ReportData m_data;
    QLabel *m_status;
    CutOffNotice m_notice;
    QTableWidget *m_table;
    VerdictPanel *m_verdict;
    ReportArchive *m_archive;
    QLabel *m_archiveStatus;
    double m_meterVoltage = 0;
    double m_meterFrequency = 0;
    // The date and time the last report file written prints.
    QDateTime m_lastPrinted;
    // The data changed since the session was last archived.
    bool m_unarchived = false;
    QPushButton *m_importButton = nullptr;
    SteadyRunBar *m_runBar = nullptr;
    SteadyStateRun *m_run = nullptr;
    PageActivity *m_guided = nullptr;
    QVector<QString> m_rowNotes;
};
