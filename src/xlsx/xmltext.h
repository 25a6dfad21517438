// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Spreadsheet column name of the 1-based column number n: 1 is A, 27 is AA,
// 703 is AAA; zero or below gives an empty string.
QString columnLetters(int n);

// Appends the cell reference of 0-based (row, col), e.g. (1, 27) is AB2.
void appendCellRef(QString &out, int row, int col);

// Text made safe for XML element content and attribute values: & < > " are
// written as entities (the apostrophe is kept), and characters that XML 1.0
// cannot carry at all (C0 controls other than TAB, LF, CR, and U+FFFE,
// U+FFFF) are dropped, since a single one makes the whole part unreadable.
QString xmlEscape(const QString &text);

// The same, appended to out without a temporary string.
void appendXmlEscaped(QString &out, const QString &text);
