// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPushButton;
class QSpinBox;
class SteadyStateRun;

// The guided steady-state run's row of controls on the report page:
// 自动采集稳态, 停止, 跳过 and the settle time (remembered). It owns the
// run; the page decides whether a run may start and from which row, and
// keeps the rows the run records.
class SteadyRunBar : public QWidget
{
    Q_OBJECT

public:
    explicit SteadyRunBar(QWidget *parent = nullptr);

    SteadyStateRun *run() const { return m_run; }
    int settleSeconds() const;
    // The buttons as they are while a run goes on, or while none does.
    void showRunning(bool running);

signals:
    // 自动采集稳态 was pressed: the page checks and starts the run.
    void startRequested();
    // 跳过 was pressed, before the run moves on.
    void skipRequested();

private:
    SteadyStateRun *m_run;
    QPushButton *m_runButton;
    QPushButton *m_stopButton;
    QPushButton *m_skipButton;
    QSpinBox *m_settleSeconds;
};
