// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttprobe.h"
#include "testbroker.h"
#include "waitfor.h"

#include "mqtt/mqttpublisher.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

namespace {

const QByteArray Will = R"({"online":false})";

} // namespace

// The publisher against a real Mosquitto: the CTest fixture's, or one of
// the test's own where the broker has to go away and come back.
class TestMqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void latestRetainedAtConnectThenLive();
    void endsWithItsLastWord_data();
    void endsWithItsLastWord();
    void saysWhyItCannotConnect_data();
    void saysWhyItCannotConnect();
    void reconnectsAndSendsTheLatest();

private:
    // Topics of this test process only: other tests share the broker.
    QByteArray topic(const char *leaf) const { return m_base + leaf; }
    std::unique_ptr<MqttPublisher> publisher(const QString &url, const QString &caFile = QString()) const;
    static bool reaches(MqttPublisher &p, MqttPublisher::State state, int timeoutMs = 15000)
    {
        return waitFor([&p, state] { return p.state() == state; }, timeoutMs);
    }

    TestBroker m_broker = TestBroker::shared();
    QByteArray m_base;
};

void TestMqttPublisher::initTestCase()
{
    QVERIFY2(m_broker.isValid(), qPrintable(m_broker.error()));
    m_base = "kvtest/publisher-" + QByteArray::number(QCoreApplication::applicationPid()) + '/';
}

std::unique_ptr<MqttPublisher> TestMqttPublisher::publisher(const QString &url, const QString &caFile) const
{
    MqttPublisher::Options o;
    o.location = MqttLocation::parse(url);
    o.caFile = caFile;
    o.clientName = QStringLiteral("Bay 1");
    o.willTopic = topic("state");
    o.willPayload = Will;
    return std::make_unique<MqttPublisher>(o);
}

// What was published before the connection is there when it comes, each
// retained topic with its latest payload only; live messages go once
// connected and are not kept.
void TestMqttPublisher::latestRetainedAtConnectThenLive()
{
    MqttProbe probe(m_broker.port(), m_base + "#");
    QVERIFY(probe.waitReady());
    auto p = publisher(m_broker.url(m_broker.port()));
    QVERIFY(p->clientId().startsWith("kv7300-Bay_1-"));
    QVERIFY(!p->publishLive(topic("live"), "early"));
    p->publishRetained(topic("state"), R"({"online":true,"n":1})");
    p->publishRetained(topic("activity"), R"({"kind":"idle"})");
    p->publishRetained(topic("state"), R"({"online":true,"n":2})");
    p->start();
    QVERIFY(reaches(*p, MqttPublisher::State::Connected));
    QVERIFY(probe.waitFor(topic("activity"), [](const QJsonObject &o) { return o.value("kind") == "idle"; }));
    const QList<MqttProbe::Message> states = probe.on(topic("state"));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().payload, QByteArray(R"({"online":true,"n":2})"));
    // Sent in the order first published: the state before the activity.
    QCOMPARE(probe.messages().first().topic, topic("state"));

    QVERIFY(p->publishLive(topic("live"), R"({"U1":230.12})"));
    p->publishRetained(topic("activity"), R"({"kind":"trend"})");
    QVERIFY(probe.waitFor(topic("activity"), [](const QJsonObject &o) { return o.value("kind") == "trend"; }));
    // A live message is not kept for later subscribers; the rest is.
    MqttProbe later(m_broker.port(), m_base + "#");
    QVERIFY(later.waitReady());
    QVERIFY(later.waitFor(topic("activity"), [](const QJsonObject &o) { return o.value("kind") == "trend"; }));
    QVERIFY(later.on(topic("live")).isEmpty());
    QVERIFY(!probe.on(topic("live")).isEmpty());
    QVERIFY(!probe.on(topic("live")).first().retained);
    QVERIFY(later.on(topic("state")).first().retained);
    QVERIFY(p->stop(Will, 5000));
}

void TestMqttPublisher::endsWithItsLastWord_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stopped") << true;
    QTest::newRow("destroyed") << false;
}

// A clean end says so itself (and the broker's will stays unused); an end
// without a stop leaves the will's words.
void TestMqttPublisher::endsWithItsLastWord()
{
    QFETCH(bool, stop);
    MqttProbe probe(m_broker.port(), topic("state"));
    QVERIFY(probe.waitReady());
    auto p = publisher(m_broker.url(m_broker.port()));
    p->publishRetained(topic("state"), R"({"online":true})");
    p->start();
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("online") == true; }));
    const QByteArray bye = R"({"online":false,"since":"now"})";
    if (stop) {
        QVERIFY(p->stop(bye, 5000));
        QCOMPARE(p->state(), MqttPublisher::State::Idle);
        // Nothing goes after the end.
        p->publishRetained(topic("state"), R"({"online":true,"late":1})");
        QVERIFY(!p->publishLive(topic("live"), "late"));
    } else {
        p.reset();
    }
    const QByteArray last = stop ? bye : Will;
    QVERIFY(probe.waitForMessage(topic("state"), [&last](const MqttProbe::Message &m) { return m.payload == last; }));
    MqttProbe later(m_broker.port(), topic("state"));
    QVERIFY(later.waitReady());
    QVERIFY(later.waitForMessage(topic("state"), [](const MqttProbe::Message &m) { return m.retained; }));
    QCOMPARE(later.on(topic("state")).last().payload, last);
}

void TestMqttPublisher::saysWhyItCannotConnect_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<int>("failure"); // MqttPublisher::Failure; None: it connects

    const TestBroker b = TestBroker::shared();
    using F = MqttPublisher::Failure;
    QTest::newRow("login") << QStringLiteral("mqtt://kvbay:%1@127.0.0.1:%2").arg(b.password()).arg(b.authPort())
                           << false << int(F::None);
    QTest::newRow("wrong password") << QStringLiteral("mqtt://kvbay:nope@127.0.0.1:%1").arg(b.authPort()) << false
                                    << int(F::LoginRefused);
    QTest::newRow("no login") << QStringLiteral("mqtt://127.0.0.1:%1").arg(b.authPort()) << false
                              << int(F::LoginRefused);
    QTest::newRow("TLS, the broker's CA") << QStringLiteral("mqtts://127.0.0.1:%1").arg(b.tlsPort()) << true
                                          << int(F::None);
    QTest::newRow("TLS, the system's CAs") << QStringLiteral("mqtts://127.0.0.1:%1").arg(b.tlsPort()) << false
                                           << int(F::Tls);
    QTest::newRow("plain to TLS") << QStringLiteral("mqtt://127.0.0.1:%1").arg(b.tlsPort()) << false
                                  << int(F::Lost);
    // A port nobody listens on refuses.
    QTest::newRow("nothing there") << QStringLiteral("mqtt://127.0.0.1:%1").arg(b.port() == 1 ? 2 : 1) << false
                                   << int(F::Unreachable);
    QTest::newRow("no such host") << QStringLiteral("mqtt://no-such-broker.invalid") << false << int(F::NotFound);
}

void TestMqttPublisher::saysWhyItCannotConnect()
{
    QFETCH(QString, url);
    QFETCH(bool, withCa);
    QFETCH(int, failure);
    auto p = publisher(url, withCa ? m_broker.caFile() : QString());
    p->start();
    if (failure == int(MqttPublisher::Failure::None)) {
        QVERIFY(reaches(*p, MqttPublisher::State::Connected));
    } else {
        QVERIFY(reaches(*p, MqttPublisher::State::Waiting));
        QCOMPARE(int(p->failure()), failure);
    }
    // Stopping while it retries takes no time worth waiting for.
    QVERIFY(p->stop(Will, 5000));
}

// A broker that goes away and comes back (empty: it kept nothing) gets the
// latest of every retained topic again, what changed meanwhile included;
// live messages meanwhile are dropped.
void TestMqttPublisher::reconnectsAndSendsTheLatest()
{
    std::unique_ptr<TestBroker> own = TestBroker::own();
    QVERIFY2(own->isValid(), qPrintable(own->error()));
    auto p = publisher(own->url(own->port()));
    p->publishRetained(topic("state"), R"({"online":true})");
    p->publishRetained(topic("activity"), R"({"kind":"trend","n":1})");
    p->start();
    QVERIFY(reaches(*p, MqttPublisher::State::Connected));

    QVERIFY2(own->pause(), qPrintable(own->error()));
    QVERIFY(reaches(*p, MqttPublisher::State::Waiting));
    QVERIFY(!p->publishLive(topic("live"), "{}"));
    p->publishRetained(topic("activity"), R"({"kind":"trend","n":2})");
    QVERIFY2(own->resume(), qPrintable(own->error()));
    MqttProbe probe(own->port(), m_base + "#");
    QVERIFY(probe.waitReady());
    QVERIFY(reaches(*p, MqttPublisher::State::Connected, 60000));
    QVERIFY(probe.waitFor(topic("activity"), [](const QJsonObject &o) { return o.value("n") == 2; }));
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("online") == true; }));
    for (const MqttProbe::Message &m : probe.on(topic("activity")))
        QCOMPARE(MqttProbe::object(m.payload).value("n").toInt(), 2);
    QVERIFY(probe.on(topic("live")).isEmpty());
    QVERIFY(p->stop(Will, 5000));
}

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
