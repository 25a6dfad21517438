// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what one sample costs the trend page, early in a run and late in
// a long one: the handling of one data-block reply (decode, append to all
// 66 channels, the journal line, rebuild the chart series, status line)
// with 1 000 and with 864 000 samples per channel already collected (a day
// at 100 ms), and what the page holds in memory then, beside what the same
// samples took as doubles and time-stamp strings. Last, the journal's own
// cost: one line of 66 values, and bringing the lines to the disk.
//
// Everything is the real path: the page's sampling timer's signal fires,
// its onTick asks a real KvTransport, which writes the request to a real
// pseudo-terminal. The benchmark plays the meter on the master side and
// answers each request at once with a 280-byte data block the simulated
// meter produced beforehand, so building replies costs nothing here. The
// history is collected the same way, one tick per sample; the pseudo-
// terminal's round trip (0.15 to 0.6 ms, depending on the machine's load)
// makes the million take a few minutes.
//
// Reply handling is timed on the thread's CPU clock from the moment the
// transport has validated the frame (its "RX<" log line, emitted right
// before the reply callback) until the event loop returns from delivering
// it; the same span with an empty reply callback shows the transport's and
// the event loop's part of it. The whole tick (timer signal to handled
// reply, including the benchmark's own pty system calls) is shown beside.

#include "text/uitext.h"
#include "data/trendjournal.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/trendpanel.h"
#include "plot/curvewidget.h"
#include "sim/rawpty.h"
#include "sim/simmeter.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int Measured = 1000; // ticks timed at each history length
constexpr int EarlyHistory = 1000;
constexpr int DefaultLateHistory = 864000;
constexpr int RequestBytes = 4; // 55 01 9A F0

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

double mb(qint64 bytes)
{
    return bytes / 1048576.0;
}

qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_trend: %s\n", what);
    std::exit(1);
}

// The meter's end of the line.
class MeterSide
{
public:
    MeterSide()
    {
        if (!m_pty.open())
            fail("openpty failed");

        SimMeter meter(7);
        for (int i = 0; i < 64; ++i) {
            meter.advance(0.5);
            const QList<SimMeter::Exchange> out = meter.feed(buildFrame(SimMeter::Address, 0x9A, QByteArray()));
            if (out.isEmpty() || out.first().reply.size() != 280)
                fail("the simulated meter gave no data block");
            m_replies << out.first().reply;
        }
    }
    QString path() const { return m_pty.path(); }

    // Takes the request the transport has just written and answers it.
    void answer()
    {
        char buf[64];
        int got = 0;
        while (got < RequestBytes) {
            pollfd p { m_pty.master(), POLLIN, 0 };
            if (poll(&p, 1, 2000) <= 0)
                fail("no request arrived");
            const ssize_t n = ::read(m_pty.master(), buf + got, sizeof buf - size_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("reading the request failed");
            got += int(n);
        }
        const QByteArray &reply = m_replies.at(m_next++ % m_replies.size());
        if (!m_pty.writeAll(reply.constData(), reply.size()))
            fail("writing the reply failed");
    }

private:
    RawPty m_pty;
    QList<QByteArray> m_replies;
    int m_next = 0;
};

struct Figures {
    double median, mean, p99, max; // µs
};

Figures figuresOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return { v.at(v.size() / 2), sum / v.size(), v.at(v.size() * 99 / 100), v.last() };
}

class Run
{
public:
    Run()
    {
        m_panel.setTransport(&m_transport);
        QObject::connect(&m_transport, &KvTransport::connectedChanged, &m_panel, &TrendPanel::setConnected);
        QObject::connect(&m_transport, &KvTransport::logMessage, [this](const QString &line) {
            if (line.startsWith(QLatin1String("RX<")))
                m_validatedAt = threadCpuNs();
        });
        if (!m_transport.open(m_meter.path(), 19200))
            fail("the transport did not open the terminal");

        m_timer = m_panel.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        m_status = m_panel.findChild<QLabel *>(QStringLiteral("infoBar"));
        m_chart = m_panel.findChild<CurveWidget *>();
        QPushButton *start = nullptr;
        for (QPushButton *b : m_panel.findChildren<QPushButton *>()) {
            if (b->text() == uiText("开始采集"))
                start = b;
            else if (b->text() == uiText("清空"))
                m_clear = b;
        }
        if (!m_timer || !m_status || !m_chart || !start || !m_clear)
            fail("the trend page is not built as expected");
        // Every channel the page lists.
        auto *list = m_panel.findChild<QListWidget *>();
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setCheckState(Qt::Checked);
        m_channels = list->count();
        start->click(); // samples at once
        // Every later tick is one the benchmark fires itself through the
        // timer's signal; the running timer would add requests nobody answers.
        m_timer->stop();
        finish();
    }

    // One tick: the page's timer fires, the meter answers, the page handles
    // the reply. Returns the reply handling time in µs; *whole the tick's.
    double tick(double *whole = nullptr)
    {
        const qint64 begin = threadCpuNs();
        QMetaObject::invokeMethod(m_timer, "timeout");
        const qint64 handled = finish();
        if (whole)
            *whole = (handled - begin) / 1000.0;
        return (handled - m_validatedAt) / 1000.0;
    }

    // The same exchange with nothing behind the reply: a bare request
    // whose callback does nothing, while the page's timer stays quiet. The
    // transport's and the event loop's share of the timed span.
    double bareRequest()
    {
        m_transport.request(0x9A, QByteArray(), [](const QByteArray &) {}, nullptr);
        return (finish() - m_validatedAt) / 1000.0;
    }

    int samples() const
    {
        static const QRegularExpression count(QStringLiteral("(\\d+) 点"));
        const QRegularExpressionMatch m = count.match(m_status->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    CurveWidget *chart() const { return m_chart; }
    int channels() const { return m_channels; }

    // The page's "清空": the history starts again from nothing.
    void clear() { m_clear->click(); }

private:
    qint64 finish()
    {
        if (m_transport.pendingCount() != 1)
            fail("the tick sent no request");
        m_meter.answer();
        while (m_transport.pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return threadCpuNs();
    }

    MeterSide m_meter;
    KvTransport m_transport;
    TrendPanel m_panel;
    QTimer *m_timer = nullptr;
    QLabel *m_status = nullptr;
    CurveWidget *m_chart = nullptr;
    QPushButton *m_clear = nullptr;
    qint64 m_validatedAt = 0;
    int m_channels = 0;
};

void fillTo(Run &run, int samples)
{
    QElapsedTimer wall;
    wall.start();
    // Every tick adds one sample; the status line confirms the count.
    const int from = std::max(0, run.samples());
    for (int have = from; have < samples; ++have)
        run.tick();
    if (run.samples() != samples)
        fail("a tick went missing");
    std::printf("  collected %d -> %d samples per channel in %.1f s\n", from, run.samples(), wall.elapsed() / 1000.0);
}

struct Measurement {
    Figures handling, whole;
};

Figures measureBare(Run &run)
{
    QVector<double> spans;
    for (int i = 0; i < Measured; ++i)
        spans << run.bareRequest();
    return figuresOf(spans);
}

Measurement measure(Run &run)
{
    QVector<double> handling, whole;
    for (int i = 0; i < Measured; ++i) {
        double w = 0;
        handling << run.tick(&w);
        whole << w;
    }
    return { figuresOf(handling), figuresOf(whole) };
}

// The same samples as the page held them before: doubles per channel and
// one "HH:mm:ss.zzz" string per tick.
qint64 formerHolding(int channels, int ticks)
{
    const qint64 before = residentBytes();
    auto *samples = new QHash<QString, QVector<double>>;
    auto *stamps = new QStringList;
    QTime t(8, 0);
    for (int i = 0; i < ticks; ++i) {
        for (int c = 0; c < channels; ++c)
            (*samples)[QStringLiteral("K%1").arg(c)].append(230.0 + c);
        stamps->append(t.addMSecs(100 * i).toString(QStringLiteral("HH:mm:ss.zzz")));
    }
    const qint64 held = residentBytes() - before;
    delete samples;
    delete stamps;
    return held;
}

struct Spread {
    double median, max;
};

Spread spreadOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.at(v.size() / 2), v.last() };
}

// One journal line of 66 values (thread CPU and wall time), and bringing
// 20 ticks' lines to the disk, as happens every 2 s at 100 ms.
void benchJournal(int channels)
{
    QStringList keys;
    for (int c = 0; c < channels; ++c)
        keys << QStringLiteral("K%1").arg(c);
    std::unique_ptr<TrendJournal> journal = TrendJournal::create(keys);
    if (!journal)
        fail("no journal");
    QVector<float> values;
    for (int c = 0; c < channels; ++c)
        values << 230.123f + c * 17.3f;
    QVector<double> cpu, wall, sync;
    QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 20000; ++i) {
        QElapsedTimer clock;
        clock.start();
        const qint64 begin = threadCpuNs();
        journal->append(now, values.constData(), values.size());
        cpu << (threadCpuNs() - begin) / 1000.0;
        wall << clock.nsecsElapsed() / 1000.0;
        now = now.addMSecs(100);
        if (i % 20 == 19) {
            QElapsedTimer synced;
            synced.start();
            journal->sync();
            sync << synced.nsecsElapsed() / 1e6;
        }
    }
    const QString path = journal->path();
    const qint64 size = QFile(path).size();
    journal->finish();
    const Spread c = spreadOf(cpu), w = spreadOf(wall), s = spreadOf(sync);
    std::printf("\njournal, %d channels: one tick's line (%.0f bytes, one write): CPU median %.2f µs, "
                "wall median %.2f µs, max %.0f µs\n",
                channels, double(size) / 20000, c.median, w.median, w.max);
    std::printf("journal to the disk (every %d ms, %zu times): median %.2f ms, max %.2f ms\n",
                TrendJournal::SyncIntervalMs, size_t(sync.size()), s.median, s.max);
}

void print(const char *label, const Measurement &m)
{
    std::printf("%-22s %8.2f %8.2f %8.2f %8.2f   %8.2f %8.2f\n", label, m.handling.median, m.handling.mean,
                m.handling.p99, m.handling.max, m.whole.median, m.whole.mean);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page writes its settings and its journal: never into the user's
    // folders.
    QTemporaryDir folders;
    qputenv("XDG_CONFIG_HOME", folders.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Optional argument: the late history length (a million takes a few
    // minutes of pseudo-terminal round trips to collect).
    const int lateHistory = argc > 1 ? std::max(EarlyHistory + Measured, std::atoi(argv[1])) : DefaultLateHistory;

    std::printf("Trend page: CPU cost of one sample with all channels ticked\n");
    std::printf("(thread CPU time in µs, %d ticks per history length, %d logical CPUs)\n", Measured,
                QThread::idealThreadCount());
    Run run;
    const Figures bare = measureBare(run);
    fillTo(run, EarlyHistory);
    const Measurement cold = measure(run);
    const qint64 beforeLate = residentBytes();
    fillTo(run, lateHistory);
    const qint64 grown = residentBytes() - beforeLate;
    const Measurement late = measure(run);
    // The short history once more, now that the process (and the CPU's
    // clock) is as warm as for the long one; the ratio is taken against it.
    const QVector<CurveSeries> longRun = run.chart()->series().toVector();
    run.clear();
    fillTo(run, EarlyHistory);
    const Measurement early = measure(run);

    std::printf("\n%-22s %8s %8s %8s %8s   %8s %8s\n", "history per channel", "median", "mean", "p99", "max",
                "tick med", "tick mean");
    std::printf("%-22s %35s   %17s\n", "", "reply handling", "whole tick");
    std::printf("%-22s %8.2f %8.2f %8.2f %8.2f\n", "no page (empty reply)", bare.median, bare.mean, bare.p99,
                bare.max);
    print("1 000 samples (cold)", cold);
    print(QStringLiteral("%1 samples").arg(lateHistory).toLocal8Bit().constData(), late);
    print("1 000 after clearing", early);
    std::printf("\nratio late / early after clearing (reply handling): median %.2f, mean %.2f (target about 1)\n",
                late.handling.median / early.handling.median, late.handling.mean / early.handling.mean);
    std::printf("the page's own share (median minus no page): %.2f µs early, %.2f µs late, ratio %.2f\n",
                early.handling.median - bare.median, late.handling.median - bare.median,
                (late.handling.median - bare.median) / (early.handling.median - bare.median));
    std::printf("ratio late / early after clearing (whole tick):     median %.2f, mean %.2f\n",
                late.whole.median / early.whole.median, late.whole.mean / early.whole.mean);

    const int ticks = lateHistory - (EarlyHistory + Measured);
    const double samplesMb = mb(qint64(ticks) * (run.channels() * 4 + 4));
    std::printf("\nmemory of the page for %d more samples of %d channels: %.1f MB resident "
                "(the float samples and time stamps are %.1f MB)\n",
                ticks, run.channels(), mb(grown), samplesMb);
    std::printf("the same samples as doubles and time-stamp strings, as the page held them before: %.1f MB\n",
                mb(formerHolding(run.channels(), ticks)));
    benchJournal(run.channels());

    // For scale: what copying the whole history once per tick would add,
    // as a chart sharing the full vectors would cause on the next append.
    QVector<QVector<double>> history(run.channels(), QVector<double>(lateHistory, 1.0));
    const qint64 begin = threadCpuNs();
    for (QVector<double> &v : history) {
        QVector<double> shared = v;
        v.append(2.0); // detaches: copies the whole vector
    }
    std::printf("for scale: one copy of %d x %d samples costs %.0f µs\n", run.channels(), lateHistory,
                (threadCpuNs() - begin) / 1000.0);

    for (const CurveSeries &s : longRun) {
        if (s.points.size() != run.chart()->maxPoints())
            fail("the chart did not hold the window");
    }
    return 0;
}
