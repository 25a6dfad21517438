// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "sim/rawpty.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {

// A bare pseudo-terminal whose master end the test drives byte by byte:
// for the cases where the exact bytes on the line matter.
class MeterLine
{
public:
    // A constructor can't report failure to the test, so init() asks isValid() before it uses the
    // line.
    MeterLine() { m_pty.open(); }

    QString path() const { return m_pty.path(); }
    bool isValid() const { return m_pty.isOpen(); }

    void write(const QByteArray &bytes)
    {
        // The :: reaches the system call past the member of the same name. A short write fails the
        // test, but the QCOMPARE below returns only from this helper, and the calling test runs
        // on.
        const ssize_t n = ::write(m_pty.master(), bytes.constData(), size_t(bytes.size()));
        QCOMPARE(int(n), bytes.size());
    }

    // Everything the host has written so far, waiting up to ms for at
    // least `want` bytes while the event loop keeps running.
    QByteArray readHost(int want, int ms = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        // The loop ends as soon as enough bytes are there, not after the full wait. To show that
        // the host stays silent, ask for one byte: the call then waits out ms and returns empty.
        while (m_fromHost.size() < want && clock.elapsed() < ms) {
            // Host and meter share this thread. Unless events are processed here, the transport
            // can neither send its frame nor read the reply.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buf[4096];
            const ssize_t n = ::read(m_pty.master(), buf, sizeof buf);
            if (n > 0)
                m_fromHost.append(buf, int(n));
            else
                QTest::qWait(2);
        }
        // Hands over all that was read, even beyond want, so comparing the result with one frame
        // also catches extra bytes read along with it. Bytes that arrive later are left for the
        // next call.
        const QByteArray out = m_fromHost;
        m_fromHost.clear();
        return out;
    }

    // Closes the master end, which the host sees as its device going away.
    void hangUp() { m_pty.close(); }

private:
    RawPty m_pty;
    QByteArray m_fromHost;
};

// Builds a reply as the meter sends it: start flag AA, address 1, command, data, then the sum of
// all bytes before it. Command 44 with the data byte 04 gives AA 01 44 04 F3.
QByteArray meterFrame(quint8 command, const QByteArray &data)
{
    QByteArray frame;
    frame.append(char(0xAA)).append(char(1)).append(char(command)).append(data);
    frame.append(char(sum8(frame)));
    return frame;
}

// Takes the length of the whole reply and returns data for it, less the four bytes of start flag,
// address, command and sum; the length must be at least 4. The bytes run 01, 08, 0F and so on, so
// lost or shifted bytes show in a comparison. The value AA first comes at index 207, so of the
// frames here only the 280-byte ones hold a start flag within their data.
QByteArray dataOfLength(int replyLength)
{
    QByteArray data(replyLength - 4, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 1);
    return data;
}

// Collects what one request reports. Both callbacks capture this object's address, so it must stay
// where it is and outlive any callback the transport may still make.
struct Outcome {
    QList<QByteArray> replies;
    QStringList failures;
    KvTransport::ReplyCallback onReply() { return [this](const QByteArray &f) { replies << f; }; }
    KvTransport::FailCallback onFail() { return [this](const QString &m) { failures << m; }; }
    // Replies and failures together: a finished request must bring this to exactly 1, a dropped or
    // waiting one leaves it at 0.
    int calls() const { return replies.size() + failures.size(); }
};

} // namespace

// Plays the meter against the transport over a real pseudo-terminal, all in one thread. Each test
// gets a new line and a new transport from init(), usually opens it, makes requests, then reads
// the host's frames and writes replies by hand. Results are judged by the callbacks, the bytes on
// the line and the log lines gathered in m_log. Waits must run the event loop, through readHost,
// QTest::qWait or the QTRY macros, or nothing moves.
class TestKvTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timeoutFormula_data();
    void timeoutFormula();
    void refusesAtOnce_data();
    void refusesAtOnce();
    void openLogsAndSignals();
    void openFailure();
    void reopenClosesFirst();
    void fifoOneInFlight();
    void strayBytesAndChunks();
    void invalidCandidateResynchronises_data();
    void invalidCandidateResynchronises();
    void rxLogLine_data();
    void rxLogLine();
    void requestFromCallbackSentAtOnce();
    void closeDropsPendingSilently();
    void resendsThenFails();
    void badChecksumResentAtOnce_data();
    void badChecksumResentAtOnce();
    void hangUpReconnectsUntilClosed();

private:
    bool openTransport();

    // Both objects are made by init() and deleted by cleanup(), so no bytes, queue or timer carry
    // over from one test to the next.
    MeterLine *m_pty = nullptr;
    KvTransport *m_transport = nullptr;
    QStringList m_log;
};

void TestKvTransport::init()
{
    // QSignalSpy can record only argument types known to the meta-type system; the hang-up test
    // spies on errorOccurred, which carries this one.
    qRegisterMetaType<QSerialPort::SerialPortError>();
    m_pty = new MeterLine;
    // A failure here keeps the test function from running on a line that isn't there.
    QVERIFY(m_pty->isValid());
    m_transport = new KvTransport;
    m_log.clear();
    // Connected before any open(), so m_log holds the connection line as well.
    connect(m_transport, &KvTransport::logMessage, this, [this](const QString &t) { m_log << t; });
}

void TestKvTransport::cleanup()
{
    // The transport goes first. With the line closed under it, it would have a lost device to deal
    // with, not an orderly end.
    delete m_transport;
    m_transport = nullptr;
    delete m_pty;
    m_pty = nullptr;
}

bool TestKvTransport::openTransport()
{
    return m_transport->open(m_pty->path(), 19200);
}

void TestKvTransport::timeoutFormula_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("timeout");
    // The rows follow 2500 ms plus one and a half times the line time, at 10 bits a byte (8N1) and
    // with each division cut to whole milliseconds. For 4 bytes at 19200 baud, 40000 / 19200 gives
    // 2 ms, half as much again is 3, so 2503.
    QTest::newRow("ack") << 4 << 19200 << 2503;
    QTest::newRow("data block") << 280 << 19200 << 2717;
    QTest::newRow("step curve") << 6049 << 19200 << 7225;
    QTest::newRow("record") << 60036 << 19200 << 49402;
    QTest::newRow("record 9600") << 60036 << 9600 << 96305;
    // Written as a sum to show the floor at work: 2800000 / 1200 = 2333 ms of line time. With the
    // real 300 baud the wait would be four times as long on top of the 2500.
    QTest::newRow("slow rates count as 1200") << 280 << 300 << 2500 + 2333 * 3 / 2;
    // Lengths whose line time overflows 32 bits (above 214 748 bytes).
    QTest::newRow("214748") << 214748 << 19200 << 170270;
    // 214749 * 10000 = 2147490000 is just over the 32-bit limit of 2147483647, while the row
    // before is just under it. The two results must differ by 2 ms, not jump.
    QTest::newRow("214749") << 214749 << 19200 << 170272;
    QTest::newRow("1000000 9600") << 1000000 << 9600 << 1564999;
    QTest::newRow("INT_MAX 57600") << INT_MAX << 57600 << 559243033;
    // Longer than a timer can wait: held at the longest wait there is.
    QTest::newRow("INT_MAX 1200") << INT_MAX << 1200 << INT_MAX;
}

void TestKvTransport::timeoutFormula()
{
    QFETCH(int, length);
    QFETCH(int, baud);
    QFETCH(int, timeout);
    QCOMPARE(KvTransport::timeoutFor(length, baud), timeout);
}

void TestKvTransport::refusesAtOnce_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");
    // The length of the reply to 9A is known, so only the closed port can be the reason here. The
    // other two rows open the port first.
    QTest::newRow("closed port") << false << 0x9A << "串口未连接";
    QTest::newRow("unknown command") << true << 0x45 << "未知命令 45H 的回送长度";
    // 7A takes its reply length from the first payload byte, and the test sends no payload.
    QTest::newRow("unknown curve") << true << 0x7A << "未知命令 7AH 的回送长度";
}

void TestKvTransport::refusesAtOnce()
{
    QFETCH(bool, open);
    QFETCH(int, command);
    QFETCH(QString, message);
    if (open)
        QVERIFY(openTransport());
    Outcome outcome;
    QVERIFY(!m_transport->request(quint8(command), QByteArray(), outcome.onReply(), outcome.onFail()));
    // The failure is reported before request() returns, and nothing queues.
    QCOMPARE(outcome.failures, QStringList{ message });
    QCOMPARE(m_transport->pendingCount(), 0);
    // Waits 100 ms for a single byte, to show that the refused frame never reached the line.
    QVERIFY(m_pty->readHost(1, 100).isEmpty());
    // Empty callbacks are allowed.
    QVERIFY(!m_transport->request(quint8(command), QByteArray(), nullptr, nullptr));
}

void TestKvTransport::openLogsAndSignals()
{
    // One list takes both signals, so their order can be compared; two separate spies would lose
    // it. arg() writes the bool as 1 or 0.
    QStringList order;
    connect(m_transport, &KvTransport::connectedChanged, this,
            [&](bool ok) { order << QStringLiteral("connected %1").arg(ok); });
    connect(m_transport, &KvTransport::logMessage, this, [&](const QString &t) { order << t; });
    // Not 19200, the rate a transport reports before any successful open, so the check on
    // baudRate() can't pass by default.
    QVERIFY(m_transport->open(m_pty->path(), 57600));
    QVERIFY(m_transport->isOpen());
    QCOMPARE(m_transport->baudRate(), 57600);
    const QString line = QStringLiteral("已连接 %1 @ 57600 8N1").arg(m_pty->path());
    // Pages queue their first requests on connectedChanged, so their TX
    // lines come before the connection line.
    QCOMPARE(order, (QStringList{ "connected 1", line }));
}

void TestKvTransport::openFailure()
{
    QSignalSpy changed(m_transport, &KvTransport::connectedChanged);
    QVERIFY(!m_transport->open(QStringLiteral("/dev/kv7300-no-such-port"), 9600));
    QCOMPARE(changed.count(), 0);
    // The refused 9600 isn't taken over; the rate from before the attempt stays.
    QCOMPARE(m_transport->baudRate(), 19200);
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log.first().startsWith(QStringLiteral("打开 /dev/kv7300-no-such-port 失败: ")), qPrintable(m_log.first()));
    // The system's reason follows the prefix. Its wording varies, so only its presence is checked.
    QVERIFY(m_log.first().size() > QStringLiteral("打开 /dev/kv7300-no-such-port 失败: ").size());
}

void TestKvTransport::reopenClosesFirst()
{
    QVERIFY(openTransport());
    QSignalSpy changed(m_transport, &KvTransport::connectedChanged);
    // Drops the first connection line, so that the log compared below starts with the second
    // open().
    m_log.clear();
    QVERIFY(m_transport->open(m_pty->path(), 38400));
    // The old connection must be seen to end before the new one starts. Listeners get false, then
    // true, even though the path is the same.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QCOMPARE(changed.at(1).at(0).toBool(), true);
    QCOMPARE(m_log, (QStringList{ "已断开", QStringLiteral("已连接 %1 @ 38400 8N1").arg(m_pty->path()) }));
}

void TestKvTransport::fifoOneInFlight()
{
    QVERIFY(openTransport());
    QStringList order;
    QVERIFY(m_transport->request(0x44, {}, [&](const QByteArray &) { order << "44"; }, nullptr));
    QVERIFY(m_transport->request(0x4A, {}, [&](const QByteArray &) { order << "4A"; }, nullptr));
    QVERIFY(m_transport->request(0x3C, int32BE(15), [&](const QByteArray &) { order << "3C"; }, nullptr));
    // The count takes in the request on the line as well as those waiting behind it.
    QCOMPARE(m_transport->pendingCount(), 3);

    // Only the head is on the line until it is answered.
    QCOMPARE(m_pty->readHost(4, 300), QByteArray::fromHex("5501449A"));
    m_pty->write(meterFrame(0x44, QByteArray(1, char(0x04))));
    // readHost runs the event loop, in which the transport takes the reply and sends the next
    // frame. Had 4A gone out too early, its frame would have turned up in the read above or left
    // this one waiting in vain.
    QCOMPARE(m_pty->readHost(4), QByteArray::fromHex("55014AA0"));
    QTRY_COMPARE(order, QStringList{ "44" });
    QCOMPARE(m_transport->pendingCount(), 2);

    m_pty->write(meterFrame(0x4A, dataOfLength(36)));
    QCOMPARE(m_pty->readHost(8), QByteArray::fromHex("55013C0000000FA1"));
    // A setting command is answered with a bare acknowledgement: AA 01 3C E7.
    m_pty->write(meterFrame(0x3C, {}));
    QTRY_COMPARE(order, (QStringList{ "44", "4A", "3C" }));
    QCOMPARE(m_transport->pendingCount(), 0);
    // One line for each request, written when it goes out, not when it is queued.
    QCOMPARE(m_log.filter("TX> ").size(), 3);
}

void TestKvTransport::strayBytesAndChunks()
{
    QVERIFY(openTransport());
    Outcome outcome;
    QVERIFY(m_transport->request(0x98, {}, outcome.onReply(), outcome.onFail()));
    QVERIFY(!m_pty->readHost(4).isEmpty());

    // 44 bytes, written as 10, 20 and 14. The two stray bytes hold no AA, so they can't be taken
    // for the start of a frame.
    const QByteArray reply = meterFrame(0x98, dataOfLength(44));
    // Stray bytes first, then the frame in three slow pieces.
    m_pty->write(QByteArray::fromHex("00FF") + reply.left(10));
    // Runs the event loop, so each piece is read on its own instead of joining the next in the
    // terminal's buffer.
    QTest::qWait(50);
    m_pty->write(reply.mid(10, 20));
    QTest::qWait(50);
    // 30 of the 44 bytes are in: an incomplete frame must be neither delivered nor failed.
    QCOMPARE(outcome.calls(), 0);
    QCOMPARE(m_transport->pendingCount(), 1);
    m_pty->write(reply.mid(30));
    QTRY_COMPARE(outcome.replies.size(), 1);
    QCOMPARE(outcome.replies.first(), reply);
    QVERIFY(outcome.failures.isEmpty());
    QCOMPARE(m_transport->pendingCount(), 0);
    // The reply timer stopped with the reply: no resend follows.
    QTest::qWait(2700);
    // The time-out for 44 bytes at 19200 baud is 2533 ms, so a timer left running would have
    // logged its resend within the 2700 ms.
    QVERIFY(m_log.filter("超时").isEmpty());
}

void TestKvTransport::invalidCandidateResynchronises_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("junk");
    const QByteArray ack = meterFrame(0x44, dataOfLength(5));
    const QByteArray block = meterFrame(0x4A, dataOfLength(36));
    QByteArray wrongAddress = ack;
    // Only the address is changed. The sum stays at F0, so this candidate is wrong in both.
    wrongAddress[1] = 2;
    // Each junk start flag costs one byte only: skipping a whole candidate
    // instead would jump into (or over) the good reply, which then never
    // arrives. The junk sits less than one frame length before it.
    QTest::newRow("lone start byte") << 0x44 << QByteArray::fromHex("AA");
    QTest::newRow("lone start byte in noise") << 0x44 << QByteArray::fromHex("13AA00");
    // The hard case: start flag, address and command are right, and the first byte of the good
    // reply lands in the place of the sum, giving AA 01 44 01 AA. Giving up on this wrong sum
    // would lose the good frame that starts at its last byte.
    QTest::newRow("frame cut short by one byte") << 0x44 << ack.left(4);
    QTest::newRow("two cut-short frames") << 0x44 << (ack.left(2) + ack.left(3));
    QTest::newRow("long frame cut short") << 0x4A << block.left(20);
    // 35 bytes where a reply has 36, so the good frame's start flag is taken as the last byte of
    // the false one.
    QTest::newRow("start byte one short of a frame") << 0x4A << (QByteArray::fromHex("AA") + QByteArray(34, '\x13'));
    // The last piece, AA 01 4A 00 F5, has the right address, length and sum but answers another
    // command. A valid sum alone must not be enough.
    QTest::newRow("other address, other command")
        << 0x44 << (QByteArray::fromHex("AA13") + wrongAddress + meterFrame(0x4A, QByteArray(1, 0)));
}

void TestKvTransport::invalidCandidateResynchronises()
{
    QFETCH(int, command);
    QFETCH(QByteArray, junk);
    QVERIFY(openTransport());
    Outcome outcome;
    QVERIFY(m_transport->request(quint8(command), {}, outcome.onReply(), outcome.onFail()));
    QVERIFY(!m_pty->readHost(4).isEmpty());
    // Takes the length from the same table the transport uses, so the good frame ends exactly
    // where the transport expects it to.
    const QByteArray good = meterFrame(quint8(command), dataOfLength(replyLength(quint8(command), {})));
    m_pty->write(junk + good);
    // The line carries the reply once; only resynchronisation can find it.
    QTRY_COMPARE(outcome.replies.size(), 1);
    QCOMPARE(outcome.replies.first(), good);
    QVERIFY(outcome.failures.isEmpty());
    // Only the accepted frame is logged as received; the junk before it leaves no RX line.
    QCOMPARE(m_log.filter("RX< ").size(), 1);
    QVERIFY(m_log.filter("超时").isEmpty());
}

void TestKvTransport::rxLogLine_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("length");
    QTest::newRow("44 bytes in full") << 0x98 << 44;
    QTest::newRow("exactly 64") << 0x33 << 64; // explicit length
    QTest::newRow("280 cut at 64") << 0x9A << 280;
}

void TestKvTransport::rxLogLine()
{
    QFETCH(int, command);
    QFETCH(int, length);
    QVERIFY(openTransport());
    // An explicit length of 0 leaves the choice to the table. For 98 and 9A the table agrees with
    // the row, so 0 is passed; for 33 it says 24, so the 64 must be given.
    const int explicitLength = replyLength(quint8(command), {}) == length ? 0 : length;
    QVERIFY(m_transport->request(quint8(command), {}, nullptr, nullptr, explicitLength));
    const QByteArray frame = m_pty->readHost(4);
    QCOMPARE(m_log.last(), QStringLiteral("TX> ") + hexBytes(frame, " "));

    const QByteArray reply = meterFrame(quint8(command), dataOfLength(length));
    m_pty->write(reply);
    QTRY_VERIFY(m_log.last().startsWith("RX< "));
    // The line shows at most 64 bytes. A reply of exactly 64 gets no tail, so the limit itself
    // still counts as whole; one of 280 ends with its full byte count.
    QString expected = QStringLiteral("RX< ") + hexBytes(reply.left(64), " ");
    if (length > 64)
        expected += QStringLiteral(" ...(共 %1 字节)").arg(length);
    QCOMPARE(m_log.last(), expected);
}

void TestKvTransport::requestFromCallbackSentAtOnce()
{
    QVERIFY(openTransport());
    bool inner = false;
    // No valid count, so a callback that never ran can't pass for one that saw a pending request.
    int pendingInside = -1;
    QVERIFY(m_transport->request(
        0x44, {},
        [&](const QByteArray &) {
            m_transport->request(0x4A, {}, [&](const QByteArray &) { inner = true; }, nullptr);
            // Sent from inside the callback: in flight, nothing queued.
            pendingInside = m_transport->pendingCount();
        },
        nullptr));
    QVERIFY(!m_pty->readHost(4).isEmpty());
    m_pty->write(meterFrame(0x44, QByteArray(1, char(0x04))));
    QCOMPARE(m_pty->readHost(4), QByteArray::fromHex("55014AA0"));
    // The one pending request is the inner one. The outer request must have left the queue before
    // its callback runs, or this would be 2.
    QCOMPARE(pendingInside, 1);
    // The new TX line directly follows the old RX line.
    const int rx = m_log.indexOf(QRegularExpression("RX< AA 01 44 .*"));
    QVERIFY2(rx >= 0, qPrintable(m_log.join('\n')));
    // value() gives an empty string past the end of the list, so a missing TX line fails the
    // comparison instead of stopping the program.
    QCOMPARE(m_log.value(rx + 1), QStringLiteral("TX> 55 01 4A A0"));
    m_pty->write(meterFrame(0x4A, dataOfLength(36)));
    QTRY_VERIFY(inner);
    // Sent once only.
    QVERIFY(m_pty->readHost(1, 200).isEmpty());
}

void TestKvTransport::closeDropsPendingSilently()
{
    QVERIFY(openTransport());
    Outcome outcome;
    for (quint8 command : { quint8(0x9A), quint8(0x4A), quint8(0x44) })
        QVERIFY(m_transport->request(command, {}, outcome.onReply(), outcome.onFail()));
    // Reads the frame of 9A, so that closing meets one request in flight and two still queued.
    QVERIFY(!m_pty->readHost(4).isEmpty());
    QSignalSpy changed(m_transport, &KvTransport::connectedChanged);
    m_transport->close();
    QCOMPARE(m_transport->pendingCount(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_log.last(), QStringLiteral("已断开"));
    // A late reply and the time-out period pass without any callback.
    m_pty->write(meterFrame(0x9A, dataOfLength(280)));
    // The in-flight request for 280 bytes would time out after 2717 ms, so 2800 ms is long enough
    // for a forgotten timer to show.
    QTest::qWait(2800);
    QCOMPARE(outcome.calls(), 0);
    // Closing again is quiet.
    m_transport->close();
    QCOMPARE(changed.count(), 1);
}

void TestKvTransport::resendsThenFails()
{
    QVERIFY(openTransport());
    Outcome outcome;
    QVERIFY(m_transport->request(0x44, {}, outcome.onReply(), outcome.onFail()));
    // A second request waits behind the first, to show that a failure frees the line for it and
    // touches nothing else.
    Outcome second;
    QVERIFY(m_transport->request(0x4A, {}, second.onReply(), second.onFail()));
    QCOMPARE(m_pty->readHost(4), QByteArray::fromHex("5501449A"));

    // A silent meter: the same frame goes out twice more, each after a
    // full time-out.
    QCOMPARE(m_pty->readHost(4, 4000), QByteArray::fromHex("5501449A"));
    QCOMPARE(m_pty->readHost(4, 4000), QByteArray::fromHex("5501449A"));
    // Three sendings, each with a wait of 2503 ms, so the failure comes about 7.5 s after the
    // first. The 4000 ms here need to cover only the last wait.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.failures, QStringList{ "命令 44H 无响应(已重试 2 次)" }, 4000);
    QVERIFY(outcome.replies.isEmpty());
    QCOMPARE(m_log.filter("超时"), (QStringList{ "超时, 第 1 次重发命令 44H", "超时, 第 2 次重发命令 44H" }));
    // Resends are not TX lines; the next queued request is.
    QCOMPARE(m_log.filter("TX> "), (QStringList{ "TX> 55 01 44 9A", "TX> 55 01 4A A0" }));
    // The head fails, then the next request goes out by itself; it is still unanswered, so it has
    // reported nothing and counts as the one pending.
    QCOMPARE(m_pty->readHost(4), QByteArray::fromHex("55014AA0"));
    QCOMPARE(second.calls(), 0);
    QCOMPARE(m_transport->pendingCount(), 1);
}

void TestKvTransport::badChecksumResentAtOnce_data()
{
    QTest::addColumn<int>("corrupt");
    QTest::addColumn<QString>("failure");
    // The number says how many replies in a row are spoilt. With 1, the second try gets a good
    // one; with 3, the first sending and both resends fail.
    QTest::newRow("once, then good") << 1 << QString();
    QTest::newRow("every try") << 3 << QStringLiteral("命令 44H 回送校验和错误(已重试 2 次)");
}

void TestKvTransport::badChecksumResentAtOnce()
{
    QFETCH(int, corrupt);
    QFETCH(QString, failure);
    QVERIFY(openTransport());
    Outcome outcome;
    QVERIFY(m_transport->request(0x44, {}, outcome.onReply(), outcome.onFail()));
    const QByteArray good = meterFrame(0x44, QByteArray(1, char(0x04)));
    QByteArray spoilt = good;
    // Only the last byte is changed, from F3 to F4. Flag, address, command and length still match,
    // so the sum is the sole fault.
    spoilt[spoilt.size() - 1] = char(spoilt.at(spoilt.size() - 1) + 1);
    for (int i = 0; i < 3; ++i) {
        // The 4000 ms would let a resend after a time-out through as well, since that comes after
        // 2503 ms. It is the log check below that proves the resend didn't wait for it.
        QCOMPARE(m_pty->readHost(4, 4000), QByteArray::fromHex("5501449A"));
        // Sent again because of the checksum: no time-out came first.
        QVERIFY(m_log.filter("超时").isEmpty());
        // With 3 this never holds, as i ends at 2, so each of the three tries gets a spoilt reply.
        if (i == corrupt) {
            m_pty->write(good);
            break;
        }
        m_pty->write(spoilt);
    }
    QTRY_COMPARE(outcome.calls(), 1);
    QCOMPARE(outcome.failures, failure.isEmpty() ? QStringList() : QStringList{ failure });
    QCOMPARE(outcome.replies.size(), failure.isEmpty() ? 1 : 0);
    QStringList why;
    // At most two resends are logged: the third bad reply ends the request with a failure, which
    // goes to the callback and must not add a log line.
    for (int i = 1; i <= std::min(corrupt, 2); ++i)
        why << QStringLiteral("校验和错误, 第 %1 次重发命令 44H").arg(i);
    QCOMPARE(m_log.filter("校验和错误"), why);
    QCOMPARE(m_log.filter("TX> ").size(), 1);
}

void TestKvTransport::hangUpReconnectsUntilClosed()
{
    // By a name of the test's own: a terminal number freed by the hang-up
    // may go to another process at once, and the tries would find it.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kv7300"));
    QVERIFY(QFile::link(m_pty->path(), link));
    QVERIFY(m_transport->open(link, 19200));
    Outcome outcome;
    // Stays in flight when the line goes, while the request for 44 is still queued; both must fail
    // in the same way.
    QVERIFY(m_transport->request(0x9A, {}, outcome.onReply(), outcome.onFail()));
    Outcome queued;
    QVERIFY(m_transport->request(0x44, {}, queued.onReply(), queued.onFail()));
    QVERIFY(!m_pty->readHost(4).isEmpty());

    // The port is private to the transport but is its child object, so it can be found here to
    // count the errors it reports.
    auto *port = m_transport->findChild<QSerialPort *>();
    QVERIFY(port);
    QSignalSpy errors(port, &QSerialPort::errorOccurred);
    QSignalSpy changed(m_transport, &KvTransport::connectedChanged);
    QSignalSpy interrupted(m_transport, &KvTransport::interrupted);
    m_pty->hangUp();
    // No event loop runs between the hang-up and this line, so the link is gone before the
    // transport can try to reconnect. Each try then finds nothing at that name.
    QFile::remove(link);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    QVERIFY(!m_transport->isOpen());
    QVERIFY(m_transport->isReconnecting());
    QCOMPARE(interrupted.count(), 1);
    const QString line = interrupted.first().first().toString();
    // The text sent with the signal is the very line in the log, and there is only one of it.
    QCOMPARE(m_log.filter("连接中断"), QStringList{ line });
    QVERIFY2(line.startsWith(QStringLiteral("连接中断 (设备已移除), 正在重连")), qPrintable(line));
    // Both pending requests fail once, after the pages heard of the loss.
    QCOMPARE(outcome.failures, QStringList{ "串口断开" });
    QCOMPARE(queued.failures, QStringList{ "串口断开" });
    // Taken once the loss has been reported in full, as the mark from which the log must not grow
    // during the tries.
    const int lines = m_log.size();

    // A dead port must not keep reporting errors, nor the tries fill the
    // log.
    QTest::qWait(2500);
    // A few errors around the hang-up are allowed; a port that keeps signalling would pass five
    // quickly in 2.5 s.
    QVERIFY2(errors.count() < 5, qPrintable(QString::number(errors.count())));
    QCOMPARE(m_log.size(), lines);
    QCOMPARE(outcome.calls(), 1);
    QVERIFY(m_transport->isReconnecting());

    // The user's disconnect ends the tries, said once.
    m_transport->close();
    QVERIFY(!m_transport->isReconnecting());
    // The second change comes from close(), although the port was already down: ending the tries
    // is announced too.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_log.last(), QStringLiteral("已断开"));
}

// The transport needs an event loop for its port and timers, so a QCoreApplication is required,
// but no GUI.
QTEST_GUILESS_MAIN(TestKvTransport)
#include "tst_kvtransport.moc"
