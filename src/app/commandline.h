// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// versionText(), which --version prints, comes with the command line.
#include "text/versiontext.h"

#include <QString>
#include <QStringList>

// The command-line manners of kv7300. The options themselves (--connect,
// --port, --export-report) are acted on by the main window; here they are
// described and checked.

// The argument after the first `option` ("--mqtt URL"); a null text when
// the option is absent or the last argument.
QString optionValue(const QStringList &arguments, const QString &option);

// What the program started again (in the other language) is given of this
// run's command line: the options that serve this run only and are kept
// nowhere else, --mqtt URL and --bay NAME, so that the bay goes on
// publishing as it did.
QStringList restartArguments(const QStringList &arguments);

// The usage text printed by --help.
QString helpText();

// Answers --help or --version from main's own argv, before the application
// object exists, so neither needs a display. Returns true when one was
// answered and the program should exit with status 0.
bool answerInfoOptions(int argc, char *argv[]);

// The line to print for a command line the program cannot act on at all:
// "--export-report" with nothing after it, or with an empty path (an unset
// shell variable). Empty when there is none. Given main's own argv.
QString usageError(int argc, char *argv[]);
// Prints usageError() on standard error; true when there was one and the
// program should exit with status 2, before anything is started.
bool refuseUsageErrors(int argc, char *argv[]);

// One line for every argument the program does not know or cannot use,
// given the arguments after Qt took out its own (-platform, -style, ...),
// the program path first. None of them stops the start: a shortcut with
// an old or mistyped option still opens the program.
QStringList argumentWarnings(const QStringList &arguments);
// Prints argumentWarnings() on standard error.
void warnAboutArguments(const QStringList &arguments);
