// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttprobe.h"

#include "waitfor.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <mosquitto.h>

#include <atomic>
#include <mutex>

// Keeps what the mosquitto network thread and the test thread share. The constructor starts the
// network loop; onConnect() then subscribes, onSubscribe() raises the flag that waitReady() polls,
// and onMessage() appends to the list under the lock. The test side works on copies from
// messages(), which on() filters by topic and the wait functions poll until a predicate holds or
// time runs out.
struct MqttProbe::Shared
{
    // Set before the network thread starts and only read afterwards, so it needs no lock.
    QByteArray subscription;
    mutable std::mutex lock;
    QList<Message> messages;
    // Never reset, so it stays true through a lost connection.
    std::atomic<bool> subscribed{ false };
};

namespace {

void onConnect(mosquitto *m, void *object, int rc)
{
    auto *s = static_cast<MqttProbe::Shared *>(object);
    // Subscribing here and not in the constructor repeats it after each reconnect, which a clean
    // session needs because the broker forgets the old subscription.
    if (rc == 0)
        mosquitto_subscribe(m, nullptr, s->subscription.constData(), 1);
}

void onSubscribe(mosquitto *, void *object, int, int, const int *)
{
    static_cast<MqttProbe::Shared *>(object)->subscribed = true;
}

void onMessage(mosquitto *, void *object, const mosquitto_message *message)
{
    auto *s = static_cast<MqttProbe::Shared *>(object);
    std::lock_guard<std::mutex> guard(s->lock);
    // Topic and payload are copied because the library frees the message after the callback
    // returns.
    s->messages.append({ QByteArray(message->topic),
                         QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                         message->retain });
}

} // namespace

MqttProbe::MqttProbe(int port, const QByteArray &subscription)
    : m_shared(std::make_shared<Shared>())
{
    mosquitto_lib_init();
    m_shared->subscription = subscription;
    // A broker drops an existing client when another connects with the same id, so the random part
    // keeps several probes apart.
    const QByteArray id = "kvprobe-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    m_client = mosquitto_new(id.constData(), true, m_shared.get());
    // The callbacks must be in place before the loop starts, or the first connection could go
    // unnoticed.
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_subscribe_callback_set(m_client, onSubscribe);
    mosquitto_message_callback_set(m_client, onMessage);
    mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    mosquitto_connect_async(m_client, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_client);
}

MqttProbe::~MqttProbe()
{
    mosquitto_disconnect(m_client);
    // Stopping joins the network thread, so no callback is running when the client and then the
    // shared state are destroyed.
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
}

bool MqttProbe::waitReady(int timeoutMs)
{
    Shared *s = m_shared.get();
    return ::waitFor([s] { return s->subscribed.load(); }, timeoutMs);
}

QList<MqttProbe::Message> MqttProbe::messages() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->messages;
}

QList<MqttProbe::Message> MqttProbe::on(const QByteArray &topic) const
{
    QList<Message> found;
    for (const Message &m : messages()) {
        if (m.topic == topic)
            found.append(m);
    }
    return found;
}

QJsonObject MqttProbe::object(const QByteArray &payload)
{
    // A payload that is not a JSON object yields an empty object, so predicates see missing fields
    // and not an error.
    return QJsonDocument::fromJson(payload).object();
}

std::optional<MqttProbe::Message> MqttProbe::waitForMessage(const QByteArray &topic,
                                                            const std::function<bool(const Message &)> &pred,
                                                            int timeoutMs, int from)
{
    std::optional<Message> found;
    ::waitFor(
        [&] {
            const QList<Message> list = on(topic);
            // The offset counts messages on this topic only: with three already there, from = 3
            // waits for the fourth. Each poll starts over, so pred may see the same message
            // repeatedly.
            for (int i = from; i < list.size(); ++i) {
                if (pred(list.at(i))) {
                    found = list.at(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<QJsonObject> MqttProbe::waitFor(const QByteArray &topic,
                                              const std::function<bool(const QJsonObject &)> &pred, int timeoutMs,
                                              int from)
{
    const std::optional<Message> m =
        waitForMessage(topic, [&pred](const Message &m) { return pred(object(m.payload)); }, timeoutMs, from);
    if (!m)
        return std::nullopt;
    return object(m->payload);
}
