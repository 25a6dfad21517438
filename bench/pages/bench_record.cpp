// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform record page as a user meets it, in the whole main window:
//
//  1. the record read (60036 bytes) at the line rate of 19200 bit/s, about
//     31 s: the longest event-loop stall during the read and the drawing
//     (target: under 20 ms at any moment), and the time from the reply's
//     last byte to the chart drawn (target: under 50 ms for 30000 samples);
//  2. the same read with the bytes as fast as the pseudo-terminal takes
//     them, many times over, for the spread of the last-byte-to-chart time;
//  3. switching the displayed range over the 30000 samples, in volts and
//     in codes: from the range change to the chart painted (target: under
//     5 ms).
//
// The program side is the real thing: MainWindow with its transport on a
// pseudo-terminal, the record page's own buttons and spin boxes, the chart
// painted by the platform's backing store (run with QT_QPA_PLATFORM=
// offscreen, the default here, or under Xvfb). The meter's side runs on a
// thread of its own (the program has none): a SimMeter answering over the
// terminal's master end, pacing its replies at 1920 bytes a second in 2 ms
// steps when asked to, and noting when the record's last byte went out.
//
// Stalls are seen by a probe timer on the GUI thread (StallWatch below),
// and the two long pieces of work are timed on their own: the reply's
// handling (decode, cards, chart series) from the transport's RX line to
// the chart's paint, and the paint event itself.

#include "app/mainwindow.h"
#include "text/uitext.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/recordpanel.h"
#include "plot/curvewidget.h"
#include "sim/rawpty.h"
#include "sim/simmeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int PacedReads = 3;
constexpr int FastReads = 20;
constexpr int RangeSwitches = 200; // per display mode
constexpr qint64 PaceBytesPerSecond = 1920; // 19200 bit/s, 10 bits a byte
constexpr qint64 PaceStepNs = 2000000;

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_record: %s\n", what);
    std::exit(1);
}

struct Figures {
    double median, p99, max;
    int count;
};

Figures figuresOf(QVector<double> v)
{
    if (v.isEmpty())
        return { 0, 0, 0, 0 };
    std::sort(v.begin(), v.end());
    return { v.at(v.size() / 2), v.at(std::min(v.size() - 1, v.size() * 99 / 100)), v.last(), v.size() };
}

// The meter's end of the line, on its own thread.
class MeterSide
{
public:
    MeterSide()
    {
        if (!m_pty.open())
            fail("openpty failed");
        // Record mode 2000 points a second, as set on the parameter page.
        m_meter.feed(buildFrame(SimMeter::Address, 0x55, QByteArray()));
        m_thread = std::thread([this] { run(); });
    }
    ~MeterSide()
    {
        m_stop = true;
        m_thread.join();
    }

    QString path() const { return m_pty.path(); }
    void setPaced(bool paced) { m_paced = paced; }
    // When the last byte of the latest record reply was written; 0 before.
    qint64 lastRecordByte() const { return m_lastRecordByte; }
    int recordReplies() const { return m_recordReplies; }

private:
    void run()
    {
        char buf[4096];
        while (!m_stop) {
            pollfd p { m_pty.master(), POLLIN, 0 };
            if (poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(m_pty.master(), buf, sizeof buf);
            if (n <= 0)
                continue;
            for (const SimMeter::Exchange &e : m_meter.feed(QByteArray(buf, int(n)))) {
                if (e.reply.isEmpty())
                    continue;
                send(e.reply);
                if (e.command == 0x7A) {
                    m_lastRecordByte = nowNs();
                    ++m_recordReplies;
                }
            }
        }
    }

    void send(const QByteArray &reply)
    {
        const qint64 start = nowNs();
        qint64 sent = 0;
        while (sent < reply.size() && !m_stop) {
            qint64 n = reply.size() - sent;
            if (m_paced) {
                const qint64 due = 1 + (nowNs() - start) * PaceBytesPerSecond / 1000000000 - sent;
                if (due <= 0) {
                    const timespec step { 0, long(PaceStepNs) };
                    nanosleep(&step, nullptr);
                    continue;
                }
                n = std::min(n, due);
            }
            if (!m_pty.writeAll(reply.constData() + sent, n))
                fail("writing the reply failed");
            sent += n;
        }
    }

    RawPty m_pty;
    SimMeter m_meter { 3 };
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_paced { false };
    std::atomic<qint64> m_lastRecordByte { 0 };
    std::atomic<int> m_recordReplies { 0 };
};

// Paint ends of the chart, timed around the widget's own paint event.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QObject *chart) { chart->installEventFilter(this); }

    qint64 lastBegin = 0;
    qint64 lastEnd = 0;
    double lastMs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        lastBegin = nowNs();
        watched->event(event);
        lastEnd = nowNs();
        lastMs = (lastEnd - lastBegin) / 1e6;
        m_inside = false;
        return true;
    }

private:
    bool m_inside = false;
};

// Probes of the GUI thread's event loop while armed: a precise 2 ms
// single-shot timer, re-armed on every shot, and how late each shot came.
// Work that holds the loop makes the probe that falls due meanwhile late
// by about as long, so the worst lateness is the longest stall within
// 2 ms. The GUI thread's CPU time over the same span shows whether the
// program was at work or the machine was running something else.
class StallWatch
{
public:
    static constexpr int IntervalMs = 2;

    StallWatch()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = nowNs();
            const qint64 cpu = threadCpuNs();
            lateMs << (now - m_due) / 1e6;
            cpuMs << (cpu - m_cpu) / 1e6;
            arm();
        });
    }
    void start() { arm(); }
    void stop() { m_timer.stop(); }

    QVector<double> lateMs; // shot time minus due time
    QVector<double> cpuMs;  // GUI thread CPU time from arming to the shot

private:
    void arm()
    {
        m_due = nowNs() + IntervalMs * 1000000;
        m_cpu = threadCpuNs();
        m_timer.start(IntervalMs);
    }

    QTimer m_timer;
    qint64 m_due = 0;
    qint64 m_cpu = 0;
};

template <typename T>
T *childWithText(QWidget *root, const char *text)
{
    for (T *w : root->findChildren<T *>()) {
        if (w->text() == uiText(text))
            return w;
    }
    fail("a control is missing");
}

class Bench
{
public:
    Bench()
        : m_window(QStringList { QStringLiteral("kv7300"), QStringLiteral("--port"), m_meter.path() })
    {
        m_window.show();
        QListWidget *nav = m_window.findChild<QListWidget *>(QStringLiteral("navList"));
        for (int row = 0; row < nav->count(); ++row) {
            if (nav->item(row)->text() == uiText("录波试验"))
                nav->setCurrentRow(row);
        }
        m_page = m_window.findChild<RecordPanel *>();
        m_chart = m_page->findChild<CurveWidget *>();
        m_status = m_page->findChild<QLabel *>(QStringLiteral("testStatus"));
        m_read = childWithText<QPushButton>(m_page, "读取录波数据");
        m_paint.reset(new PaintClock(m_chart));
        QObject::connect(m_window.transport(), &KvTransport::logMessage, [this](const QString &line) {
            if (line.startsWith(QLatin1String("RX< AA 01 7A")))
                m_replyAt = nowNs();
        });

        childWithText<QPushButton>(&m_window, "连接")->click();
        if (!m_window.transport()->isOpen())
            fail("the window did not connect");
        waitUntil([this] { return m_window.transport()->pendingCount() == 0; }, 5000);
        childWithText<QPushButton>(m_page, "启动录波试验")->click();
        waitUntil([this] { return m_status->text().startsWith(uiText("录波已启动")); }, 5000);
    }

    struct Read {
        double lastByteToReplyMs;  // transport: bytes in, frame validated
        double lastByteToChartMs;  // ... decoded, shown, chart painted
        double handlingMs;         // RX line to the chart's paint: decode, cards, series
        double paintMs;            // the chart's paint event alone
        double seconds;            // the whole read
    };

    Read read(bool paced, StallWatch *watch)
    {
        m_meter.setPaced(paced);
        const int before = m_meter.recordReplies();
        const qint64 begin = nowNs();
        if (watch)
            watch->start();
        m_read->click();
        waitUntil([&] { return m_meter.recordReplies() > before; }, 60000);
        const qint64 lastByte = m_meter.lastRecordByte();
        waitUntil([&] { return m_paint->lastEnd > lastByte && m_status->text().startsWith(uiText("录波读取完成")); },
                  10000);
        // A little more, for whatever follows the first paint.
        const qint64 settle = nowNs() + 100000000;
        waitUntil([&] { return nowNs() > settle; }, 1000);
        if (watch)
            watch->stop();
        if (!m_status->text().startsWith(uiText("录波读取完成: 30000 点")))
            fail("the read did not complete with 30000 points");
        return { (m_replyAt - lastByte) / 1e6, (m_paint->lastEnd - lastByte) / 1e6,
                 (m_paint->lastBegin - m_replyAt) / 1e6, m_paint->lastMs, (m_paint->lastEnd - begin) / 1e9 };
    }

    // One range change through the page's own controls, then the chart
    // painted at once; ms from the change to the end of the paint, in wall
    // time and in the thread's CPU time.
    QPair<double, double> change(const std::function<void()> &act)
    {
        const qint64 cpu = threadCpuNs();
        const qint64 begin = nowNs();
        act();
        m_chart->repaint();
        return { (m_paint->lastEnd - begin) / 1e6, (threadCpuNs() - cpu) / 1e6 };
    }

    RecordPanel *page() const { return m_page; }
    CurveWidget *chart() const { return m_chart; }

private:
    // Runs the event loop, blocking between events as the program's own
    // loop does; a 20 ms timer wakes it to look at the condition.
    void waitUntil(const std::function<bool()> &done, int timeoutMs)
    {
        const qint64 limit = nowNs() + qint64(timeoutMs) * 1000000;
        QTimer wake;
        wake.start(20);
        while (!done()) {
            if (nowNs() > limit)
                fail("timed out");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    MeterSide m_meter;
    MainWindow m_window;
    RecordPanel *m_page = nullptr;
    CurveWidget *m_chart = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_read = nullptr;
    std::unique_ptr<PaintClock> m_paint;
    qint64 m_replyAt = 0;
};

void printRow(const char *label, const Figures &f, const char *unit)
{
    std::printf("  %-44s median %8.3f   p99 %8.3f   worst %8.3f %s   (n = %d)\n", label, f.median, f.p99, f.max, unit,
                f.count);
}

void printReads(const QVector<Bench::Read> &reads)
{
    QVector<double> reply, chart, handling, paint, seconds;
    for (const Bench::Read &r : reads) {
        reply << r.lastByteToReplyMs;
        chart << r.lastByteToChartMs;
        handling << r.handlingMs;
        paint << r.paintMs;
        seconds << r.seconds;
    }
    printRow("last byte -> reply validated", figuresOf(reply), "ms");
    printRow("last byte -> chart drawn (30000 samples)", figuresOf(chart), "ms");
    printRow("reply handled (RX line -> chart paint)", figuresOf(handling), "ms");
    printRow("the chart's paint event", figuresOf(paint), "ms");
    printRow("whole read, click to chart", figuresOf(seconds), "s");
}

void printStalls(const StallWatch &watch)
{
    printRow("event-loop stall (probe lateness)", figuresOf(watch.lateMs), "ms");
    // CPU per probe span of 2 ms plus its lateness: near the span when the
    // program is at work, small when the machine made it wait.
    QVector<double> cpuOfLate;
    const double worst = figuresOf(watch.lateMs).max;
    for (int i = 0; i < watch.lateMs.size(); ++i) {
        if (watch.lateMs.at(i) >= worst / 2)
            cpuOfLate << watch.cpuMs.at(i);
    }
    printRow("GUI thread CPU in the latest spans", figuresOf(cpuOfLate), "ms");
    int over = 0;
    for (double ms : watch.lateMs)
        over += ms >= 20;
    std::printf("  stalls of 20 ms or more: %d of %d probes\n", over, int(watch.lateMs.size()));
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says so for every window it shows.
void quietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")) && previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window keeps its settings; not in the user's store.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(quietOffscreen);
    QCoreApplication::setOrganizationName(QStringLiteral("kv7300-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_record"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pacedReads = argc > 1 ? std::max(0, std::atoi(argv[1])) : PacedReads;

    std::printf("Record page in the main window (%s, %d logical CPUs)\n", qPrintable(QGuiApplication::platformName()),
                QThread::idealThreadCount());
    Bench bench;
    std::printf("chart %d x %d px\n", bench.chart()->width(), bench.chart()->height());

    if (pacedReads > 0) {
        std::printf("\n1. %d record reads at 19200 bit/s (paced), 30000 samples, 2000 points a second\n", pacedReads);
        StallWatch watch;
        QVector<Bench::Read> reads;
        for (int i = 0; i < pacedReads; ++i) {
            reads << bench.read(true, &watch);
            std::printf("  read %d: %.1f s, last byte -> chart %.2f ms\n", i + 1, reads.last().seconds,
                        reads.last().lastByteToChartMs);
        }
        printReads(reads);
        printStalls(watch);
    }

    std::printf("\n2. %d record reads as fast as the terminal goes\n", FastReads);
    StallWatch fastWatch;
    QVector<Bench::Read> fast;
    for (int i = 0; i < FastReads; ++i)
        fast << bench.read(false, &fastWatch);
    printReads(fast);
    printStalls(fastWatch);

    std::printf("\n3. Range switches over the 30000 samples, %d per display mode (change -> chart painted)\n",
                RangeSwitches);
    RecordPanel *page = bench.page();
    QSpinBox *start = nullptr;
    QSpinBox *end = nullptr;
    for (QSpinBox *spin : page->findChildren<QSpinBox *>())
        (spin->toolTip() == uiText("从第几个采样点开始显示") ? start : end) = spin;
    QCheckBox *volts = page->findChild<QCheckBox *>();
    QPushButton *all = childWithText<QPushButton>(page, "全览");
    const int windows[] = { 2000, 10000, 20000, 29999 };
    for (bool inVolts : { true, false }) {
        volts->setChecked(inVolts);
        QVector<double> whole, wholeCpu, windowed, windowedCpu;
        const auto note = [](QVector<double> &wall, QVector<double> &cpu, const QPair<double, double> &t) {
            wall << t.first;
            cpu << t.second;
        };
        quint32 seed = 99;
        for (int i = 0; i < RangeSwitches; ++i) {
            if (i % 2 == 0) {
                note(whole, wholeCpu, bench.change([all] { all->click(); }));
                if (bench.chart()->series().value(0).points.size() != 30000)
                    fail("全览 did not show the whole record");
                continue;
            }
            // A window somewhere in the record: the end box first, then
            // the start, each one change drawn on its own.
            seed = seed * 1664525u + 1013904223u;
            const int size = windows[(seed >> 8) % 4];
            const int from = 1 + int((seed >> 12) % quint32(30000 - size));
            note(windowed, windowedCpu, bench.change([end, from, size] { end->setValue(from + size); }));
            note(windowed, windowedCpu, bench.change([start, from] { start->setValue(from); }));
        }
        std::printf("  %s:\n", inVolts ? "volts" : "codes");
        printRow("whole record (全览, 30000 points), wall", figuresOf(whole), "ms");
        printRow("whole record, GUI thread CPU", figuresOf(wholeCpu), "ms");
        printRow("a window of 2000 to 29999 points, wall", figuresOf(windowed), "ms");
        printRow("a window, GUI thread CPU", figuresOf(windowedCpu), "ms");
    }
    return 0;
}
