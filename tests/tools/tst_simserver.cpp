// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simptyserver.h"

#include "link/kvcodec.h"

#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/resource.h>

namespace {

// Exercises a simulated meter behind a pseudo-terminal, first with a SimPtyServer inside the test
// process and then with the simulator program run as a child process. A test opens the terminal as
// a serial port, sends a request through exchange() and checks the reply with the link codec's own
// functions. readBytes() keeps the event loop running while it waits, so an in-process server can
// work in the same loop as the client. The program tests learn the terminal's path from the line
// the child prints, so they wait for that line before connecting.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The client end, opened the way the host program opens a real adapter.
std::unique_ptr<QSerialPort> openClient(const QString &path, qint32 baud = 19200)
{
    // The rate is set before open() so that it is already in force when the terminal is opened. A
    // failed open gives a null pointer, which callers check before they use the port.
    auto port = std::make_unique<QSerialPort>(path);
    port->setBaudRate(baud);
    if (!port->open(QIODevice::ReadWrite))
        return nullptr;
    // Drops whatever is still buffered in either direction, so that a test's byte counts start
    // from nothing.
    port->clear();
    return port;
}

// Runs the event loop until count bytes have arrived or the time is up.
QByteArray readBytes(QSerialPort &port, int count, int timeoutMs = 5000)
{
    // Bytes that are already buffered may not raise readyRead again, so they are taken before the
    // loop is entered.
    QByteArray bytes = port.readAll();
    QEventLoop loop;
    // The loop is the context of both the timer and the connection. When it goes out of scope they
    // go with it, and neither can touch these locals later.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
        bytes += port.readAll();
        if (bytes.size() >= count)
            loop.quit();
    });
    // Entering the loop with enough bytes already in hand would only sit out the whole timeout.
    if (bytes.size() < count)
        loop.exec();
    // After a timeout this holds fewer than count bytes, and it can hold more when a read brings
    // in extra ones. Callers therefore check the size or the content themselves.
    return bytes;
}

// Sends one request to address 1 and waits for as many bytes as the codec expects in the reply.
// The extra count covers noise sent ahead of it; without that the wait could end before the tail
// of the reply is in.
QByteArray exchange(QSerialPort &port, quint8 command, const QByteArray &payload = {}, int extra = 0)
{
    port.write(buildFrame(1, command, payload));
    return readBytes(port, replyLength(command, payload) + extra);
}

// CPU time the process spends while its event loop runs for a while; a
// notifier firing on a dead descriptor would burn most of it.
qint64 cpuMsDuring(int ms)
{
    // User and system time are added before the microseconds are divided, so a sum above one
    // second still counts in full: 0.7 s and 0.4 s give 1100000 / 1000 = 1100 ms.
    const auto cpuMs = [] {
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    const qint64 before = cpuMs();
    QTest::qWait(ms);
    return cpuMs() - before;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestSimServer : public QObject
{
    Q_OBJECT

private slots:
    void repliesThroughTerminal_data();
    void repliesThroughTerminal();
    void faultsThroughTerminal();
    void clientMayCloseAndReopen();
    void hangUpFailsTheClient();
    void programRelinksAfterHangUp();
    void pacingUsesTheClientsBaudRate();
    void programServesAndCleansUp();
    void programRunsALoadProfile();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();
};

void TestSimServer::repliesThroughTerminal_data()
{
    // Noise is a number of bytes before the reply, chunk the size of the pieces it is written in,
    // and pauseUs the wait between pieces in microseconds. The plain row leaves all three at 0 as
    // the baseline.
    QTest::addColumn<int>("noise");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("pauseUs");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("plain") << 0 << 0 << 0 << 0x9A << QByteArray();
    QTest::newRow("noise") << 5 << 0 << 0 << 0x4A << QByteArray();
    QTest::newRow("chunks") << 0 << 7 << 300 << 0x73 << QByteArray();
    QTest::newRow("single bytes") << 0 << 1 << 0 << 0x71 << QByteArray();
    QTest::newRow("setting") << 0 << 0 << 0 << 0x58 << floatPayload(230);
    // Far more than the terminal buffers: the server must wait for room.
    QTest::newRow("record") << 0 << 0 << 0 << 0x7A << hex("0710EA84");
    QTest::newRow("record, noise, chunks") << 3 << 4096 << 100 << 0x7A << hex("0710EA84");
}

void TestSimServer::repliesThroughTerminal()
{
    QFETCH(int, noise);
    QFETCH(int, chunk);
    QFETCH(int, pauseUs);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);

    SimPtyServer server;
    server.setNoise(noise);
    server.setChunkSize(chunk);
    server.setChunkPauseUs(pauseUs);
    QVERIFY(server.open());
    // The spy is in place before the client sends anything, so its count covers the whole
    // conversation.
    QSignalSpy frames(&server, &SimPtyServer::frameReceived);
    auto port = openClient(server.devicePath());
    QVERIFY(port);

    const QByteArray bytes = exchange(*port, quint8(command), payload, noise);
    // The exact size matters as well as the content: a reply that is cut short, or noise of the
    // wrong length, fails here before any offset is used.
    QCOMPARE(bytes.size(), noise + replyLength(quint8(command), payload));
    for (int i = 0; i < noise; ++i)
        QVERIFY(quint8(bytes.at(i)) != Kv::MeterStart);
    // The codec check expects the start of the frame at offset 0, so the noise is cut off first.
    QVERIFY(checkReply(bytes.mid(noise), 1, quint8(command)));
    // One request must be reported as one frame, with the command and payload that were sent.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).at(0).value<quint8>(), quint8(command));
    QCOMPARE(frames.at(0).at(1).toByteArray(), payload);
}

void TestSimServer::faultsThroughTerminal()
{
    SimPtyServer server;
    server.meter().setCorruptOnce(0x9A);
    server.meter().setSilent(0x71);
    QVERIFY(server.open());
    QSignalSpy frames(&server, &SimPtyServer::frameReceived);
    auto port = openClient(server.devicePath());
    QVERIFY(port);

    const QByteArray corrupt = exchange(*port, 0x9A);
    // The corrupted reply still has its full length, so only its content can make checkReply()
    // refuse it. The second request for the same command shows that the fault is used up after one
    // reply.
    QCOMPARE(corrupt.size(), 280);
    QVERIFY(!checkReply(corrupt, 1, 0x9A));
    QVERIFY(checkReply(exchange(*port, 0x9A), 1, 0x9A));

    port->write(buildFrame(1, 0x71, {}));
    // The silence is proved by waiting for a single byte until the time is up, so this step costs
    // the full 300 ms when it passes.
    QVERIFY(readBytes(*port, 1, 300).isEmpty());
    QVERIFY(checkReply(exchange(*port, 0x44), 1, 0x44)); // still answering the rest
    // Two requests for 0x9A, one for 0x71 and one for 0x44. The silent command is at index 2: the
    // server reports the frame even though it does not answer it.
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames.at(2).at(0).value<quint8>(), quint8(0x71));
}

void TestSimServer::clientMayCloseAndReopen()
{
    SimPtyServer server;
    QVERIFY(server.open());
    auto port = openClient(server.devicePath());
    QVERIFY(port);
    QVERIFY(checkReply(exchange(*port, 0x44), 1, 0x44));
    // Destroying the port closes the client's end while the server keeps its own.
    port.reset();

    QVERIFY(server.isOpen());
    // A loop spinning on the closed client would use close to 400 ms of processor time; an idle
    // one stays far below 150.
    QVERIFY(cpuMsDuring(400) < 150);
    port = openClient(server.devicePath());
    QVERIFY(port);
    QVERIFY(checkReply(exchange(*port, 0x4A), 1, 0x4A));
}

void TestSimServer::hangUpFailsTheClient()
{
    SimPtyServer server;
    server.setHangUpAfter(0.2);
    QVERIFY(server.open());
    // The path is kept now, because its disappearance is checked after the server has closed.
    const QString path = server.devicePath();
    auto port = openClient(path);
    QVERIFY(port);
    QVERIFY(checkReply(exchange(*port, 0x44), 1, 0x44));

    QSignalSpy hungUp(&server, &SimPtyServer::hungUp);
    // The spy stores signal arguments as QVariants, so the error type has to be registered before
    // the spy is made.
    qRegisterMetaType<QSerialPort::SerialPortError>();
    QSignalSpy errors(port.get(), &QSerialPort::errorOccurred);
    QVERIFY(hungUp.wait(2000));
    QVERIFY(!server.isOpen());
    QVERIFY(!QFile::exists(path));
    // A hung-up terminal reads as end of file, which QSerialPort reports as
    // a read error (again and again until the port is closed).
    QTRY_VERIFY(!errors.isEmpty());
    const auto error = errors.first().first().value<QSerialPort::SerialPortError>();
    QVERIFY2(error == QSerialPort::ReadError || error == QSerialPort::ResourceError, qPrintable(port->errorString()));
    // The client's repeated errors would count as processor time too, so the port is closed before
    // the measurement.
    port->close();
    QVERIFY(cpuMsDuring(400) < 150);
}

void TestSimServer::pacingUsesTheClientsBaudRate()
{
    SimPtyServer server;
    server.setPaced(true);
    QVERIFY(server.open());
    auto port = openClient(server.devicePath(), 57600);
    QVERIFY(port);
    QCOMPARE(server.lineRate(), 57600);
    port->setBaudRate(1200);
    // The new rate must reach the server from the open port, without a reopen.
    QCOMPARE(server.lineRate(), 1200);

    // 44 bytes at 1200 bit/s take 367 ms on the line. Only the lower bound
    // is asserted: a slow machine may take longer, never shorter.
    QElapsedTimer clock;
    clock.start();
    // At the first rate of 57600 the same 440 bits would take under 8 ms, so a server that kept
    // the old rate would fail the 300 ms bound.
    const QByteArray reply = exchange(*port, 0x98);
    QVERIFY(checkReply(reply, 1, 0x98));
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
}

void TestSimServer::programServesAndCleansUp()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kv7300"));
    QProcess sim;
    sim.start(QStringLiteral(KV_SIM_BINARY), { QStringLiteral("--link"), link, QStringLiteral("--noise"),
                                                QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("5") });
    QVERIFY(sim.waitForStarted());
    // A started process has not necessarily opened its terminal yet. The complete line on its
    // output is the sign that the path can be read.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(device.startsWith(QLatin1String("/dev/")));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    auto port = openClient(link);
    QVERIFY(port);
    // The 2 extra bytes are the ones asked for with --noise 2, and the reply is checked from
    // offset 2.
    const QByteArray bytes = exchange(*port, 0x9A, {}, 2);
    QVERIFY(checkReply(bytes.mid(2), 1, 0x9A));
    port.reset();

    // On Unix this sends SIGTERM, whose default action would show up as a crash exit. A normal
    // exit with code 0 means the program caught it and shut down in order, removing its link.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimServer::programRelinksAfterHangUp()
{
    // An adapter pulled and plugged back: the link goes with the hang-up
    // and comes back to a new terminal, again after each hang-up.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kv7300"));
    QProcess sim;
    sim.start(QStringLiteral(KV_SIM_BINARY), { QStringLiteral("--link"), link, QStringLiteral("--hangup-after"),
                                                QStringLiteral("2"), QStringLiteral("--relink-after"),
                                                QStringLiteral("0.3") });
    QVERIFY(sim.waitForStarted());
    QStringList devices;
    // Each round reads a fresh line, follows the link to that terminal and talks to it. Waiting
    // for the link to vanish at the end keeps the next round from connecting to the old terminal.
    for (int round = 0; round < 2; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
        devices << QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY(devices.last().startsWith(QLatin1String("/dev/")));
        QCOMPARE(QFileInfo(link).symLinkTarget(), devices.last());
        auto port = openClient(link);
        QVERIFY(port);
        QVERIFY(checkReply(exchange(*port, 0x44), 1, 0x44));
        // Gone with the hang-up, before the next terminal is there.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(link).isSymLink(), 5000);
    }
    // This comes right after the second hang-up, when a relink may still be pending; the exit must
    // be orderly and leave no link.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimServer::programRunsALoadProfile()
{
    QProcess sim;
    sim.start(QStringLiteral(KV_SIM_BINARY), { QStringLiteral("--load-profile"), QStringLiteral("0:50, 600:100"),
                                                QStringLiteral("--rated-kw"), QStringLiteral("20") });
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    auto port = openClient(QString::fromLocal8Bit(sim.readLine()).trimmed());
    QVERIFY(port);
    const QByteArray reply = exchange(*port, 0x9A);
    QVERIFY(checkReply(reply, 1, 0x9A));
    // The profile starts at 50 % of the rated 20 kW, so the power read back should be near 10000
    // W; 200 W of deviation is allowed.
    const double power = floatAt(reply, Kv::DataStart + 44);
    QVERIFY2(std::abs(power - 10000) < 200, qPrintable(QString::number(power)));
    port.reset();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSimServer::programRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Exit code 2 stands for a refused command line, and 1, in the last row, for a link that could
    // not be made.
    QTest::newRow("noise") << QStringList { "--noise", "x" } << 2;
    QTest::newRow("chunk") << QStringList { "--chunk", "-1" } << 2;
    QTest::newRow("pause") << QStringList { "--chunk-pause-us", "1.5" } << 2;
    QTest::newRow("silent") << QStringList { "--silent", "zz" } << 2;
    QTest::newRow("corrupt-once") << QStringList { "--corrupt-once", "0x100" } << 2;
    // A byte the meter has no command for: a fault on it would never fire.
    QTest::newRow("silent, no such command") << QStringList { "--silent", "9B" } << 2;
    QTest::newRow("corrupt-once, no such command") << QStringList { "--corrupt-once", "0x00" } << 2;
    QTest::newRow("noise, missing value") << QStringList { "--noise" } << 2;
    QTest::newRow("hang-up") << QStringList { "--hangup-after", "0" } << 2;
    QTest::newRow("hang-up, not a number") << QStringList { "--hangup-after", "nan" } << 2;
    QTest::newRow("hang-up, never") << QStringList { "--hangup-after", "inf" } << 2;
    // 3e6 s are 3e9 ms, more than the 2147483647 that a 32-bit millisecond interval can hold.
    QTest::newRow("hang-up, past a timer's reach") << QStringList { "--hangup-after", "3e6" } << 2;
    QTest::newRow("relink") << QStringList { "--relink-after", "-1" } << 2;
    QTest::newRow("relink, not a number") << QStringList { "--relink-after", "soon" } << 2;
    QTest::newRow("seed") << QStringList { "--seed", "-3" } << 2;
    QTest::newRow("unknown option") << QStringList { "--bogus" } << 2;
    QTest::newRow("load profile") << QStringList { "--load-profile", "0:0,20" } << 2;
    // The time 20 appears twice, so equal times are refused as well as falling ones.
    QTest::newRow("load profile, times not rising") << QStringList { "--load-profile", "0:0,20:25,20:50" } << 2;
    QTest::newRow("load profile, load too high") << QStringList { "--load-profile", "0:151" } << 2;
    QTest::newRow("load profile, negative time") << QStringList { "--load-profile", "-1:25" } << 2;
    QTest::newRow("load profile, not a number") << QStringList { "--load-profile", "0:nan" } << 2;
    QTest::newRow("rated power") << QStringList { "--load-profile", "0:25", "--rated-kw", "0" } << 2;
    QTest::newRow("rated power without a profile") << QStringList { "--rated-kw", "100" } << 2;
    QTest::newRow("recovery") << QStringList { "--load-profile", "0:25", "--load-recovery", "0.1" } << 2;
    // The placeholder is replaced in the test body, since the temporary path is not known when the
    // rows are built.
    QTest::newRow("link over a file") << QStringList { "--link", "%FILE%" } << 1;
}

void TestSimServer::programRejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-link"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    arguments.replaceInStrings(QStringLiteral("%FILE%"), file);

    QProcess sim;
    sim.start(QStringLiteral(KV_SIM_BINARY), arguments);
    // A program that wrongly accepted its options would go on serving, and the test would fail
    // here after 5 s.
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), exitCode);
    // No terminal path may be announced when the start is refused.
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    // One clear line, naming the program.
    const QList<QByteArray> errLines = sim.readAllStandardError().trimmed().split('\n');
    QCOMPARE(errLines.size(), 1);
    QVERIFY2(errLines.constFirst().startsWith("kv7300-sim: "), errLines.constFirst().constData());
    // The file is read back for each row, but it matters most for the link row: a link must not
    // replace an existing regular file.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

// Serial ports, processes and timers need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_simserver.moc"
