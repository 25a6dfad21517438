// SPDX-License-Identifier: GPL-3.0-or-later
#include "steadystaterun.h"

#include "text/uitext.h"
#include "link/kvtransport.h"
#include "pages/pagerequest.h"
#include "steady/loadsteps.h"
#include "data/reportnumber.h"

#include <QTimer>

namespace {

// Drives the run as a chain of events: enterRow() chooses a row and resets the window, onTick()
// asks for a data block, and onReading() feeds the reply to the window. Once the window has
// settled, the row is reported and the next enterRow() is queued on the event loop. The end of a
// run goes through finish(), whether it is complete, stopped or without a link. Replies and queued
// steps carry the m_epoch of their origin and do nothing once it has moved on.
constexpr quint8 DataBlockCommand = 0x9A;

} // namespace

SteadyStateRun::SteadyStateRun(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(ReadIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &SteadyStateRun::onTick);
    setSettleSeconds(m_settleSeconds);
}

void SteadyStateRun::setSettleSeconds(int seconds)
{
    m_settleSeconds = seconds;
    // The window works in milliseconds, as m_clock does: 10 s becomes 10000.
    m_window.setLength(qint64(seconds) * 1000);
}

QString SteadyStateRun::loadName(int nominalPercent)
{
    return nominalPercent == 0 ? uiText("空载") : uiText("%1% 负载").arg(nominalPercent);
}

void SteadyStateRun::start(int firstRow, double ratedWatts)
{
    if (m_running)
        return;
    m_running = true;
    m_ratedWatts = ratedWatts;
    m_recorded = 0;
    m_skipped = 0;
    // Started once per run and not per row, so the times given to the window keep rising from row
    // to row.
    m_clock.start();
    m_firstRow = qBound(0, firstRow, LoadSteps::Count - 1);
    enterRow(m_firstRow);
}

double SteadyStateRun::completion() const
{
    const int rows = LoadSteps::Count - m_firstRow;
    // The share of the current row, capped at 1. With four rows to do and the second one settled
    // for 5 of 10 s, the result is (1 + 0.5) / 4 = 0.375.
    const double settled = m_settleSeconds > 0 ? qMin(1.0, m_window.stableMs() / (m_settleSeconds * 1000.0)) : 0.0;
    return qBound(0.0, (m_row - m_firstRow + settled) / rows, 1.0);
}

void SteadyStateRun::stop()
{
    if (m_running)
        finish(uiText("自动采集已停止: 记录 %1 档").arg(m_recorded));
}

void SteadyStateRun::skip()
{
    if (!m_running)
        return;
    ++m_skipped;
    // From the last row this passes LoadSteps::Count, so enterRow() finds no row and finishes the
    // run.
    enterRow(m_row + 1);
}

void SteadyStateRun::enterRow(int row)
{
    // The question below may wait for the user; no reading meanwhile.
    m_timer->stop();
    for (; row < LoadSteps::Count; ++row) {
        // Set before the signal and the check, so that both see the new row in currentRow().
        m_row = row;
        emit rowEntered(row);
        // Without a check every row is measured.
        if (!m_rowCheck || m_rowCheck(row))
            break;
        ++m_skipped;
        // stop() may have been called while the check waited for an answer; going on would enter
        // more rows and finish a second time.
        if (!m_running)
            return;
    }
    if (!m_running)
        return;
    // Reached after the last row, and also when the check refused all the rows that were left.
    if (row >= LoadSteps::Count) {
        finish(uiText("自动采集完成: 记录 %1 档, 跳过 %2 档").arg(m_recorded).arg(m_skipped));
        return;
    }
    // From here on a reply asked for during the row before no longer matches.
    ++m_epoch;
    // The bank still stands at the row before until its operator steps it.
    m_window.reset(LoadSteps::nominalLoad(row), row > 0 ? LoadSteps::nominalLoad(row - 1) : -1, m_ratedWatts);
    m_timer->start();
    // The first read goes out now instead of one timer interval later.
    onTick();
}

void SteadyStateRun::finish(const QString &text)
{
    m_running = false;
    m_timer->stop();
    // Drops a reply still under way and a queued step to the next row, even if a new run starts at
    // once. The signal comes last, when the state is already that of a stopped run.
    ++m_epoch;
    emit finished(text);
}

void SteadyStateRun::onTick()
{
    if (!m_running)
        return;
    if (!linkOpen(m_transport)) {
        finish(uiText("未连接"));
        return;
    }
    // A slow line must not pile up reads: one at a time. A read the port's
    // closing dropped is no longer pending either.
    if (m_reading && m_transport->pendingCount() > 0)
        return;
    // Copied into the callbacks, so they compare the epoch at the time of asking with the one at
    // the time of the answer.
    const quint64 epoch = m_epoch;
    m_reading = pageRequest(
        this, m_transport, DataBlockCommand, QByteArray(),
        [this, epoch](const QByteArray &frame) {
            // Cleared before the epoch is compared: an outdated reply is ignored, but it still
            // ends the pending read.
            m_reading = false;
            if (epoch == m_epoch)
                onReading(frame);
        },
        [this, epoch](const QString &message) {
            m_reading = false;
            if (epoch == m_epoch)
                onReadFailed(message);
        });
}

void SteadyStateRun::onReadFailed(const QString &message)
{
    // A failed read does not end the run: settling begins anew and the timer asks again at its
    // next tick.
    m_window.restart();
    emit progress(uiText("读取失败: %1").arg(message));
}

void SteadyStateRun::onReading(const QByteArray &frame)
{
    if (!LoadReading::isReadable(frame)) {
        m_window.restart();
        emit progress(uiText("回送帧异常, 读取失败"));
        return;
    }
    const int nominal = m_window.nominalPercent();
    const QString name = loadName(nominal);
    // Only Settled leaves the switch for the recording below; the other states report progress and
    // wait for the next reading.
    switch (m_window.add(m_clock.elapsed(), LoadReading::fromDataBlock(frame))) {
    case SettleWindow::State::Waiting:
        emit progress(uiText("等待 %1 (当前 %2%) …").arg(name, reportNumber(m_window.loadPercent(), 1)));
        return;
    case SettleWindow::State::WrongLoad:
        emit progress(uiText("负载与档位不符 (当前 %1%, 应为 %2%)")
                          .arg(reportNumber(m_window.loadPercent(), 0), QString::number(nominal)));
        return;
    case SettleWindow::State::Settling:
        emit progress(uiText("%1: 稳定 %2 / %3 s")
                          .arg(name, QString::number(m_window.stableMs() / 1000), QString::number(m_settleSeconds)));
        return;
    case SettleWindow::State::Settled:
        break;
    }
    ++m_recorded;
    // No further reading may join this row; enterRow() starts the timer again.
    m_timer->stop();
    // The queued step below remembers this number. If a slot stops the run or skips on in the
    // meantime, the epoch changes and the step does not advance a second time.
    const quint64 recorded = ++m_epoch;
    emit rowSettled(m_row, m_window.mean(), m_window.count(), m_window.stableMs() / 1000.0);
    // On from the event loop, not from inside the transport's reply: the
    // next row may ask a question first.
    QTimer::singleShot(0, this, [this, recorded] {
        if (m_running && recorded == m_epoch)
            enterRow(m_row + 1);
    });
}
