// SPDX-License-Identifier: GPL-3.0-or-later
// Measures KvTransport on a real pseudo-terminal.
//
// 1. CPU time to assemble the 60036-byte waveform record delivered in
//    pieces of 1, 64 and 4096 bytes. Each piece is written only after the
//    previous one has been read, so the transport really sees that many
//    reads. A bare QSerialPort that only reads and discards the same bytes
//    is measured the same way; the difference is the transport's own cost.
// 2. The host's turnaround: from the last byte of a reply leaving the meter
//    to the next request arriving there, with the meter (a SimMeter) in a
//    separate process answering at once.

#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "sim/rawpty.h"
#include "sim/simmeter.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The meter's end of the line, driven by the benchmark itself.
struct Pty : RawPty {
    Pty()
    {
        if (!open()) {
            std::fprintf(stderr, "%s\n", qPrintable(errorString()));
            std::exit(1);
        }
    }
    QByteArray readRequest(int size) const
    {
        QByteArray out;
        while (out.size() < size) {
            QCoreApplication::processEvents();
            pollfd p{ master(), POLLIN, 0 };
            if (poll(&p, 1, 5) > 0) {
                char buf[256];
                const ssize_t n = ::read(master(), buf, sizeof buf);
                if (n > 0)
                    out.append(buf, int(n));
            }
        }
        return out;
    }
    void writeAll(const char *data, int size) const
    {
        if (!RawPty::writeAll(data, size)) {
            std::perror("write");
            std::exit(1);
        }
    }
};

QByteArray recordReply()
{
    SimMeter meter(3);
    const QByteArray request = buildFrame(1, 0x7A, QByteArray::fromHex("0710EA84"));
    const QList<SimMeter::Exchange> out = meter.feed(request);
    return out.isEmpty() ? QByteArray() : out.first().reply;
}

// Writes the reply in pieces, each after the reader has taken the previous
// one; returns the thread CPU time spent, in ms, and the number of reads.
double deliver(const Pty &pty, QSerialPort *port, const QByteArray &reply, int piece,
               const std::function<bool()> &done, int *reads)
{
    int seen = 0;
    const QMetaObject::Connection c = QObject::connect(port, &QSerialPort::readyRead, [&] { ++seen; });
    const double start = threadCpuMs();
    for (int offset = 0; offset < reply.size(); offset += piece) {
        const int before = seen;
        pty.writeAll(reply.constData() + offset, std::min(piece, reply.size() - offset));
        while (seen == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double spent = threadCpuMs() - start;
    QObject::disconnect(c);
    *reads = seen;
    return spent;
}

struct Stats {
    double min, median;
};

Stats stats(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.first(), v.at(v.size() / 2) };
}

void recordAssembly(const QList<int> &pieces, int runs)
{
    const QByteArray reply = recordReply();
    if (reply.size() != 60036) {
        std::fprintf(stderr, "unexpected record size %d\n", int(reply.size()));
        std::exit(1);
    }
    std::printf("Assembling the %d-byte record (thread CPU time, ms; %d runs each)\n", int(reply.size()), runs);
    std::printf("%8s %8s %22s %22s %22s\n", "piece", "reads", "KvTransport min/med", "bare port min/med",
                "transport own (med)");
    const QByteArray recordRequest = QByteArray::fromHex("0710EA84");
    for (int piece : pieces) {
        QVector<double> withTransport, bare;
        int reads = 0;
        for (int run = 0; run < runs; ++run) {
            {
                Pty pty;
                KvTransport transport;
                // The slowest rate gives the longest time-out: 1-byte pieces
                // take a while on a busy machine, and the line rate does not
                // matter here.
                transport.open(pty.path(), 9600);
                bool got = false;
                transport.request(0x7A, recordRequest, [&](const QByteArray &f) { got = f.size() == 60036; },
                                  [&](const QString &m) {
                                      std::fprintf(stderr, "%s\n", qPrintable(m));
                                      std::exit(1);
                                  });
                pty.readRequest(8);
                auto *port = transport.findChild<QSerialPort *>();
                withTransport << deliver(pty, port, reply, piece, [&] { return got; }, &reads);
            }
            {
                Pty pty;
                QSerialPort port;
                port.setPortName(pty.path());
                port.open(QIODevice::ReadWrite);
                qint64 total = 0;
                QObject::connect(&port, &QSerialPort::readyRead, [&] { total += port.readAll().size(); });
                int bareReads = 0;
                bare << deliver(pty, &port, reply, piece, [&] { return total >= reply.size(); }, &bareReads);
            }
        }
        const Stats t = stats(withTransport), b = stats(bare);
        std::printf("%8d %8d %10.2f / %9.2f %10.2f / %9.2f %22.2f\n", piece, reads, t.min, t.median, b.min,
                    b.median, t.median - b.median);
    }
}

// The meter's side of the turnaround measurement: answers every request at
// once and notes when each reply's last byte was written and when the next
// request's last byte arrived.
[[noreturn]] void meterProcess(int fd, int exchanges, int reportFd)
{
    // This process only waits for the host: blocking reads wake it the
    // moment a request is in.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SimMeter meter(5);
    QVector<qint64> gaps;
    qint64 lastReplyDone = 0;
    int answered = 0;
    char buf[512];
    while (answered < exchanges) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        const qint64 arrived = monotonicNs();
        for (const SimMeter::Exchange &e : meter.feed(QByteArray(buf, int(n)))) {
            if (lastReplyDone)
                gaps << arrived - lastReplyDone;
            const char *p = e.reply.constData();
            int left = e.reply.size();
            while (left > 0) {
                const ssize_t w = ::write(fd, p, size_t(left));
                if (w <= 0)
                    _exit(1);
                p += w;
                left -= int(w);
            }
            tcdrain(fd);
            lastReplyDone = monotonicNs();
            ++answered;
        }
    }
    const int count = gaps.size();
    (void)!::write(reportFd, &count, sizeof count);
    (void)!::write(reportFd, gaps.constData(), sizeof(qint64) * size_t(count));
    _exit(0);
}

void turnaround()
{
    const int exchanges = 2000;
    Pty pty;
    int report[2];
    if (pipe(report) != 0)
        std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        ::close(report[0]);
        meterProcess(pty.master(), exchanges, report[1]);
    }
    ::close(report[1]);

    KvTransport transport;
    transport.open(pty.path(), 57600);
    int replies = 0;
    // Each reply's callback queues the next read, as a chain of page reads does.
    std::function<void()> next = [&] {
        transport.request(0x9A, {}, [&](const QByteArray &) {
            if (++replies < exchanges)
                next();
        }, [](const QString &m) { std::fprintf(stderr, "%s\n", qPrintable(m)); std::exit(1); });
    };
    next();
    while (replies < exchanges)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    int count = 0;
    (void)!::read(report[0], &count, sizeof count);
    QVector<qint64> gaps(count);
    qint64 got = 0;
    while (got < qint64(sizeof(qint64)) * count) {
        const ssize_t n = ::read(report[0], reinterpret_cast<char *>(gaps.data()) + got,
                                 size_t(qint64(sizeof(qint64)) * count - got));
        if (n <= 0)
            break;
        got += n;
    }
    waitpid(child, nullptr, 0);
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) { return gaps.at(std::min(count - 1, int(q * count))) / 1e3; };
    const double lineMs = (280 + 4) * 10 / 57.6;
    std::printf("\nHost turnaround, last reply byte out -> next request in (%d exchanges of 0x9A)\n", count);
    std::printf("  min %.1f us   median %.1f us   p99 %.1f us   max %.1f us\n", at(0), at(0.5), at(0.99),
                gaps.last() / 1e3);
    std::printf("  line time of one exchange at 57600 bps: %.2f ms; median turnaround is %.3f %% of it\n", lineMs,
                at(0.5) / 1e3 / lineMs * 100);
}

} // namespace

int main(int argc, char *argv[])
{
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // "--piece N": one assembly run with N-byte pieces only, for counting
    // instructions under callgrind (--toggle-collect=KvTransport::onReadyRead()).
    const QStringList args = app.arguments();
    const int only = args.indexOf(QStringLiteral("--piece"));
    if (only > 0 && only + 1 < args.size()) {
        recordAssembly({ args.at(only + 1).toInt() }, 1);
        return 0;
    }
    std::printf("cores: %d\n\n", QThread::idealThreadCount());
    recordAssembly({ 1, 64, 4096 }, 5);
    turnaround();
    return 0;
}
