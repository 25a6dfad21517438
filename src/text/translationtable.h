// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

// Chinese source text -> English text. Keys are exact: spaces, punctuation,
// placeholders, line breaks and markup included; a value carries the same
// placeholders, so it takes the same arguments as its key. Built on first
// use, so a Chinese run never pays for it.
const QHash<QString, QString> &translationTable();

// The number of entries written in the dictionary; more than the table's
// size means a key was written twice.
int translationEntryCount();

// Whether translationTable() has been built in this process.
bool translationTableBuilt();
