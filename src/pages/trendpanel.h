// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/measurementitem.h"
#include "data/trendjournal.h"
#include "data/trendstore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class CurveWidget;
class KvTransport;
class PageActivity;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

// Periodic sampling of chosen items of the full data block into a rolling
// chart, one coloured curve per item; the samples can be cleared and
// exported. Everything collected is kept; the chart only ever receives the
// newest window of it, so a tick costs the same after a minute or a week.
//
// While acquisition runs every completed tick also goes to a journal
// (TrendJournal), so a crash or a power cut does not lose the run: clearing
// ends the journal, and so does the page's end once everything held was
// exported; a journal left behind is offered at the next start
// (offerUnfinishedRun) to be loaded and exported, or discarded. One the
// program cannot read completely is set aside for the user, never removed.
class TrendPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TrendPanel(QWidget *parent = nullptr);
    // The journal of held samples that were never exported stays behind.
    ~TrendPanel() override;

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

    void restoreTrendSettings();
    void saveTrendSettings();

    // A run that acquires (or waits for the link to go on) counts as running.
    PageActivity *activity() const { return m_activity; }

public slots:
    // Asks about each journal of an unfinished run that no running program
    // owns: load it (then export it), discard it, or decide later. Does
    // nothing while the page holds samples or acquires.
    void offerUnfinishedRun();

signals:
    // The page has something the user should see now (a loaded run).
    void showRequested();
    // A line for the communication log: where a run's gap began and ended.
    void logMessage(const QString &text);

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
    void startJournal();
    void endJournal();
    bool loadRun(std::unique_ptr<TrendJournal> journal);
    // The journal could not be read completely: it is set aside as the
    // user's file, unchanged, and what could be read goes into a new
    // journal, which is returned (nullptr when it could not be made). The
    // user is told where the file is and what was read; *aside is its path
    // (empty when it could not be renamed).
    std::unique_ptr<TrendJournal> keepDamaged(std::unique_ptr<TrendJournal> journal,
                                              const TrendJournal::LoadResult &loaded, QString *aside);
    // The headers of the export (the time, then a caption per channel).
    QStringList exportHeaders() const;
    // A key the check list offers; a loaded run may hold others.
    bool isListed(const QString &key) const;
    bool exportTo(const QString &path);
    QString runningStatus() const;
    // The status line, and what it means for the page's activity.
    void showStatus(const QString &text);
    // The catalogue entry of a channel key; nullptr when unknown.
    const MeasurementItem *itemOf(const QString &key) const;

    KvTransport *m_transport = nullptr;
    QList<MeasurementItem> m_items;
    QHash<QString, int> m_itemIndex;
    QStringList m_channels;
    // Channels of a loaded run that the check list does not offer (keys
    // this program does not know): held, drawn and exported like the
    // others, after the ticked ones, until the samples are cleared.
    QStringList m_unlisted;
    TrendStore m_store;
    std::unique_ptr<TrendJournal> m_journal;
    QVector<float> m_tickValues;
    // Ticks and loads count as changes; an export covers those before it.
    qint64 m_changes = 0;
    qint64 m_exportedChanges = 0;
    bool m_running = false;
    bool m_loadingSettings = false;
    // The link dropped during the run; sampling goes on when it is back.
    bool m_interrupted = false;
    // ... and no sample has come since.
    bool m_gapOpen = false;
    // Local time of the newest sample of this run, for the gap's log lines.
    QDateTime m_lastSampleAt;

    QLabel *m_status;
    PageActivity *m_activity = nullptr;
    QPushButton *m_startButton;
    QSpinBox *m_period;
    QSpinBox *m_window;
    QListWidget *m_list;
    CurveWidget *m_chart;
    QTimer *m_timer;
};
