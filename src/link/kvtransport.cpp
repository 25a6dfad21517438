// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvtransport.h"

#include "kvcodec.h"

#include "text/uitext.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {
constexpr int LoggedReplyBytes = 64;
constexpr int MaxResends = 2;
}

KvTransport::KvTransport(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_replyTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
{
    m_replyTimer->setSingleShot(true);
    // A coarse timer may fire 5 % late and rounds waits of 20 s and more to
    // whole seconds; the time-outs are meant to the millisecond.
    m_replyTimer->setTimerType(Qt::PreciseTimer);
    connect(m_port, &QSerialPort::readyRead, this, &KvTransport::onReadyRead);
    connect(m_replyTimer, &QTimer::timeout, this, &KvTransport::onTimeout);
    connect(m_port, &QSerialPort::errorOccurred, this, &KvTransport::onError);
    m_reconnectTimer->setInterval(ReconnectIntervalMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &KvTransport::onReconnectTimer);
}

KvTransport::~KvTransport()
{
    // Pending requests die silently; the port closes with its parent.
    m_port->disconnect(this);
    m_queue.clear();
    m_busy = false;
}

int KvTransport::timeoutFor(int expectedLength, int baudRate)
{
    const qint64 lineMs = qint64(expectedLength) * 10000 / std::max(baudRate, 1200);
    return int(std::min<qint64>(lineMs * 3 / 2 + 2500, INT_MAX));
}

QString KvTransport::dropMessage()
{
    return uiText("串口断开");
}

bool KvTransport::open(const QString &portName, int baudRate)
{
    close();
    return openPort(portName, baudRate);
}

bool KvTransport::openPort(const QString &portName, int baudRate)
{
    m_port->setPortName(portName);
    m_port->setBaudRate(baudRate, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_lastError = linkErrorText(linkErrorOf(m_port->error(), portName), m_port->errorString());
        // A reconnection tries every few seconds for hours: its failures
        // would bury the log; the interruption line says what goes on.
        if (!m_reconnecting)
            emit logMessage(uiText("打开 %1 失败: %2").arg(portName, m_lastError));
        return false;
    }
    m_baudRate = baudRate;
    m_rx.clear();
    m_port->clear(QSerialPort::AllDirections);
    // A device gone again at once: the loss is being handled already.
    if (!m_port->isOpen())
        return false;
    // Pages that look at isReconnecting() while connecting see a link
    // that is simply up.
    m_reconnecting = false;
    m_reconnectTimer->stop();
    emit connectedChanged(true);
    emit logMessage(uiText("已连接 %1 @ %2 8N1").arg(portName).arg(baudRate));
    return true;
}

void KvTransport::close()
{
    m_replyTimer->stop();
    m_queue.clear();
    m_current = PendingRequest();
    m_busy = false;
    m_rx.clear();
    if (m_reconnecting) {
        // The user's disconnect ends the tries at once.
        m_reconnecting = false;
        m_reconnectTimer->stop();
        emit connectedChanged(false);
        emit logMessage(uiText("已断开"));
        return;
    }
    if (!m_port->isOpen())
        return;
    m_port->close();
    emit connectedChanged(false);
    emit logMessage(uiText("已断开"));
}

bool KvTransport::isOpen() const
{
    return m_port->isOpen();
}

QString KvTransport::portName() const
{
    return m_port->portName();
}

int KvTransport::baudRate() const
{
    return m_baudRate;
}

int KvTransport::pendingCount() const
{
    return m_queue.size() + (m_busy ? 1 : 0);
}

bool KvTransport::request(quint8 command, const QByteArray &payload, ReplyCallback onReply,
                          FailCallback onFail, int expectedLength)
{
    // Also when asked from the callback of a request the loss cut off.
    const QScopedValueRollback<bool> refused(m_dropFailure, false);
    if (!isOpen()) {
        if (onFail)
            onFail(uiText("串口未连接"));
        return false;
    }
    if (expectedLength <= 0)
        expectedLength = replyLength(command, payload);
    if (expectedLength <= 0) {
        if (onFail)
            onFail(uiText("未知命令 %1H 的回送长度").arg(hexByte(command)));
        return false;
    }

    PendingRequest req;
    req.command = command;
    req.frame = buildFrame(m_deviceAddress, command, payload);
    req.expectedLength = expectedLength;
    req.timeoutMs = timeoutFor(expectedLength, m_baudRate);
    req.onReply = std::move(onReply);
    req.onFail = std::move(onFail);
    m_queue.enqueue(std::move(req));
    if (!m_busy)
        sendNext();
    return true;
}

void KvTransport::sendNext()
{
    if (m_queue.isEmpty() || !m_port->isOpen()) {
        m_busy = false;
        return;
    }
    m_current = m_queue.dequeue();
    m_busy = true;
    if (!transmit(m_current.frame))
        return;
    emit logMessage(QStringLiteral("TX> %1").arg(hexBytes(m_current.frame, QStringLiteral(" "))));
    m_replyTimer->start(m_current.timeoutMs);
}

bool KvTransport::transmit(const QByteArray &frame)
{
    m_rx.clear();
    // Each step may find the device gone; the loss is then handled (and
    // the request failed) before the call returns.
    m_port->clear(QSerialPort::Input);
    if (!m_port->isOpen())
        return false;
    m_port->write(frame);
    if (m_port->isOpen())
        m_port->flush();
    return m_port->isOpen();
}

void KvTransport::onReadyRead()
{
    while (m_port->isOpen() && m_rx.readFrom(m_port) > 0) {
        // Bytes with nothing in flight would be cleared by the next
        // transmission anyway; dropping them now keeps an idle line that
        // chatters from filling memory.
        if (!m_busy)
            m_rx.clear();
        else
            processReceived();
    }
}

void KvTransport::processReceived()
{
    QByteArray candidate;
    while (m_busy) {
        const int expected = m_current.expectedLength;
        if (!m_rx.takeReply(expected, m_deviceAddress, m_current.command, &candidate)) {
            // A whole reply spoilt on the line: asking again now saves the
            // rest of the time-out (49 s for a waveform record), and the
            // meter is done sending, so nothing crosses on the line.
            if (m_rx.holdsCorruptReply())
                resendOrFail("校验和错误, 第 %1 次重发命令 %2H", "命令 %1H 回送校验和错误(已重试 2 次)");
            return;
        }
        m_replyTimer->stop();
        QString line = QStringLiteral("RX< %1").arg(
            hexBytes(candidate.left(LoggedReplyBytes), QStringLiteral(" ")));
        if (expected > LoggedReplyBytes)
            line += uiText(" ...(共 %1 字节)").arg(expected);
        emit logMessage(line);

        const PendingRequest done = std::move(m_current);
        m_current = PendingRequest();
        m_busy = false;
        emit replyReceived(done.command, candidate);
        if (done.onReply)
            done.onReply(candidate);
        if (!m_busy)
            sendNext();
    }
}

void KvTransport::onTimeout()
{
    if (!m_busy)
        return;
    resendOrFail("超时, 第 %1 次重发命令 %2H", "命令 %1H 无响应(已重试 2 次)");
}

void KvTransport::resendOrFail(const char *why, const char *failure)
{
    if (m_current.retries < MaxResends) {
        ++m_current.retries;
        emit logMessage(uiText(why).arg(m_current.retries).arg(hexByte(m_current.command)));
        if (transmit(m_current.frame))
            m_replyTimer->start(m_current.timeoutMs);
        return;
    }
    failCurrent(uiText(failure).arg(hexByte(m_current.command)));
}

void KvTransport::failCurrent(const QString &message)
{
    m_replyTimer->stop();
    const PendingRequest done = std::move(m_current);
    m_current = PendingRequest();
    m_busy = false;
    m_rx.clear();
    if (done.onFail)
        done.onFail(message);
    if (!m_busy)
        sendNext();
}

void KvTransport::onError(QSerialPort::SerialPortError err)
{
    switch (err) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::ResourceError:
    // A vanished device (a pseudo-terminal whose far end closed, for one)
    // reports ReadError over and over; treating it as fatal stops the spin.
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        if (!m_port->isOpen())
            return;
        interrupt(linkErrorOf(err, m_port->portName()));
        break;
    default:
        break;
    }
}

void KvTransport::interrupt(LinkError kind)
{
    m_lastError = linkErrorText(kind, m_port->errorString());
    QList<PendingRequest> cut;
    if (m_busy)
        cut.append(std::move(m_current));
    while (!m_queue.isEmpty())
        cut.append(m_queue.dequeue());
    m_current = PendingRequest();
    m_busy = false;
    m_replyTimer->stop();
    m_rx.clear();
    m_port->close();
    m_reconnecting = true;
    m_reconnectTimer->start();

    const QString message = uiText("连接中断 (%1), 正在重连…").arg(m_lastError);
    emit logMessage(message);
    emit interrupted(message);
    emit connectedChanged(false);
    // After the pages have heard of the loss, so that a page whose long
    // read was cut off keeps saying so. A read is never sent again by
    // itself: the meter's state may have changed in between.
    const QString why = dropMessage();
    for (const PendingRequest &r : qAsConst(cut)) {
        const QScopedValueRollback<bool> dropped(m_dropFailure, true);
        if (r.onFail)
            r.onFail(why);
    }
}

void KvTransport::onReconnectTimer()
{
    if (!m_reconnecting || m_port->isOpen())
        return;
    openPort(m_port->portName(), m_baudRate);
}
