#pragma once

#include "kvreplybuffer.h"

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

private slots:
    void onReadyRead();
    void onTimeout();
    void onError(QSerialPort::SerialPortError err);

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
    void transmit(const QByteArray &frame);
    void processReceived();
    void failCurrent(const QString &message);

    QSerialPort *m_port;
    QTimer *m_replyTimer;
    QQueue<PendingRequest> m_queue;
    PendingRequest m_current;
    bool m_busy = false;
    KvReplyBuffer m_rx;
    int m_baudRate = 19200;
    quint8 m_deviceAddress = 1;
};
