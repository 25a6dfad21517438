// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class XlsxRow;

// The data rows of a table workbook, handed to the writer one at a time so
// that no cell text of the whole table has to exist at once.
class XlsxRowSource
{
public:
    virtual ~XlsxRowSource() = default;

    // Fixed for the whole write.
    virtual qint64 rowCount() const = 0;
    // Adds the cells of data row `row` (0-based), in column order. Called
    // for every row in order, once for each sheet a table wider than a sheet
    // takes.
    virtual void writeRow(qint64 row, XlsxRow &cells) = 0;
};
