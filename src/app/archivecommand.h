// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// The archive from the command line, without a window:
//   kv7300 --archive-list [--archive URL]
//       every entry as one tab-separated line (UTF-8): id, date, model,
//       serial, class, verdict; newest first
//   kv7300 --archive-export ID PATH [--archive URL]
//       the entry's latest delivered report file, byte for byte, to PATH
// Exit status 0 when done, 1 when the archive or the file failed, 2 for a
// command line that cannot be used.

// The value of "--archive URL"; a null text when the option is absent.
QString archiveOption(const QStringList &arguments);

// Whether main's argv asks for one of the two commands.
bool wantsArchiveCommand(int argc, char **argv);

// Runs the command the arguments name (the program path first) and
// returns the exit status; out gets the listing, err the messages.
int runArchiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);
