// SPDX-License-Identifier: GPL-3.0-or-later
// A soak run: the real main window with its transport and pages, connected
// over a pseudo-terminal to the simulated meter (kv7300-sim, a process of
// its own, so the figures are the program's alone), with the real-time
// page refreshing every 100 ms and the trend page sampling every 100 ms
// with its default channels, the trend page on screen. It runs for a set
// time and prints, for the first and the last minute, the resident memory
// and the CPU time per tick (one tick: one exchange with the meter, either
// page's), and at the end the number of failed exchanges.
//
// With --hangups S the meter's terminal hangs up every S seconds and a new
// one comes back under the same name 3 s later (kv7300-sim --hangup-after
// S-3 --relink-after 3), as an adapter pulled and plugged back: the figures
// then add the drops, the reconnections and their delay from the meter's
// return, the trend's gaps, the exchanges lost outside the drops and any
// request the meters received more often than the program sent it.
//
//   bench_soak [--minutes N] [--hangups S]   (default 10 minutes, no hang-ups)
//
// Run it with QT_QPA_PLATFORM=offscreen where there is no display. It
// keeps its settings in a temporary directory.

#include "app/mainwindow.h"
#include "app/stylesheet.h"
#include "text/uitext.h"
#include "link/kvtransport.h"
#include "pages/trendpanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int RefreshMs = 100;
constexpr int TrendPage = 2; // navigation row of 趋势图

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_soak: %s\n", what);
    std::exit(1);
}

double cpuSeconds()
{
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// What the line has carried so far, from the transport's log lines: a TX
// line opens an exchange (resends are logged apart), an RX line closes it.
struct LineCount {
    qint64 requests = 0;
    qint64 replies = 0;
    qint64 resends = 0;
    // Ended without a reply: cut off by a drop, or failed otherwise (a
    // TX line while the one before is still open).
    qint64 cut = 0;
    qint64 failed = 0;
    bool open = false;
    qint64 drops = 0;
    qint64 connects = 0;
    qint64 gaps = 0;
};

struct Snapshot {
    double seconds = 0;
    double cpu = 0;
    double rss = 0;
    qint64 replies = 0;
    int samples = 0;
};

class Soak : public QObject
{
public:
    Soak(MainWindow *window, int minutes) : m_window(window), m_minutes(minutes)
    {
        KvTransport *transport = window->transport();
        connect(transport, &KvTransport::logMessage, this, [this](const QString &line) {
            if (line.startsWith(QLatin1String("TX> "))) {
                m_line.failed += m_line.open;
                m_line.open = true;
                ++m_line.requests;
            } else if (line.startsWith(QLatin1String("RX< "))) {
                m_line.open = false;
                ++m_line.replies;
            } else if (line.startsWith(QStringLiteral("超时")) || line.startsWith(QStringLiteral("校验和错误"))) {
                ++m_line.resends;
            } else if (line.startsWith(QStringLiteral("连接中断"))) {
                m_line.cut += m_line.open;
                m_line.open = false;
                ++m_line.drops;
            } else if (line.startsWith(QStringLiteral("已连接"))) {
                ++m_line.connects;
            }
        });
        connect(transport, &KvTransport::connectedChanged, this, [this](bool ok) {
            if (!ok || !m_clock.isValid())
                return;
            // The meter's line may be read after the reconnection it made
            // possible: that one took no time to speak of.
            if (m_relinkedAt >= 0)
                m_delays.append(double(m_clock.elapsed() - m_relinkedAt) / 1000.0);
            else
                m_backBeforeHeard = true;
            m_relinkedAt = -1;
        });
        auto *trend = window->findChild<TrendPanel *>();
        if (!trend)
            fail("no trend page");
        connect(trend, &TrendPanel::logMessage, this, [this](const QString &line) {
            if (line.startsWith(QStringLiteral("趋势采集恢复")))
                ++m_line.gaps;
        });
        m_trendStatus = trend->findChild<QLabel *>(QStringLiteral("infoBar"));
        for (QPushButton *button : trend->findChildren<QPushButton *>()) {
            if (button->text() == uiText("开始采集"))
                m_trendStart = button;
        }
        if (!m_trendStatus || !m_trendStart)
            fail("the trend page has no status line or start button");
    }

    void start()
    {
        // Connected as a user does, after the counting has begun.
        QPushButton *connectButton = nullptr;
        for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
            if (button->text() == uiText("连接"))
                connectButton = button;
        }
        if (!connectButton)
            fail("no connect button");
        connectButton->click();
        if (!m_window->transport()->isOpen())
            fail("the window did not connect to the simulated meter");
        m_trendStart->click();
        m_clock.start();
        m_minuteStart = snapshot();
        auto *tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, &Soak::everySecond);
        tick->start(1000);
    }

    int exitCode() const { return m_exitCode; }

    // The simulated meter came back under its name (the clock starts with
    // the run; earlier returns are not timed).
    void meterReturned()
    {
        if (!m_clock.isValid())
            return;
        if (m_backBeforeHeard)
            m_delays.append(0);
        else
            m_relinkedAt = m_clock.elapsed();
        m_backBeforeHeard = false;
    }
    // Host frames the simulated meters received, from their --verbose lines.
    void setMeterFrames(qint64 frames) { m_meterFrames = frames; }
    void setHangUps(int seconds) { m_hangUps = seconds; }

private:
    int trendSamples() const
    {
        static const QRegularExpression count(QStringLiteral("(\\d+) 点"));
        const QRegularExpressionMatch m = count.match(m_trendStatus->text());
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    Snapshot snapshot() const
    {
        return { m_clock.elapsed() / 1000.0, cpuSeconds(), residentMiB(), m_line.replies, trendSamples() };
    }

    void everySecond()
    {
        const Snapshot now = snapshot();
        const int minute = int(now.seconds / 60);
        if (minute <= m_minuteDone)
            return;
        m_minuteDone = minute;
        report(minute, m_minuteStart, now);
        if (minute == 1)
            m_early = { m_minuteStart, now };
        m_late = { m_minuteStart, now };
        m_minuteStart = now;
        if (minute >= m_minutes)
            finish();
    }

    static double cpuPerTickMs(const Snapshot &a, const Snapshot &b)
    {
        const qint64 ticks = b.replies - a.replies;
        return ticks > 0 ? (b.cpu - a.cpu) * 1000.0 / double(ticks) : 0;
    }

    void report(int minute, const Snapshot &a, const Snapshot &b)
    {
        std::printf("minute %3d: %6lld ticks, %7.3f ms CPU per tick, RSS %7.1f MiB, trend %7d samples\n", minute,
                    static_cast<long long>(b.replies - a.replies), cpuPerTickMs(a, b), b.rss, b.samples);
        std::fflush(stdout);
    }

    void finish()
    {
        // Sent and not yet answered: at most the one in flight (requests
        // still queued have no TX line yet).
        const qint64 inFlight = m_line.open ? 1 : 0;
        const qint64 failed = m_line.requests - m_line.replies - inFlight - m_line.cut;
        const auto &e = m_early;
        const auto &l = m_late;
        const double early = cpuPerTickMs(e.first, e.second);
        const double late = cpuPerTickMs(l.first, l.second);
        const int lateSamples = l.second.samples - l.first.samples;
        const double lateGrowthKiB = (l.second.rss - l.first.rss) * 1024.0;
        std::printf("\nfirst minute: RSS %.1f -> %.1f MiB, %.3f ms CPU per tick (%lld ticks)\n", e.first.rss,
                    e.second.rss, early, static_cast<long long>(e.second.replies - e.first.replies));
        std::printf("last minute:  RSS %.1f -> %.1f MiB, %.3f ms CPU per tick (%lld ticks)\n", l.first.rss,
                    l.second.rss, late, static_cast<long long>(l.second.replies - l.first.replies));
        std::printf("last minute's RSS growth: %.0f KiB for %d trend samples (%.0f bytes a sample)\n", lateGrowthKiB,
                    lateSamples, lateSamples > 0 ? lateGrowthKiB * 1024.0 / lateSamples : 0.0);
        std::printf("CPU per tick, last minute / first minute: %.2f\n", early > 0 ? late / early : 0.0);
        std::printf("exchanges: %lld requests, %lld replies, %lld resends, %lld in flight, %lld failed\n",
                    static_cast<long long>(m_line.requests), static_cast<long long>(m_line.replies),
                    static_cast<long long>(m_line.resends), static_cast<long long>(inFlight),
                    static_cast<long long>(failed));
        bool ok = failed == 0;
        if (m_hangUps > 0) {
            double worst = 0, sum = 0;
            for (double d : qAsConst(m_delays)) {
                worst = std::max(worst, d);
                sum += d;
            }
            // A reconnect after the last return may still be due.
            const qint64 reconnects = m_line.connects - 1;
            const qint64 duplicates =
                std::max<qint64>(0, m_meterFrames - m_line.requests - m_line.resends);
            std::printf("hang-ups every %d s: %lld drops, %lld reconnects, %lld trend gaps, %lld exchanges cut by a "
                        "drop, %lld lost outside the drops, %lld duplicate requests (meters received %lld frames)\n",
                        m_hangUps, static_cast<long long>(m_line.drops), static_cast<long long>(reconnects),
                        static_cast<long long>(m_line.gaps), static_cast<long long>(m_line.cut),
                        static_cast<long long>(m_line.failed), static_cast<long long>(duplicates),
                        static_cast<long long>(m_meterFrames));
            std::printf("reconnected %.2f s after the meter's return on average, %.2f s at most (%d timed)\n",
                        m_delays.isEmpty() ? 0.0 : sum / m_delays.size(), worst, int(m_delays.size()));
            // The run may end between a drop and its reconnection, or
            // between a reconnection and the trend's next sample.
            const bool everyDropBack = reconnects == m_line.drops || reconnects + 1 == m_line.drops;
            ok = ok && m_line.drops > 0 && everyDropBack && m_line.failed == 0 && duplicates == 0
                && m_line.gaps + 1 >= reconnects && worst <= 3.0;
        }
        std::printf("trend samples: %d\n", trendSamples());
        m_exitCode = ok ? 0 : 1;
        QCoreApplication::quit();
    }

    MainWindow *m_window;
    int m_minutes;
    LineCount m_line;
    QLabel *m_trendStatus;
    QPushButton *m_trendStart = nullptr;
    QElapsedTimer m_clock;
    Snapshot m_minuteStart;
    int m_minuteDone = 0;
    QPair<Snapshot, Snapshot> m_early;
    QPair<Snapshot, Snapshot> m_late;
    int m_exitCode = 1;
    int m_hangUps = 0;
    qint64 m_relinkedAt = -1;
    bool m_backBeforeHeard = false;
    qint64 m_meterFrames = 0;
    QVector<double> m_delays;
};

// The whole number after `option`, at least `least`; `fallback` without it.
int countFrom(const QStringList &args, const char *option, int fallback, int least, const char *complaint)
{
    const int at = args.indexOf(QLatin1String(option));
    if (at < 0)
        return fallback;
    bool ok = false;
    const int value = args.value(at + 1).toInt(&ok);
    if (!ok || value < least)
        fail(complaint);
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int minutes = countFrom(args, "--minutes", 10, 1, "--minutes wants a whole number of minutes, 1 or more");
    // Not a multiple of the 2 s between tries, so the tries do not meet
    // the meter's return on the dot and the delay reads the same each time.
    constexpr int AwaySeconds = 3;
    const int hangUps = countFrom(args, "--hangups", 0, AwaySeconds + 1,
                                  "--hangups wants a whole number of seconds, 5 or more");

    // Settings of this run only: the two pages at 100 ms, the trend page
    // shown, every other choice at its default.
    QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan仪器-soak"));
    QCoreApplication::setApplicationName(QStringLiteral("kv7300-soak"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("realtime/interval"), RefreshMs);
        settings.setValue(QStringLiteral("realtime/auto"), true);
        settings.setValue(QStringLiteral("trend/interval"), RefreshMs);
        settings.setValue(QStringLiteral("ui/lastPage"), TrendPage);
    }

    QProcess sim;
    QStringList simArgs;
    QString port;
    if (hangUps > 0) {
        // The program opens the link, which follows the meter's terminals.
        port = settingsDir.filePath(QStringLiteral("kv7300"));
        simArgs << QStringLiteral("--link") << port << QStringLiteral("--hangup-after")
                << QString::number(hangUps - AwaySeconds) << QStringLiteral("--relink-after")
                << QString::number(AwaySeconds) << QStringLiteral("--verbose");
    } else {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    sim.start(QStringLiteral(KV_SIM_BINARY), simArgs);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        fail("the simulated meter did not start");
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    if (port.isEmpty())
        port = device;
    app.setStyleSheet(appStyleSheet());
    loadLanguage();
    MainWindow window({ QStringLiteral("kv7300"), QStringLiteral("--port"), port });
    window.show();

    std::printf("soak: %d min; real-time refresh and trend every %d ms (default channels); simulated meter on %s\n",
                minutes, RefreshMs, qPrintable(port));
    if (hangUps > 0)
        std::printf("a hang-up every %d s, the meter back %d s later\n", hangUps, AwaySeconds);
    std::fflush(stdout);
    Soak soak(&window, minutes);
    soak.setHangUps(hangUps);
    qint64 meterFrames = 0;
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, &soak, [&] {
        while (sim.canReadLine()) {
            sim.readLine();
            soak.meterReturned();
        }
    });
    QObject::connect(&sim, &QProcess::readyReadStandardError, &soak, [&] {
        sim.setReadChannel(QProcess::StandardError);
        while (sim.canReadLine()) {
            if (sim.readLine().startsWith("<- "))
                soak.setMeterFrames(++meterFrames);
        }
        sim.setReadChannel(QProcess::StandardOutput);
    });
    QTimer::singleShot(0, &soak, &Soak::start);
    app.exec();

    window.close();
    sim.terminate();
    sim.waitForFinished(5000);
    return soak.exitCode();
}
