// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rawpty.h"
#include "simmeter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// Serves a SimMeter on a pseudo-terminal from the Qt event loop. A client
// opens devicePath() with QSerialPort as it would a real adapter. The
// server keeps its own slave descriptor open, so a client that closes and
// reopens the port finds the meter still there; hangUp() closes both ends,
// as pulling the adapter out does, and the client's reads fail.
class SimPtyServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultChunkPauseUs = 2000;

    explicit SimPtyServer(quint32 seed = 1, QObject *parent = nullptr);
    ~SimPtyServer() override;

    bool open();
    bool isOpen() const;
    QString devicePath() const;
    QString errorString() const;
    SimMeter &meter();

    // Stray bytes (never AAH) written before each reply.
    void setNoise(int bytes);
    // Replies go out in pieces of this many bytes with a pause between
    // them; 0 writes as much as the terminal takes at once.
    void setChunkSize(int bytes);
    void setChunkPauseUs(int microseconds);
    // Replies go out at the line rate of the baud rate the client has set
    // on the terminal (10 bit times per byte).
    void setPaced(bool paced);
    // Hang up this long after open(), at most MaxHangUpSeconds (the longest
    // a Qt timer waits); 0 or less: never.
    static constexpr int MaxHangUpSeconds = 2000000;
    void setHangUpAfter(double seconds);
    // The baud rate set on the terminal now; 0 when closed or unknown.
    int lineRate() const;

public slots:
    void hangUp();

signals:
    void frameReceived(quint8 command, const QByteArray &payload);
    void replyQueued(quint8 command, int length, bool corrupted);
    // The whole reply frame, as queued (for tests that check what the host
    // made of it).
    void replied(quint8 command, const QByteArray &frame);
    void hungUp();

private:
    void onReadable();
    void onWritable();
    void onTimer();
    void queue(const QByteArray &bytes);
    void pump();
    void arm(qint64 nanoseconds);
    QByteArray noiseBytes();
    void closeAll();

    SimMeter m_meter;
    quint32 m_noiseState;
    RawPty m_pty;
    int m_timerFd = -1;
    QString m_path;
    QString m_error;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_timerNotifier = nullptr;
    QTimer *m_hangUpTimer;
    QElapsedTimer m_clock;
    qint64 m_clockSeen = 0;

    int m_noise = 0;
    int m_chunkSize = 0;
    int m_chunkPauseUs = DefaultChunkPauseUs;
    bool m_paced = false;
    double m_hangUpAfter = 0;

    // Output not yet taken by the terminal: m_out from m_outPos on.
    QByteArray m_out;
    int m_outPos = 0;
    int m_chunkSent = 0;
    bool m_timerArmed = false;
    QElapsedTimer m_paceClock;
    qint64 m_pacedBytes = 0;
    qint64 m_paceRate = 0; // bytes per second
};
