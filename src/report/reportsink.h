// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the report document goes, cell by cell: rows and columns are
// 0-based, styles are the cell-style codes of XlsxStyle, and a span covers
// rowSpan rows by colSpan columns from its top-left cell (the covered cells
// get no content of their own). Writing a cell again replaces it.
class ReportSink
{
public:
    virtual ~ReportSink();

    virtual void putText(int row, int col, const QString &text, int style) = 0;
    // Shown with `decimals` digits after the point; a value that is not
    // finite is shown as "—".
    virtual void putNumber(int row, int col, double value, int decimals, int style) = 0;
    virtual void putSpan(int row, int col, int rowSpan, int colSpan, const QString &text, int style) = 0;
};
