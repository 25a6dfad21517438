// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "archive/urlauthority.h"

#include <cstdio>

namespace {

const QString connectOption = QStringLiteral("--connect");
// Options followed by a value.
const QStringList valueOptions = { QStringLiteral("--port"), QStringLiteral("--export-report"),
                                   QStringLiteral("--archive"), QStringLiteral("--mqtt"), QStringLiteral("--bay") };
const QString archiveListOption = QStringLiteral("--archive-list");
// Followed by an id and a path.
const QString archiveExportOption = QStringLiteral("--archive-export");
// Qt's own options that take a value; Qt accepts them with one or two
// dashes. Their values are skipped when looking for --help, so
// "-style --help" stays Qt's business.
const QStringList qtValueOptions = {
    QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"), QStringLiteral("-qwindowgeometry"), QStringLiteral("-geometry"),
    QStringLiteral("-qwindowtitle"), QStringLiteral("-title"), QStringLiteral("-qwindowicon"),
    QStringLiteral("-icon"), QStringLiteral("-style"), QStringLiteral("-stylesheet"),
    QStringLiteral("-session"), QStringLiteral("-display"), QStringLiteral("-name"),
};

bool takesValue(const QString &argument)
{
    if (valueOptions.contains(argument))
        return true;
    const QString single = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    return qtValueOptions.contains(single);
}

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

QString optionValue(const QStringList &arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

QStringList restartArguments(const QStringList &arguments)
{
    QStringList kept;
    for (const QString &option : { QStringLiteral("--mqtt"), QStringLiteral("--bay") }) {
        const QString value = optionValue(arguments, option);
        if (!value.isNull())
            kept << option << value;
    }
    return kept;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: kv7300 [options]\n"
        "Host program for the Korvan KV7300 electrical-parameter tester.\n"
        "\n"
        "Options:\n"
        "  --connect             connect at start-up with the selected port and baud rate\n"
        "  --port NAME           preselect the serial port NAME (ttyUSB0, or a device path\n"
        "                        such as /dev/pts/3), listing it even when the system does\n"
        "                        not report it; applied before --connect\n"
        "  --export-report PATH  write the test report to PATH and quit: a PDF when PATH\n"
        "                        ends in .pdf, else the workbook\n"
        "  --archive URL         keep the test archive there: local (this PC's file, the\n"
        "                        default) or postgresql://user@host:port/dbname; remembered\n"
        "                        for later starts, without a password\n"
        "  --archive-list        print the archive's entries (id, date, model, serial,\n"
        "                        class, verdict; tab-separated) and exit\n"
        "  --archive-export ID PATH\n"
        "                        write entry ID's latest report file to PATH and exit\n"
        "  --mqtt URL            publish this bay's state, live values, activity and\n"
        "                        reports to the MQTT broker mqtt://[user[:password]@]host[:port]\n"
        "                        (mqtts:// for TLS) for this run, instead of mqtt/url\n"
        "  --bay NAME            the bay's name in the topics for this run (default:\n"
        "                        mqtt/bay, else the host name)\n"
        "  -h, --help            show this help and exit\n"
        "  -v, --version         show the program's name and version and exit\n"
        "\n"
        "Qt's own options, such as -platform NAME or -style NAME, are accepted too.\n"
        "Serial ports need membership of the dialout group.\n");
}

bool answerInfoOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            print(stdout, helpText());
            return true;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            print(stdout, versionText() + QLatin1Char('\n'));
            return true;
        }
        if (takesValue(argument))
            ++i;
        else if (argument == archiveExportOption)
            i += 2;
    }
    return false;
}

QString usageError(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) != QLatin1String("--export-report"))
            continue;
        // Only the first one counts, as for the export itself.
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return QStringLiteral("kv7300: --export-report needs the path of the workbook to write "
                                  "(kv7300 --help lists the options)");
        break;
    }
    return QString();
}

bool refuseUsageErrors(int argc, char *argv[])
{
    const QString error = usageError(argc, argv);
    if (error.isEmpty())
        return false;
    print(stderr, error + QLatin1Char('\n'));
    return true;
}

QStringList argumentWarnings(const QStringList &arguments)
{
    QStringList warnings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == connectOption || argument == archiveListOption)
            continue;
        if (argument == archiveExportOption) {
            i += 2;
            continue;
        }
        if (valueOptions.contains(argument)) {
            if (i + 1 < arguments.size())
                ++i;
            else
                warnings.append(QStringLiteral("kv7300: ignoring %1 without a value").arg(argument));
            continue;
        }
        // "--mqtt=mqtt://bay3:secret@broker" or a URL without its option:
        // stderr may well end up in a log file.
        const QString shown = UrlAuthority::withoutPassword(argument);
        if (argument.startsWith(QLatin1Char('-')))
            warnings.append(QStringLiteral("kv7300: ignoring unknown option %1 (kv7300 --help lists the options)")
                                .arg(shown));
        else
            warnings.append(QStringLiteral("kv7300: ignoring unexpected argument %1").arg(shown));
    }
    return warnings;
}

void warnAboutArguments(const QStringList &arguments)
{
    for (const QString &line : argumentWarnings(arguments))
        print(stderr, line + QLatin1Char('\n'));
}
