// SPDX-License-Identifier: GPL-3.0-or-later
// kv7300-sim: the simulated meter on a pseudo-terminal. The first line on
// stdout is the device path to open (and each later line the path of a
// terminal opened anew after a hang-up); the program runs until SIGTERM or
// SIGINT.

#include "simptyserver.h"

#include "link/kvcodec.h"

#ifndef KV_VERSION
#error "KV_VERSION (the project version) must be defined by the build"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns the command line into settings on a SimPtyServer, opens it, prints the device path and
// runs the event loop until a stop signal. Option values are checked before the terminal is
// opened, so a bad one ends with UsageError and leaves no new link behind; a terminal or link that
// cannot be made ends with SetupError. The hang-up handler, the relink timer and the cleanup after
// exec() share linkedDevice, which must name the current terminal for the link to be removed.
constexpr int UsageError = 2;
constexpr int SetupError = 1;
constexpr double DefaultRatedKw = 100;
constexpr double DefaultRecoverySeconds = 5;

// Messages go to stderr because stdout carries the device paths, which a calling program reads
// line by line.
void complain(const QString &text)
{
    std::fprintf(stderr, "kv7300-sim: %s\n", qPrintable(text));
}

// Takes hex with or without 0x, so "71" and " 0x71 " both give 0x71. On failure *command stays as
// it was.
bool parseCommand(const QString &text, quint8 *command)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // The range is checked before the cast, which would turn 0x171 into 0x71.
    if (!ok || digits.isEmpty() || value > 0xFF)
        return false;
    *command = quint8(value);
    return true;
}

// A code outside the command catalogue would never arrive from the host,
// so a fault set on it is a typo that would silently do nothing.
bool isMeterCommand(quint8 command)
{
    // 0x7A is let through directly; for other codes a positive reply length for an empty payload
    // marks a known command.
    return command == 0x7A || replyLength(command, QByteArray()) > 0;
}

// Zero is allowed. *value is overwritten even when the text is refused, so it counts only after a
// true result.
bool parseCount(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

// "seconds:percent" pairs separated by commas, times rising. Loads above
// 150 % are no load bank's setting but a typo.
bool parseLoadProfile(const QString &text, QVector<SimGenerator::LoadChange> *profile)
{
    profile->clear();
    // Empty pieces are kept, so a trailing comma gives an entry without a colon, and the whole
    // profile is refused.
    for (const QString &entry : text.split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool timeOk = false, loadOk = false;
        const double time = parts.size() == 2 ? parts.at(0).trimmed().toDouble(&timeOk) : 0;
        const double load = parts.size() == 2 ? parts.at(1).trimmed().toDouble(&loadOk) : 0;
        // Written so that NaN fails too.
        if (!timeOk || !loadOk || !(time >= 0 && std::isfinite(time)) || !(load >= 0 && load <= 150))
            return false;
        // Times must rise strictly: "0:25,30:100" gives two changes, "0:25,0:100" is refused.
        // After a refusal the list may still hold the entries before the bad one.
        if (!profile->isEmpty() && !(time > profile->constLast().time))
            return false;
        profile->append({ time, load });
    }
    return true;
}

// Both limits are included. NaN parses as a number but fails the comparisons, and *value is
// overwritten even on false.
bool parseBounded(const QString &text, double low, double high, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && *value >= low && *value <= high;
}

// Makes linkPath a symbolic link to target; an existing link is replaced,
// anything else is left alone.
bool makeLink(const QString &linkPath, const QString &target)
{
    const QByteArray path = QFile::encodeName(linkPath);
    struct stat st;
    // lstat looks at the link itself, so a link left dangling by a terminal that is gone is found
    // and replaced. stat would report nothing there, and symlink would then fail on the existing
    // name.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            complain(QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(linkPath));
            return false;
        }
        ::unlink(path.constData());
    }
    if (::symlink(QFile::encodeName(target).constData(), path.constData()) != 0) {
        // The two-argument arg() fills both places in one pass, so a %2 inside the path is left as
        // it is.
        complain(QStringLiteral("cannot link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// Removes the link only while it still points at our terminal.
void removeLink(const QString &linkPath, const QString &target)
{
    const QByteArray path = QFile::encodeName(linkPath);
    char buffer[4096];
    // readlink adds no terminating NUL, so the length n decides where the text ends.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    if (n > 0 && QFile::decodeName(QByteArray(buffer, int(n))) == target)
        ::unlink(path.constData());
}

} // namespace

int main(int argc, char *argv[])
{
    // Termination signals are read from a descriptor in the event loop, so
    // the normal shutdown path (and the link removal) runs for them. They
    // are blocked before anything could start a thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocking is also what makes signalfd work: unblocked, SIGTERM would end the process at once
    // by its default action. A signal that arrives during start-up stays pending, and the
    // descriptor opened later still reports it.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv7300-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated KV7300 meter on a pseudo-terminal. Prints the terminal's device path as the first line."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption linkOption(QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link <path> to the terminal (removed on exit)."), QStringLiteral("path"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
        QStringLiteral("Send replies at the line rate of the baud rate the client set."));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
        QStringLiteral("Never answer command <cmd> (hex, repeatable)."), QStringLiteral("cmd"));
    const QCommandLineOption corruptOption(QStringLiteral("corrupt-once"),
        QStringLiteral("Send the first reply to <cmd> with a wrong checksum (hex, repeatable)."), QStringLiteral("cmd"));
    const QCommandLineOption noiseOption(QStringLiteral("noise"),
        QStringLiteral("Write <n> stray bytes before each reply."), QStringLiteral("n"));
    const QCommandLineOption chunkOption(QStringLiteral("chunk"),
        QStringLiteral("Write replies in pieces of <n> bytes."), QStringLiteral("n"));
    const QCommandLineOption pauseOption(QStringLiteral("chunk-pause-us"),
        QStringLiteral("Pause between pieces in microseconds (default %1).").arg(SimPtyServer::DefaultChunkPauseUs),
        QStringLiteral("us"));
    const QCommandLineOption hangUpOption(QStringLiteral("hangup-after"),
        QStringLiteral("Hang up the terminal after <seconds>, as a pulled adapter."), QStringLiteral("seconds"));
    const QCommandLineOption relinkOption(QStringLiteral("relink-after"),
        QStringLiteral("After a hang-up, open a new terminal <seconds> later under the same --link, as an adapter "
                       "plugged back in (with --hangup-after: again and again)."),
        QStringLiteral("seconds"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("Seed of the simulated measurements (default 1)."), QStringLiteral("n"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("Log every received frame and reply on stderr."));
    parser.addOptions({ linkOption, paceOption, silentOption, corruptOption, noiseOption, chunkOption, pauseOption,
                        hangUpOption, relinkOption, seedOption, verboseOption });
    const QCommandLineOption loadProfileOption(QStringLiteral("load-profile"),
        QStringLiteral("Put the set on a load bank stepping through <profile>: \"seconds:percent,...\", times from the "
                       "first frame received, loads in % of the rated power (0 to 150)."),
        QStringLiteral("profile"));
    const QCommandLineOption ratedKwOption(QStringLiteral("rated-kw"),
        QStringLiteral("Rated power of the set on the load bank, kW (default %1).").arg(DefaultRatedKw),
        QStringLiteral("kW"));
    const QCommandLineOption recoveryOption(QStringLiteral("load-recovery"),
        QStringLiteral("Seconds voltage and frequency take to recover after a load change (default %1).")
            .arg(DefaultRecoverySeconds),
        QStringLiteral("seconds"));
    parser.addOptions({ loadProfileOption, ratedKwOption, recoveryOption });

    // parse() reports errors instead of ending the program as process() would, so the exit code
    // can be UsageError. In return, help and version have to be handled here; showHelp() and
    // showVersion() do not return.
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        return UsageError;
    }
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst()));
        return UsageError;
    }

    quint32 seed = 1;
    if (parser.isSet(seedOption)) {
        bool ok = false;
        seed = parser.value(seedOption).toUInt(&ok);
        if (!ok) {
            complain(QStringLiteral("--seed wants an unsigned integer, not \"%1\"").arg(parser.value(seedOption)));
            return UsageError;
        }
    }
    SimPtyServer server(seed);

    // Pairs an option with the server setter for its number, so one loop can check them alike. An
    // absent option makes no call, and the server keeps its own default.
    const struct {
        const QCommandLineOption &option;
        void (SimPtyServer::*set)(int);
    } counts[] = {
        { noiseOption, &SimPtyServer::setNoise },
        { chunkOption, &SimPtyServer::setChunkSize },
        { pauseOption, &SimPtyServer::setChunkPauseUs },
    };
    for (const auto &c : counts) {
        if (!parser.isSet(c.option))
            continue;
        int value = 0;
        if (!parseCount(parser.value(c.option), &value)) {
            complain(QStringLiteral("--%1 wants a non-negative integer, not \"%2\"")
                         .arg(c.option.names().constFirst(), parser.value(c.option)));
            return UsageError;
        }
        (server.*c.set)(value);
    }

    const struct {
        const QCommandLineOption &option;
        bool silent;
    } faults[] = { { silentOption, true }, { corruptOption, false } };
    for (const auto &f : faults) {
        // values() returns one text per occurrence, so --silent 71 --silent 72 sets both, as long
        // as the meter knows both codes.
        for (const QString &text : parser.values(f.option)) {
            quint8 command = 0;
            if (!parseCommand(text, &command)) {
                complain(QStringLiteral("--%1 wants a command code in hex (\"71\" or \"0x71\"), not \"%2\"")
                             .arg(f.option.names().constFirst(), text));
                return UsageError;
            }
            if (!isMeterCommand(command)) {
                complain(QStringLiteral("--%1: %2 is not a command code of the meter")
                             .arg(f.option.names().constFirst(), hexByte(command)));
                return UsageError;
            }
            if (f.silent)
                server.meter().setSilent(command);
            else
                server.meter().setCorruptOnce(command);
        }
    }

    // Seconds above 0 and within a timer's reach; NaN fails too.
    const auto parseSeconds = [&parser](const QCommandLineOption &option, double *seconds) {
        bool ok = false;
        *seconds = parser.value(option).toDouble(&ok);
        if (ok && *seconds > 0 && *seconds <= SimPtyServer::MaxHangUpSeconds)
            return true;
        // The user's text goes in last, so a percent sign followed by a digit in it is not taken
        // for a place to fill.
        complain(QStringLiteral("--%1 wants a number of seconds above 0 and up to %2, not \"%3\"")
                     .arg(option.names().constFirst())
                     .arg(SimPtyServer::MaxHangUpSeconds)
                     .arg(parser.value(option)));
        return false;
    };
    if (parser.isSet(hangUpOption)) {
        double seconds = 0;
        if (!parseSeconds(hangUpOption, &seconds))
            return UsageError;
        server.setHangUpAfter(seconds);
    }
    // 0 stands for no relinking. parseSeconds refuses 0, so a value given by the user cannot be
    // mistaken for it.
    double relinkAfter = 0;
    if (parser.isSet(relinkOption) && !parseSeconds(relinkOption, &relinkAfter))
        return UsageError;
    server.setPaced(parser.isSet(paceOption));

    if (parser.isSet(loadProfileOption)) {
        QVector<SimGenerator::LoadChange> profile;
        if (!parseLoadProfile(parser.value(loadProfileOption), &profile)) {
            complain(QStringLiteral("--load-profile wants \"seconds:percent,...\" with rising times and loads from 0 "
                                    "to 150, not \"%1\"")
                         .arg(parser.value(loadProfileOption)));
            return UsageError;
        }
        // The default holds unless the option is given. A refused value overwrites it, but the
        // program then ends before using it.
        double ratedKw = DefaultRatedKw;
        if (parser.isSet(ratedKwOption) && !parseBounded(parser.value(ratedKwOption), 0.001, 1e6, &ratedKw)) {
            complain(QStringLiteral("--rated-kw wants a power in kW above 0 and up to 1000000, not \"%1\"")
                         .arg(parser.value(ratedKwOption)));
            return UsageError;
        }
        double recovery = DefaultRecoverySeconds;
        if (parser.isSet(recoveryOption) && !parseBounded(parser.value(recoveryOption), 0.5, 600, &recovery)) {
            complain(QStringLiteral("--load-recovery wants a number of seconds from 0.5 to 600, not \"%1\"")
                         .arg(parser.value(recoveryOption)));
            return UsageError;
        }
        server.meter().setLoadProfile(profile, ratedKw, recovery);
    } else {
        // Without a profile nothing here would use these two values, so they are refused instead
        // of being ignored in silence.
        for (const QCommandLineOption *option : { &ratedKwOption, &recoveryOption }) {
            if (parser.isSet(*option)) {
                complain(QStringLiteral("--%1 applies only with --load-profile").arg(option->names().constFirst()));
                return UsageError;
            }
        }
    }

    // Connected before open(), so the first frame is logged too.
    if (parser.isSet(verboseOption)) {
        QObject::connect(&server, &SimPtyServer::frameReceived, [](quint8 command, const QByteArray &payload) {
            std::fprintf(stderr, "<- %sH %s\n", qPrintable(hexByte(command)), qPrintable(hexBytes(payload, QStringLiteral(" "))));
        });
        QObject::connect(&server, &SimPtyServer::replyQueued, [](quint8 command, int length, bool corrupted) {
            std::fprintf(stderr, "-> %sH %d bytes%s\n", qPrintable(hexByte(command)), length,
                         corrupted ? " (wrong checksum)" : "");
        });
    }
    if (!server.open()) {
        complain(server.errorString());
        return SetupError;
    }
    const QString linkPath = parser.value(linkOption);
    // A later open() can bring another path, so the one the link points at is kept apart for
    // removeLink() to compare.
    QString linkedDevice = server.devicePath();
    if (!linkPath.isEmpty() && !makeLink(linkPath, linkedDevice))
        return SetupError;

    // A pulled adapter takes its device node with it: the link goes at once.
    // With --relink-after a new terminal (the same meter, as after a
    // power cycle of the adapter only) comes back under it.
    QObject::connect(&server, &SimPtyServer::hungUp, [&] {
        complain(QStringLiteral("hung up"));
        if (!linkPath.isEmpty())
            removeLink(linkPath, linkedDevice);
        // Without --relink-after the handler ends here, and the event loop goes on until a stop
        // signal.
        if (relinkAfter <= 0)
            return;
        // 2.5 seconds become 2500 ms. With the server as context, the timer is dropped if the
        // server goes first. Both lambdas hold references to variables of main, which live until
        // exec() has returned.
        QTimer::singleShot(int(relinkAfter * 1000), &server, [&] {
            if (!server.open()) {
                complain(server.errorString());
                // exit() makes exec() return SetupError, so the cleanup at the end of main still
                // runs.
                QCoreApplication::exit(SetupError);
                return;
            }
            // Updated before the link is made, so a later removal compares with the new terminal.
            linkedDevice = server.devicePath();
            if (!linkPath.isEmpty() && !makeLink(linkPath, linkedDevice)) {
                QCoreApplication::exit(SetupError);
                return;
            }
            std::printf("%s\n", qPrintable(linkedDevice));
            std::fflush(stdout);
        });
    });

    // Non-blocking, so a wake-up without a waiting signal does not stall the loop in read().
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info;
        if (::read(signalFd, &info, sizeof info) > 0)
            QCoreApplication::quit();
    });

    // Printed once the link and the signal handling are in place, so a program waiting for this
    // line can use the link or stop the simulator at once. The flush matters because stdout into a
    // pipe is buffered, and the reader would wait for a line still held back.
    std::printf("%s\n", qPrintable(server.devicePath()));
    std::fflush(stdout);

    // 0 after a stop signal, SetupError when a new terminal or its link could not be made.
    const int code = app.exec();
    // After a hang-up without a new terminal the link is already gone; readlink then fails and
    // nothing is removed.
    if (!linkPath.isEmpty())
        removeLink(linkPath, linkedDevice);
    ::close(signalFd);
    return code;
}
