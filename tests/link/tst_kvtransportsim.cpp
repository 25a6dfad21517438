// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "sim/simptyserver.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>

// The transport against the simulated meter: whole replies of every size,
// with the line faults the meter's side can inject.
class TestKvTransportSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void repliesThroughLineFaults_data();
    void repliesThroughLineFaults();
    void corruptReplyRecoveredByResend();
    void silentMeterFailsAndQueueMovesOn();
    void resendFollowsTheTimeoutClosely();
    void hangUpWhileReceivingRecord();

private:
    SimPtyServer *m_sim = nullptr;
    KvTransport *m_transport = nullptr;
    QStringList m_log;
};

void TestKvTransportSim::init()
{
    m_sim = new SimPtyServer(7);
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
    m_transport = new KvTransport;
    m_log.clear();
    connect(m_transport, &KvTransport::logMessage, this, [this](const QString &t) { m_log << t; });
    QVERIFY(m_transport->open(m_sim->devicePath(), 57600));
}

void TestKvTransportSim::cleanup()
{
    delete m_transport;
    delete m_sim;
    m_transport = nullptr;
    m_sim = nullptr;
}

void TestKvTransportSim::repliesThroughLineFaults_data()
{
    QTest::addColumn<int>("noise");
    QTest::addColumn<int>("chunk");
    QTest::newRow("clean") << 0 << 0;
    QTest::newRow("stray bytes") << 5 << 0;
    QTest::newRow("small pieces") << 0 << 7;
    QTest::newRow("stray bytes and pieces") << 3 << 64;
}

void TestKvTransportSim::repliesThroughLineFaults()
{
    QFETCH(int, noise);
    QFETCH(int, chunk);
    m_sim->setNoise(noise);
    m_sim->setChunkSize(chunk);
    m_sim->setChunkPauseUs(200);

    // One of each reply size, queued at once; they must come back in order.
    const QList<QPair<quint8, QByteArray>> requests = {
        { 0x9A, {} }, { 0x98, {} }, { 0x4A, {} }, { 0x44, {} }, { 0x73, {} }, { 0x71, {} },
        { 0x3A, floatPayload(2.5f) }, { 0x7A, QByteArray::fromHex("00FD01B4") },
        { 0x7A, QByteArray::fromHex("62010000") },
    };
    QList<QByteArray> replies;
    for (const auto &r : requests)
        QVERIFY(m_transport->request(r.first, r.second, [&](const QByteArray &f) { replies << f; },
                                     [](const QString &m) { QFAIL(qPrintable(m)); }));
    QCOMPARE(m_transport->pendingCount(), requests.size());
    QVERIFY(waitFor([&] { return replies.size() == requests.size(); }, 20000));
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray &reply = replies.at(i);
        QCOMPARE(reply.size(), replyLength(requests.at(i).first, requests.at(i).second));
        QVERIFY(checkReply(reply, 1, requests.at(i).first));
    }
    QVERIFY(m_log.filter("超时").isEmpty());
    QCOMPARE(m_transport->pendingCount(), 0);
}

void TestKvTransportSim::corruptReplyRecoveredByResend()
{
    // A whole waveform record spoilt by one byte is asked for again as soon
    // as it is in, not after its 49 s time-out: the log says why, and no
    // time-out line appears.
    m_sim->meter().setCorruptOnce(0x7A);
    QByteArray reply;
    QString failure;
    QVERIFY(m_transport->request(0x7A, QByteArray::fromHex("0710EA84"), [&](const QByteArray &f) { reply = f; },
                                 [&](const QString &m) { failure = m; }));
    QVERIFY(waitFor([&] { return !reply.isEmpty() || !failure.isEmpty(); }, 60000));
    QCOMPARE(reply.size(), 60036);
    QVERIFY(failure.isEmpty());
    QCOMPARE(m_log.filter("校验和错误"), QStringList{ "校验和错误, 第 1 次重发命令 7AH" });
    QVERIFY(m_log.filter("超时").isEmpty());
    QCOMPARE(m_log.filter("RX< ").size(), 1);
}

void TestKvTransportSim::silentMeterFailsAndQueueMovesOn()
{
    m_sim->meter().setSilent(0x9A);
    QString failure;
    bool dropped = true;
    QByteArray next;
    QVERIFY(m_transport->request(0x9A, {}, [](const QByteArray &) { QFAIL("no reply expected"); },
                                 [&](const QString &m) {
                                     failure = m;
                                     dropped = m_transport->isDropFailure();
                                 }));
    QVERIFY(m_transport->request(0x44, {}, [&](const QByteArray &f) { next = f; }, nullptr));
    // Three transmissions of 2717 ms each at 57600 bps would be 2503 + ...:
    // allow the full three periods.
    QTRY_COMPARE_WITH_TIMEOUT(failure, QStringLiteral("命令 9AH 无响应(已重试 2 次)"), 12000);
    QVERIFY(!dropped);
    QTRY_COMPARE(next.size(), 5);
    int received = 0;
    for (const SimMeter::Frame &f : m_sim->meter().receivedFrames())
        received += f.command == 0x9A;
    QCOMPARE(received, 3);
}

void TestKvTransportSim::resendFollowsTheTimeoutClosely()
{
    // A coarse timer drifts most on long waits (from 20 s on it rounds to
    // whole seconds), so one such wait is measured: a reply length that
    // gives 20.6 s at the line's 57600 bps, and a meter that keeps silent.
    const int length = 69506;
    const int timeoutMs = KvTransport::timeoutFor(length, 57600);
    QCOMPARE(timeoutMs, 20600);
    m_sim->meter().setSilent(0x9A);
    QElapsedTimer clock;
    QList<qint64> arrivals;
    connect(m_sim, &SimPtyServer::frameReceived, this, [&](quint8 command, const QByteArray &) {
        if (command == 0x9A)
            arrivals << clock.nsecsElapsed();
    });
    clock.start();
    QVERIFY(m_transport->request(0x9A, {}, nullptr, nullptr, length));
    QVERIFY(waitFor([&] { return arrivals.size() >= 2; }, timeoutMs + 10000));
    // Both transmissions are seen the same way at the meter's end, so the
    // delivery delay cancels out of the spacing.
    const double spacingMs = (arrivals.at(1) - arrivals.at(0)) / 1e6;
    const double allowedMs = timeoutMs / 100.0 + 50;
    QVERIFY2(std::abs(spacingMs - timeoutMs) <= allowedMs,
             qPrintable(QStringLiteral("resend %1 ms after the first transmission, time-out %2 ms")
                            .arg(spacingMs, 0, 'f', 1)
                            .arg(timeoutMs)));
    qInfo("resend %.1f ms after the first transmission (time-out %d ms)", spacingMs, timeoutMs);
    QCOMPARE(m_log.filter("超时"), QStringList{ "超时, 第 1 次重发命令 9AH" });
}

void TestKvTransportSim::hangUpWhileReceivingRecord()
{
    // The record takes a while in small pieces; pull the plug half way.
    m_sim->setChunkSize(256);
    m_sim->setChunkPauseUs(1000);
    QStringList failures;
    QList<bool> dropped;
    int replies = 0;
    QString refused;
    bool refusedDropped = true;
    QVERIFY(m_transport->request(0x7A, QByteArray::fromHex("0710EA84"), [&](const QByteArray &) { ++replies; },
                                 [&](const QString &m) {
                                     failures << m;
                                     // Asked again from there, the link is simply down.
                                     m_transport->request(0x9A, {}, nullptr, [&](const QString &r) {
                                         refused = r;
                                         refusedDropped = m_transport->isDropFailure();
                                     });
                                     dropped << m_transport->isDropFailure();
                                 }));
    QVERIFY(m_transport->request(0x44, {}, nullptr, [&](const QString &m) {
        failures << m;
        dropped << m_transport->isDropFailure();
    }));
    waitFor([] { return false; }, 100);
    m_sim->hangUp();
    QTRY_VERIFY(!m_transport->isOpen());
    QVERIFY(m_transport->isReconnecting());
    QCOMPARE(m_log.filter("连接中断 (").size(), 1);
    // The cut-off read fails once and is not sent again; so does the one
    // queued behind it. Both are told apart from other failures.
    QCOMPARE(failures, (QStringList{ "串口断开", "串口断开" }));
    QCOMPARE(dropped, (QList<bool>{ true, true }));
    QCOMPARE(refused, QStringLiteral("串口未连接"));
    QVERIFY(!refusedDropped);
    QVERIFY(!m_transport->isDropFailure());
    QTest::qWait(300);
    QCOMPARE(replies, 0);
    QCOMPARE(failures.size(), 2);
    QCOMPARE(m_sim->meter().receivedFrames().size(), 1);
}

QTEST_GUILESS_MAIN(TestKvTransportSim)
#include "tst_kvtransportsim.moc"
