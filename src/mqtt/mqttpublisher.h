// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqtt/mqttlocation.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

// Publishes to one MQTT broker without ever making its caller wait: the
// network (name lookup, connection, TLS, reconnection with back-off) and
// the client library run on a thread of its own, and publishing puts the
// message in a hand-over list, which that thread takes up every few
// milliseconds (waking it for every message would cost the caller more
// than all the rest). A connection that is lost is tried again by itself
// (1 s, then twice as long each time up to 30 s, with some jitter so that
// a department's bays do not come back all at once), on a fresh session:
// nothing from the lost one is sent again, but the latest message of every
// retained topic is, in the order the topics were first published. Live
// messages while there is no connection are dropped.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,       // not started, or stopped
        Connecting, // a connection is being made
        Connected,  // the broker accepted us
        Waiting,    // the last attempt failed; the next one comes by itself
    };
    Q_ENUM(State)

    // Why the last attempt or connection failed; detail carries the client
    // library's or the system's own words.
    enum class Failure { None, Unreachable, NotFound, Refused, LoginRefused, Tls, Lost, Other };
    Q_ENUM(Failure)

    struct Options
    {
        MqttLocation location;
        // A TLS broker's certificate is checked against this CA file, or
        // the system's certificate store when it is empty; and its name
        // against the host's.
        QString caFile;
        // The readable part of the client id (the bay); the id is made
        // unique per run, so two programs never push each other off.
        QString clientName;
        // What the broker publishes (retained, QoS 1) when the connection
        // dies without a goodbye.
        QByteArray willTopic;
        QByteArray willPayload;
        int keepAliveSeconds = 10;
    };

    explicit MqttPublisher(const Options &options, QObject *parent = nullptr);
    // Stops as stop() does, with the will's payload as the last word.
    ~MqttPublisher() override;

    void start();

    // Retained, QoS 1. Kept as the topic's latest and sent again after each
    // reconnect. Never blocks.
    void publishRetained(const QByteArray &topic, const QByteArray &payload);
    // Not retained, QoS 0; dropped (false) when not connected, and later
    // when the broker does not keep up. Never blocks. make() writes the
    // payload on the network thread, so the caller only hands over what it
    // needs (implicitly shared values).
    bool publishLive(const QByteArray &topic, std::function<QByteArray()> make);
    bool publishLive(const QByteArray &topic, const QByteArray &payload);

    // The clean end: lastWord goes to the will's topic (retained, QoS 1)
    // if connected, then the connection is closed. Waits at most timeoutMs
    // for the broker to take it; a thread still busy then (a name lookup
    // that does not return) is left to end with the process. True when
    // everything ended in time.
    bool stop(const QByteArray &lastWord, int timeoutMs);

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    QString failureDetail() const { return m_detail; }
    // The client id the broker knows this run by.
    QByteArray clientId() const;

signals:
    void stateChanged(MqttPublisher::State state);

private:
    struct Shared;
    void setState(State state, Failure failure, const QString &detail);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_stopped = false;
    State m_state = State::Idle;
    Failure m_failure = Failure::None;
    QString m_detail;
};
