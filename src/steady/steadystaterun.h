// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "steady/loadreading.h"
#include "steady/settlewindow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class KvTransport;
class QTimer;

// The guided steady-state run of the report page: walks the load rows in
// order from a first one, reads the meter's full data block every half
// second, and records each row once the set has settled at its load (see
// SettleWindow), with the mean over the settled window. The page keeps the
// rows; the run tells it what to record and what to show.
class SteadyStateRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReadIntervalMs = 500;
    // Asked as the run reaches a row; false skips it (a row already filled
    // that the user wants to keep).
    using RowCheck = std::function<bool(int row)>;

    explicit SteadyStateRun(QObject *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport) { m_transport = transport; }
    void setRowCheck(RowCheck check) { m_rowCheck = std::move(check); }
    // Applies at once, also to the row being measured.
    void setSettleSeconds(int seconds);

    // ratedWatts > 0: the rated power the rows' loads are shares of.
    void start(int firstRow, double ratedWatts);
    void stop();
    // On to the next row without recording this one.
    void skip();

    bool isRunning() const { return m_running; }
    int currentRow() const { return m_row; }
    // How far the run is, 0 … 1: the rows behind it and the settled part
    // of the row it is on, out of the rows from the first one on.
    double completion() const;

    // "50% 负载", or "空载" for no load.
    static QString loadName(int nominalPercent);

signals:
    // The run now waits for this row's load.
    void rowEntered(int row);
    // The set settled at the row's load: the mean of `readings` readings
    // taken over `seconds`.
    void rowSettled(int row, const LoadReading &mean, int readings, double seconds);
    void progress(const QString &text);
    // The run is over (done, stopped or the link lost), with what to say.
    void finished(const QString &text);

private:
    void onTick();
    void onReading(const QByteArray &frame);
    void onReadFailed(const QString &message);
    void enterRow(int row);
    void finish(const QString &text);

    KvTransport *m_transport = nullptr;
    RowCheck m_rowCheck;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    SettleWindow m_window;
    int m_settleSeconds = 10;
    double m_ratedWatts = 0;
    bool m_running = false;
    int m_row = -1;
    int m_firstRow = 0;
    int m_recorded = 0;
    int m_skipped = 0;
    // Readings answer the row (and run) they were asked for; a reply from
    // before a row change is dropped.
    quint64 m_epoch = 0;
    bool m_reading = false;
};
