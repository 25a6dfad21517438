// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "xlsxpackagewriter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class XlsxRowSource;

// Writes a workbook of a header row and text rows on a sheet "电能数据".
// Cells that parse completely as numbers are stored as numbers. Widths are
// in character units by column; a missing entry or one below 1 means 12.
// Returns false when the file could not be written whole; the previous file
// is then left as it was.
bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    const QList<QStringList> &rows);

// Told the rows written so far and the total; returning false cancels. It
// is also called while the writer waits for its threads or the disk (with
// the rows done so far), so an event loop served from it keeps running to
// the end.
using XlsxProgress = std::function<bool(qint64 done, qint64 total)>;

// The same workbook with the rows taken from a source one at a time and
// written out as they come, so memory stays small however long the table
// is. A sheet holds at most SheetRowLimit rows, the header row included; a
// longer table continues on further sheets "电能数据 (2)", "电能数据 (3)" …,
// each starting with the header row. A sheet also holds at most
// SheetColumnLimit columns: the columns of a wider table (by its headers)
// are spread over as many sheets, each starting with the first column (the
// one that names the row: a time, a point number) and going on with the
// next columns, so every cell is written once. Sheets go by rows first:
// rows 1 … of every column part, then the next rows. Progress counts rows,
// scaled to rowCount() when rows are written once per column part.
// Returns false when the file could not be written whole or progress
// cancelled; the previous file is then left as it was.
bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    XlsxRowSource &rows, const XlsxProgress &progress = XlsxProgress(),
                    const XlsxPackageOptions &options = XlsxPackageOptions());

// The most rows and columns a spreadsheet program accepts on one sheet.
constexpr qint64 SheetRowLimit = 1048576;
constexpr int SheetColumnLimit = 16384;

// The number of sheets a table of rowCount data rows and columnCount
// columns takes.
int tableSheetCount(qint64 rowCount, int columnCount);
