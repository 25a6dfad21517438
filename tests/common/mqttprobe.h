// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct mosquitto;

// A subscriber on a test broker, as a SCADA or the board would be: it
// subscribes (QoS 1) again after every reconnect and keeps every message,
// in order, for the test to look at.
class MqttProbe
{
public:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retained;
    };

    MqttProbe(int port, const QByteArray &subscription);
    ~MqttProbe();

    // Subscribed (and so shown every retained message); false after the time-out.
    bool waitReady(int timeoutMs = 10000);
    QList<Message> messages() const;
    QList<Message> on(const QByteArray &topic) const;
    // The first message on topic from the `from`-th on whose JSON object
    // satisfies pred, waiting for it; nothing after the time-out.
    std::optional<QJsonObject> waitFor(const QByteArray &topic, const std::function<bool(const QJsonObject &)> &pred,
                                       int timeoutMs = 15000, int from = 0);
    // The same, the raw message.
    std::optional<Message> waitForMessage(const QByteArray &topic, const std::function<bool(const Message &)> &pred,
                                          int timeoutMs = 15000, int from = 0);

    static QJsonObject object(const QByteArray &payload);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    mosquitto *m_client = nullptr;
};
