// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttpublisher.h"

#include <QPair>
#include <QRandomGenerator>
#include <QVector>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 30000;
// One turn of the network loop: how long a message may wait in the
// hand-over list, and a stop for the thread to notice.
constexpr int TurnMs = 10;
// Live messages waiting for the network thread beyond which the oldest go.
constexpr int MostWaitingLive = 32;
// Messages handed to the library but not yet written (or, QoS 1, not yet
// acknowledged) beyond which a broker that does not keep up gets no live
// messages: they would only pile up in memory.
constexpr int MostOutstanding = 200;

void initLibrary()
{
    // Not thread-safe itself: once, from the first publisher's thread.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

struct MqttPublisher::Shared
{
    struct Live
    {
        QByteArray topic;
        std::function<QByteArray()> make;
    };

    // Fixed before the thread starts.
    std::string host;
    int port = 0;
    bool tls = false;
    std::string caFile;
    std::string user;
    std::string password;
    bool hasUser = false;
    bool hasPassword = false;
    QByteArray clientId;
    QByteArray willTopic;
    QByteArray willPayload;
    int keepAlive = 10;

    std::mutex lock;
    std::condition_variable changed;
    // Everything below under `lock`.
    MqttPublisher *owner = nullptr; // nulled before the owner goes
    bool connected = false;
    bool stopping = false;
    bool done = false;
    QByteArray lastWord;
    Clock::time_point stopBy;
    // The latest payload of every retained topic, in first-publish order,
    // and what was published since the thread last looked, in order.
    QVector<QPair<QByteArray, QByteArray>> retained;
    QVector<QPair<QByteArray, QByteArray>> newRetained;
    QVector<Live> newLive;

    // The network thread's own.
    mosquitto *mosq = nullptr;
    int connackCode = 0;
    bool everConnected = false;
    int outstanding = 0;
    int lastWordMid = -1;
    bool lastWordSent = false;
    bool lastWordTaken = false;

    int send(const QByteArray &topic, const QByteArray &payload, int qos, bool retain, int *mid = nullptr)
    {
        const int rc = mosquitto_publish(mosq, mid, topic.constData(), payload.size(), payload.constData(), qos,
                                         retain);
        if (rc == MOSQ_ERR_SUCCESS)
            ++outstanding;
        return rc;
    }

    // Tells the owner, on its own thread, where the connection stands.
    void report(State state, Failure failure = Failure::None, const QString &detail = QString())
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!owner)
            return;
        MqttPublisher *to = owner;
        QMetaObject::invokeMethod(
            to, [to, state, failure, detail] { to->setState(state, failure, detail); }, Qt::QueuedConnection);
    }

    void run();
    bool prepare(mosquitto *m, Failure *failure, QString *detail);
    void serve(mosquitto *m, Failure *failure, QString *detail);
    // Sends what was handed over since the last turn; false once the stop
    // is done with this connection.
    bool takeOver(mosquitto *m, bool *goodbye);
    static void describe(int rc, int connack, Failure *failure, QString *detail);
    static void onConnect(mosquitto *m, void *object, int rc);
    static void onDisconnect(mosquitto *m, void *object, int rc);
    static void onPublish(mosquitto *m, void *object, int mid);
};

void MqttPublisher::Shared::onConnect(mosquitto *, void *object, int rc)
{
    auto *s = static_cast<Shared *>(object);
    s->connackCode = rc;
    if (rc != 0)
        return;
    s->everConnected = true;
    s->outstanding = 0;
    QVector<QPair<QByteArray, QByteArray>> latest;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        // A stop that came first leaves the session unused: closing it
        // without a goodbye lets the broker say we are gone.
        if (s->stopping)
            return;
        s->connected = true;
        // The latest of each retained topic goes now: what waits for the
        // next turn is older or the same.
        s->newRetained.clear();
        latest = s->retained;
    }
    for (const auto &entry : qAsConst(latest))
        s->send(entry.first, entry.second, 1, true);
    s->report(State::Connected);
}

void MqttPublisher::Shared::onDisconnect(mosquitto *, void *object, int)
{
    auto *s = static_cast<Shared *>(object);
    std::lock_guard<std::mutex> guard(s->lock);
    s->connected = false;
}

void MqttPublisher::Shared::onPublish(mosquitto *, void *object, int mid)
{
    auto *s = static_cast<Shared *>(object);
    --s->outstanding;
    if (s->lastWordSent && mid == s->lastWordMid)
        s->lastWordTaken = true;
}

void MqttPublisher::Shared::describe(int rc, int connack, Failure *failure, QString *detail)
{
    if (rc == MOSQ_ERR_CONN_REFUSED) {
        *detail = QString::fromUtf8(mosquitto_connack_string(connack));
        // 4 and 5: MQTT 3.1.1's bad user name or password, and not
        // authorised, which is what Mosquitto answers a wrong password too.
        *failure = connack == 4 || connack == 5 ? Failure::LoginRefused : Failure::Refused;
        return;
    }
    const int error = errno;
    *detail = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(error))
                                   : QString::fromUtf8(mosquitto_strerror(rc));
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        *failure = error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == ETIMEDOUT
            ? Failure::Unreachable
            : Failure::Lost;
        break;
    case MOSQ_ERR_EAI:
        *failure = Failure::NotFound;
        *detail = QString();
        break;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        *failure = Failure::Tls;
        break;
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_KEEPALIVE:
    case MOSQ_ERR_NO_CONN:
        *failure = Failure::Lost;
        break;
    default:
        *failure = Failure::Other;
        break;
    }
}

bool MqttPublisher::Shared::prepare(mosquitto *m, Failure *failure, QString *detail)
{
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages that should go now, not when the stack has gathered more.
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m, onConnect);
    mosquitto_disconnect_callback_set(m, onDisconnect);
    mosquitto_publish_callback_set(m, onPublish);
    int rc = mosquitto_will_set(m, willTopic.constData(), willPayload.size(), willPayload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && hasUser)
        rc = mosquitto_username_pw_set(m, user.c_str(), hasPassword ? password.c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && tls) {
        // The peer is always checked: its certificate against the CA, its
        // name against the host's.
        if (caFile.empty())
            rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(m, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m, 1, nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m, host.c_str(), port, keepAlive);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    describe(rc, 0, failure, detail);
    // A CA file that cannot be read shows as an invalid argument.
    if (tls && rc == MOSQ_ERR_INVAL && !caFile.empty())
        *failure = Failure::Tls;
    return false;
}

bool MqttPublisher::Shared::takeOver(mosquitto *m, bool *goodbye)
{
    QVector<QPair<QByteArray, QByteArray>> retainedNow;
    QVector<Live> liveNow;
    bool stop = false;
    bool up = false;
    QByteArray word;
    {
        std::lock_guard<std::mutex> guard(lock);
        retainedNow.swap(newRetained);
        liveNow.swap(newLive);
        stop = stopping;
        up = connected;
        word = lastWord;
    }
    if (!up)
        return !stop;
    for (const auto &entry : qAsConst(retainedNow))
        send(entry.first, entry.second, 1, true);
    for (const Live &live : qAsConst(liveNow)) {
        if (outstanding <= MostOutstanding)
            send(live.topic, live.make(), 0, false);
    }
    if (!stop)
        return true;
    if (!lastWordSent) {
        lastWordSent = true;
        if (word.isEmpty() || send(willTopic, word, 1, true, &lastWordMid) != MOSQ_ERR_SUCCESS)
            lastWordTaken = true;
    }
    // The last word taken (or no time left for it): goodbye.
    if (!*goodbye && (lastWordTaken || Clock::now() >= stopBy)) {
        *goodbye = true;
        mosquitto_disconnect(m);
    }
    return !(*goodbye && Clock::now() >= stopBy);
}

void MqttPublisher::Shared::serve(mosquitto *m, Failure *failure, QString *detail)
{
    bool goodbye = false;
    for (;;) {
        const int rc = mosquitto_loop(m, TurnMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            describe(rc, connackCode, failure, detail);
            return;
        }
        if (!takeOver(m, &goodbye))
            return;
    }
}

void MqttPublisher::Shared::run()
{
    int delayMs = FirstRetryMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                break;
        }
        report(State::Connecting);
        Failure failure = Failure::Other;
        QString detail;
        connackCode = 0;
        everConnected = false;
        if (mosquitto *m = mosquitto_new(clientId.constData(), true, this)) {
            mosq = m;
            if (prepare(m, &failure, &detail))
                serve(m, &failure, &detail);
            {
                std::lock_guard<std::mutex> guard(lock);
                connected = false;
                // Nothing of this connection goes on the next: what counts,
                // the latest of each retained topic, goes again anyway.
                newRetained.clear();
                newLive.clear();
            }
            mosq = nullptr;
            mosquitto_destroy(m);
        }
        if (everConnected)
            delayMs = FirstRetryMs;
        std::unique_lock<std::mutex> wait(lock);
        if (stopping)
            break;
        wait.unlock();
        report(State::Waiting, failure, detail);
        wait.lock();
        const int jitter = int(QRandomGenerator::global()->bounded(delayMs / 4 + 1));
        if (changed.wait_for(wait, std::chrono::milliseconds(delayMs - delayMs / 8 + jitter), [this] { return stopping; }))
            break;
        delayMs = std::min(delayMs * 2, LongestRetryMs);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
}

MqttPublisher::MqttPublisher(const Options &options, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    initLibrary();
    Shared &s = *m_shared;
    const MqttLocation &l = options.location;
    s.host = l.host().toStdString();
    s.port = l.port();
    s.tls = l.usesTls();
    s.caFile = options.caFile.toLocal8Bit().toStdString();
    s.hasUser = !l.user().isEmpty();
    s.user = l.user().toStdString();
    s.hasPassword = l.hasPassword();
    s.password = l.password().toStdString();
    s.willTopic = options.willTopic;
    s.willPayload = options.willPayload;
    s.keepAlive = options.keepAliveSeconds;
    // Readable to whoever looks at the broker's log, unique to this run.
    QByteArray name;
    for (const QChar c : options.clientName.left(32))
        name += c.isLetterOrNumber() && c.unicode() < 128 ? char(c.unicode()) : '_';
    s.clientId = "kv7300-" + name + '-' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    s.owner = this;
}

MqttPublisher::~MqttPublisher()
{
    stop(m_shared->willPayload, 2000);
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->owner = nullptr;
}

QByteArray MqttPublisher::clientId() const
{
    return m_shared->clientId;
}

void MqttPublisher::start()
{
    if (m_thread.joinable() || m_stopped)
        return;
    // The thread keeps the shared part alive for as long as it runs, also
    // past this object when it had to be left behind.
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = std::thread([shared] { shared->run(); });
}

void MqttPublisher::publishRetained(const QByteArray &topic, const QByteArray &payload)
{
    Shared &s = *m_shared;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.stopping)
        return;
    auto it = std::find_if(s.retained.begin(), s.retained.end(), [&topic](const auto &e) { return e.first == topic; });
    if (it == s.retained.end())
        s.retained.append({ topic, payload });
    else
        it->second = payload;
    if (s.connected)
        s.newRetained.append({ topic, payload });
}

bool MqttPublisher::publishLive(const QByteArray &topic, std::function<QByteArray()> make)
{
    Shared &s = *m_shared;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.connected || s.stopping)
        return false;
    if (s.newLive.size() >= MostWaitingLive)
        s.newLive.removeFirst();
    s.newLive.append({ topic, std::move(make) });
    return true;
}

bool MqttPublisher::publishLive(const QByteArray &topic, const QByteArray &payload)
{
    return publishLive(topic, [payload] { return payload; });
}

bool MqttPublisher::stop(const QByteArray &lastWord, int timeoutMs)
{
    Shared &s = *m_shared;
    m_stopped = true;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!m_thread.joinable() || s.stopping)
            return s.done || !m_thread.joinable();
        s.stopping = true;
        s.lastWord = lastWord;
        // Some of the time is kept for the goodbye after the last word.
        s.stopBy = Clock::now() + std::chrono::milliseconds(timeoutMs * 3 / 4);
    }
    s.changed.notify_all();
    std::unique_lock<std::mutex> wait(s.lock);
    const bool ended = s.changed.wait_for(wait, std::chrono::milliseconds(timeoutMs), [&s] { return s.done; });
    wait.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
    setState(State::Idle, Failure::None, QString());
    return ended;
}

void MqttPublisher::setState(State state, Failure failure, const QString &detail)
{
    // A report the thread queued before the stop is old news.
    if (m_stopped && state != State::Idle)
        return;
    if (state == m_state && failure == m_failure && detail == m_detail)
        return;
    m_state = state;
    m_failure = failure;
    m_detail = detail;
    emit stateChanged(state);
}
