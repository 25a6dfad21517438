// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "sim/simptyserver.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtTest>

// A real transport on a real pseudo-terminal with the simulated meter at
// the other end, all in the test's event loop.
class SimLink
{
public:
    SimLink()
    {
        QObject::connect(&transport, &KvTransport::logMessage,
                         [this](const QString &line) { log.append(line); });
        QObject::connect(&server, &SimPtyServer::frameReceived,
                         [this](quint8 command, const QByteArray &payload) {
                             frames.append({ command, payload });
                         });
    }

    // Opens the terminal only; the caller connects the transport, after
    // wiring the page to it, with connect().
    bool start() { return server.open(); }
    bool connect() { return transport.open(server.devicePath(), 19200); }

    SimMeter &meter() { return server.meter(); }

    // Changes the meter's state with its own commands, bypassing the line
    // (and so the record of received frames).
    void preset(quint8 command, const QByteArray &payload = QByteArray())
    {
        meter().feed(buildFrame(SimMeter::Address, command, payload));
    }

    int framesOf(quint8 command) const
    {
        int n = 0;
        for (const SimMeter::Frame &f : frames)
            n += f.command == command;
        return n;
    }

    QList<quint8> commands() const
    {
        QList<quint8> list;
        for (const SimMeter::Frame &f : frames)
            list.append(f.command);
        return list;
    }

    // The bytes of the last reply as the transport logged them: the whole
    // frame up to 64 bytes, only its first 64 bytes beyond that. With a
    // command (0 ... 255), the last reply to that command.
    QByteArray lastLoggedReply(int command = -1) const
    {
        for (int i = log.size() - 1; i >= 0; --i) {
            if (!log.at(i).startsWith(QLatin1String("RX< ")))
                continue;
            const QString hex = log.at(i).mid(4).section(QLatin1String(" ..."), 0, 0);
            const QByteArray reply = QByteArray::fromHex(hex.toLatin1());
            if (command < 0 || (reply.size() > 2 && quint8(reply.at(2)) == command))
                return reply;
        }
        return QByteArray();
    }

    SimPtyServer server;
    KvTransport transport;
    QStringList log;
    // Host frames that came over the line, in order.
    QList<SimMeter::Frame> frames;
};
