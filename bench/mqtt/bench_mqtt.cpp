// SPDX-License-Identifier: GPL-3.0-or-later
// A test department on one broker: N bays (the program's MqttPublisher
// each, headless, one connection each) publish the simulated meter's full
// data block as their live message every 200 ms, a new activity every 2 s
// and a report every 10 s, to a local Mosquitto that this benchmark starts
// (scripts/mqtt-test-broker.sh); one subscriber takes everything (QoS 1).
// It prints the live messages' delivery latency (hand-over to the
// publisher until the subscriber has the message: median, p99, worst; the
// message is written on the publisher's thread, as the program does) and
// whether any state, activity or report message was lost (it waits for
// them, up to 30 s after the run). Then it measures what one live reading
// costs the GUI thread in the program's own feed, BayFeed::publishLive (the
// reading handed over), once a millisecond for 5000 readings: wall time and
// the thread's CPU time.
//
//   bench_mqtt [--bays N] [--seconds S] [--interval MS]   (50, 60, 200)

#include "app/bayfeed.h"
#include "data/measurementitem.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "mqtt/baypayload.h"
#include "mqtt/mqttconfig.h"
#include "mqtt/mqttpublisher.h"
#include "sim/simmeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <mosquitto.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_mqtt: %s\n", qPrintable(what));
    std::exit(1);
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool broker(const QString &command, const QString &state)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), { QStringLiteral(KV_SOURCE_DIR "/scripts/mqtt-test-broker.sh"), command, state });
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int fileNumber(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// What the subscriber saw: when each live message arrived, and every other
// message by its payload.
struct Seen
{
    std::mutex lock;
    QHash<QByteArray, qint64> liveAt; // "<topic> <time>" -> arrival
    QHash<QByteArray, int> others;    // "<topic> <payload>" -> count
    std::atomic<bool> subscribed{ false };
};

void onMessage(mosquitto *, void *object, const mosquitto_message *m)
{
    const qint64 at = nowNs();
    auto *seen = static_cast<Seen *>(object);
    const QByteArray topic(m->topic);
    const QByteArray payload(static_cast<const char *>(m->payload), m->payloadlen);
    std::lock_guard<std::mutex> guard(seen->lock);
    if (topic.endsWith("/live"))
        seen->liveAt.insert(topic + ' ' + payload.mid(9, payload.indexOf('"', 9) - 9), at); // {"time":"…"
    else
        ++seen->others[topic + ' ' + payload];
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

struct Bay
{
    std::unique_ptr<MqttPublisher> publisher;
    QByteArray base;
    int ticks = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int bays = 50;
    int seconds = 60;
    int intervalMs = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--bays"))
            bays = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--seconds"))
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--interval"))
            intervalMs = args.at(i + 1).toInt();
        else
            fail(QStringLiteral("usage: bench_mqtt [--bays N] [--seconds S] [--interval MS]"));
    }
    if (bays < 1 || seconds < 1 || intervalMs < 10)
        fail(QStringLiteral("usage: bench_mqtt [--bays N] [--seconds S] [--interval MS]"));

    QTemporaryDir state;
    if (!broker(QStringLiteral("start"), state.path()))
        fail(QStringLiteral("the broker did not start"));
    const int port = fileNumber(state.filePath(QStringLiteral("port")));
    struct Stop
    {
        QString dir;
        ~Stop() { broker(QStringLiteral("stop"), dir); }
    } stopBroker{ state.path() };

    mosquitto_lib_init();
    Seen seen;
    mosquitto *subscriber = mosquitto_new("kvbench-board", true, &seen);
    mosquitto_message_callback_set(subscriber, onMessage);
    mosquitto_connect_callback_set(subscriber, [](mosquitto *m, void *, int rc) {
        if (rc == 0)
            mosquitto_subscribe(m, nullptr, "kvbench/+/#", 1);
    });
    mosquitto_subscribe_callback_set(subscriber, [](mosquitto *, void *object, int, int, const int *) {
        static_cast<Seen *>(object)->subscribed = true;
    });
    mosquitto_connect(subscriber, "127.0.0.1", port, 30);
    mosquitto_loop_start(subscriber);

    // The simulated meter's full data block, as a bay reads it.
    SimMeter meter(7);
    const QList<SimMeter::Exchange> exchange = meter.feed(buildFrame(SimMeter::Address, 0x9A, QByteArray()));
    if (exchange.isEmpty() || exchange.first().reply.isEmpty())
        fail(QStringLiteral("the simulated meter gave no data block"));
    const QByteArray frame = exchange.first().reply;
    const QList<MeasurementItem> items = fullItemList();

    std::vector<Bay> department(bays);
    for (int b = 0; b < bays; ++b) {
        MqttPublisher::Options o;
        o.location = MqttLocation::parse(QStringLiteral("mqtt://127.0.0.1:%1").arg(port));
        o.clientName = QStringLiteral("bench%1").arg(b);
        department[b].base = "kvbench/bay" + QByteArray::number(b) + '/';
        o.willTopic = department[b].base + "state";
        o.willPayload = willPayload();
        department[b].publisher = std::make_unique<MqttPublisher>(o);
        department[b].publisher->publishRetained(o.willTopic, R"({"online":true})");
        department[b].publisher->start();
    }
    QElapsedTimer waited;
    waited.start();
    const auto allConnected = [&department] {
        return std::all_of(department.begin(), department.end(),
                           [](const Bay &b) { return b.publisher->state() == MqttPublisher::State::Connected; });
    };
    while ((!allConnected() || !seen.subscribed) && waited.elapsed() < 30000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!allConnected() || !seen.subscribed)
        fail(QStringLiteral("not every bay connected within 30 s"));

    // Each bay on its own timer, spread over the interval as bays are.
    QHash<QByteArray, qint64> handedAt;
    int retainedSent = bays; // the states
    QList<QByteArray> retainedPayloads;
    int liveSent = 0;
    int liveRefused = 0;
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int b = 0; b < bays; ++b) {
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(intervalMs);
        QObject::connect(timer.get(), &QTimer::timeout, [&, b] {
            Bay &bay = department[b];
            // As the program hands a reading over: the message is written
            // on the publisher's thread.
            const qint64 taken = QDateTime::currentMSecsSinceEpoch();
            handedAt.insert(bay.base + "live " + isoLocalTime(taken), nowNs());
            if (bay.publisher->publishLive(bay.base + "live",
                                           [taken, items, frame] { return livePayload(taken, items, frame); }))
                ++liveSent;
            else
                ++liveRefused;
            ++bay.ticks;
            const int perActivity = std::max(1, 2000 / intervalMs);
            if (bay.ticks % perActivity == 0) {
                const QByteArray activity = R"({"kind":"trend","text":"tick )" + QByteArray::number(bay.ticks) + "\"}";
                bay.publisher->publishRetained(bay.base + "activity", activity);
                retainedPayloads << bay.base + "activity " + activity;
                ++retainedSent;
            }
            if (bay.ticks % (5 * perActivity) == 0) {
                const QByteArray report = R"({"conclusion":"pass","n":)" + QByteArray::number(bay.ticks) + '}';
                bay.publisher->publishRetained(bay.base + "report", report);
                retainedPayloads << bay.base + "report " + report;
                ++retainedSent;
            }
        });
        QTimer::singleShot(b * intervalMs / bays, timer.get(), [t = timer.get()] { t->start(); });
        timers.push_back(std::move(timer));
    }
    std::printf("bench_mqtt: %d bays, a live message each every %d ms, for %d s\n", bays, intervalMs, seconds);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    timers.clear();

    // What is on its way arrives within moments; 30 s at the most.
    QElapsedTimer drain;
    drain.start();
    const auto lostRetained = [&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        int lost = 0;
        for (const QByteArray &key : qAsConst(retainedPayloads))
            lost += seen.others.value(key) == 0;
        return lost;
    };
    while (lostRetained() > 0 && drain.elapsed() < 30000)
        QThread::msleep(50);
    QThread::msleep(500);

    std::vector<double> latencyMs;
    int liveReceived = 0;
    int statesSeen = 0;
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        for (auto it = handedAt.cbegin(); it != handedAt.cend(); ++it) {
            const auto arrived = seen.liveAt.constFind(it.key());
            if (arrived != seen.liveAt.cend()) {
                latencyMs.push_back((arrived.value() - it.value()) / 1e6);
                ++liveReceived;
            }
        }
        for (int b = 0; b < bays; ++b)
            statesSeen += seen.others.value(department[b].base + "state " + R"({"online":true})") > 0;
    }
    const int retainedLost = lostRetained() + (bays - statesSeen);
    std::printf("  live messages:   %d handed over, %d refused, %d received (%.1f%%)\n", liveSent, liveRefused,
                liveReceived, liveSent ? 100.0 * liveReceived / liveSent : 0.0);
    std::printf("  delivery latency: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.99), percentile(latencyMs, 1.0));
    std::printf("  state, activity and report messages: %d sent, %d lost\n", retainedSent, retainedLost);

    for (Bay &bay : department)
        bay.publisher->stop(R"({"online":false})", 3000);
    department.clear();

    // The GUI thread's part of a live reading, in the program's own feed.
    KvTransport transport;
    MqttConfig config = MqttConfig::configured(QStringLiteral("mqtt://127.0.0.1:%1").arg(port),
                                               QStringLiteral("bench-gui"));
    config.setPrefix(QStringLiteral("kvbench"));
    BayFeed feed(config, &transport);
    feed.start();
    waited.restart();
    while (feed.publisher()->state() != MqttPublisher::State::Connected && waited.elapsed() < 30000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (feed.publisher()->state() != MqttPublisher::State::Connected)
        fail(QStringLiteral("the feed did not connect"));
    std::vector<double> costUs;
    std::vector<double> cpuUs;
    QElapsedTimer call;
    for (int i = 0; i < 5000; ++i) {
        timespec c0, c1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        call.start();
        feed.publishLive(0x9A, frame);
        costUs.push_back(call.nsecsElapsed() / 1000.0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpuUs.push_back((c1.tv_sec - c0.tv_sec) * 1e6 + (c1.tv_nsec - c0.tv_nsec) / 1e3);
        QThread::usleep(1000);
        app.processEvents();
    }

    double sum = 0;
    for (double c : costUs)
        sum += c;
    std::printf("  GUI thread per live read (BayFeed::publishLive, 69 values): mean %.1f us, median %.1f us, "
                "p99 %.1f us; its CPU time median %.1f us, p99 %.1f us\n",
                sum / costUs.size(), percentile(costUs, 0.5), percentile(costUs, 0.99), percentile(cpuUs, 0.5),
                percentile(cpuUs, 0.99));
    feed.finish();

    mosquitto_disconnect(subscriber);
    mosquitto_loop_stop(subscriber, true);
    mosquitto_destroy(subscriber);
    return retainedLost == 0 ? 0 : 1;
}
