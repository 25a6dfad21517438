#pragma once

#include "report/reportdata.h"

#include <QString>
#include <QVector>
#include <QWidget>

class CalibPanel;
class FlickerPanel;
class HarmonicPanel;
class KvTransport;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;
class ReportSink;
class StepPanel;
class SteadyStateRun;
class VerdictPanel;
struct LoadReading;

// The page "测试报告": the table of eleven load steps filled with the
// meter's live values, the results taken over from the test pages, the
// test information, and from them the report's preview and workbook.
// Nothing here is kept on disk: it lives as long as the program runs.
class ReportPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPanel(QWidget *parent = nullptr);

    // None of the pointers is owned; any may be null.
    void setTransport(KvTransport *transport);
    void setSourcePages(FlickerPanel *flicker, StepPanel *step, CalibPanel *calib, HarmonicPanel *harmonic);
    void setConnected(bool ok);

    const ReportData &reportData() const { return m_data; }

    // The report document, written at the current date and time.
    void writeReport(ReportSink &sink) const;
    // What the preview shows and the PDF prints, as HTML: the report
    // document, then the verdict table.
    QStringList previewParts() const;
    // Writes the report: as a PDF when the path ends in ".pdf" (in any
    // case), else as the workbook. False when the file could not be
    // written; any earlier file then stays as it was.
    bool exportReportTo(const QString &path);
    bool exportWorkbookTo(const QString &path);
    bool exportPdfTo(const QString &path);

    // The row a modulation result would go into: the selected row, else
    // the last row with live values, else -1.
    int syncTargetRow() const;

signals:
    // The label of the sync target row; empty when there is none.
    void syncTargetChanged(QString label);
    // The performance class and the edition of the standard declared in
    // the test information, for the load step page's verdict.
    void performanceClassChanged(QString performanceClass, QString standard);
    // After each report file written whole: the report workbook or PDF
    // (from the buttons, the preview or the command line) and the verdict
    // workbook.
    void reportFileWritten(QString path);

public slots:
    // Takes over the result held by a test page: kind 0 modulation, 1 load
    // step (sub 1 a decrease, else an increase), 2 setting, 3 harmonics.
    void syncFrom(int kind, int sub = 0);

private slots:
    void onImportCurrent();
    void onSyncAll();
    void onEditInfo();
    void onPreview();
    void onExport();
    void onClearAll();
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

    KvTransport *m_transport = nullptr;
    FlickerPanel *m_flicker = nullptr;
    StepPanel *m_step = nullptr;
    CalibPanel *m_calib = nullptr;
    HarmonicPanel *m_harmonic = nullptr;

    ReportData m_data;
    QLabel *m_status;
    QTableWidget *m_table;
    VerdictPanel *m_verdict;
    QPushButton *m_importButton = nullptr;
    SteadyStateRun *m_run;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QSpinBox *m_settleSeconds = nullptr;
    QVector<QString> m_rowNotes;
};
