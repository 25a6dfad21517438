// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kvreplybuffer.h"
#include "linkerror.h"

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QSerialPort>
#include <QString>

#include <functional>

class QTimer;

// The only object that touches the serial port. Requests are framed,
// queued and sent one at a time; each accepted request ends with exactly
// one of its two callbacks (valid reply frame, or a failure text), unless
// the port is closed first, in which case neither is called.
//
// A link lost without close() (adapter pulled, device gone, read or write
// error) is not an end: the requests then pending fail with "串口断开",
// connectedChanged(false) tells the pages, and the same port is tried
// again every ReconnectIntervalMs until it opens (connectedChanged(true)
// once more) or close() is called. Texts are in the interface language.
class KvTransport : public QObject
{
    Q_OBJECT

public:
    using ReplyCallback = std::function<void(const QByteArray &frame)>;
    using FailCallback = std::function<void(const QString &message)>;

    explicit KvTransport(QObject *parent = nullptr);
    ~KvTransport() override;

    bool open(const QString &portName, int baudRate);
    void close();
    bool isOpen() const;
    QString portName() const;
    int baudRate() const;
    int pendingCount() const;

    // The link was lost and the port is being tried again.
    bool isReconnecting() const { return m_reconnecting; }
    static constexpr int ReconnectIntervalMs = 2000;
    // Why the last open failed or the link was lost, in plain words; empty
    // when nothing failed yet.
    QString lastError() const { return m_lastError; }
    // True while the failure callback of a request that a lost link cut
    // off runs: the request may have reached the meter, its reply did not
    // come back. False for every other failure (refused, unanswered,
    // spoilt) and outside the callbacks.
    bool isDropFailure() const { return m_dropFailure; }
    // The message those requests fail with: "串口断开".
    static QString dropMessage();

    quint8 deviceAddress() const { return m_deviceAddress; }
    void setDeviceAddress(quint8 address) { m_deviceAddress = address; }

    // expectedLength <= 0: the command catalogue decides.
    bool request(quint8 command, const QByteArray &payload, ReplyCallback onReply,
                 FailCallback onFail, int expectedLength = 0);

    // Reply time-out of one transmission: one and a half times the line
    // time of the reply (10 bits a byte) plus 2.5 s. Worked out in 64 bits;
    // one too long for a timer is held at the longest a timer can wait.
    static int timeoutFor(int expectedLength, int baudRate);

signals:
    void connectedChanged(bool ok);
    void logMessage(const QString &text);
    // The link was lost and reconnection begins: "连接中断 (<reason>), 正在重连…".
    // Emitted before connectedChanged(false).
    void interrupted(const QString &message);
    // Every valid reply, before its request's callback gets it; for
    // whoever follows what the meter says (a bay's live values).
    void replyReceived(quint8 command, const QByteArray &frame);

private slots:
    void onReadyRead();
    void onTimeout();
    void onError(QSerialPort::SerialPortError err);
    void onReconnectTimer();

private:
    struct PendingRequest {
        quint8 command = 0;
        QByteArray frame;
        int expectedLength = 0;
        int timeoutMs = 0;
        int retries = 0;
        ReplyCallback onReply;
        FailCallback onFail;
    };

    void sendNext();
    // False when the link was lost on the way.
    bool transmit(const QByteArray &frame);
    void processReceived();
    void failCurrent(const QString &message);
    // Sends the request in flight again, or fails it once its tries are
    // spent; `why` is the log line's template (%1 try, %2 command).
    void resendOrFail(const char *why, const char *failure);
    bool openPort(const QString &portName, int baudRate);
    void interrupt(LinkError kind);

    QSerialPort *m_port;
    QTimer *m_replyTimer;
    QTimer *m_reconnectTimer;
    QQueue<PendingRequest> m_queue;
    PendingRequest m_current;
    bool m_busy = false;
    KvReplyBuffer m_rx;
    int m_baudRate = 19200;
    quint8 m_deviceAddress = 1;
    bool m_reconnecting = false;
    bool m_dropFailure = false;
    QString m_lastError;
};
