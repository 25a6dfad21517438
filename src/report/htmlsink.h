// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/reportsink.h"

#include <QHash>
#include <QString>

// Collects the report's cells and renders them as one bare HTML table for
// the on-screen preview.
class HtmlSink : public ReportSink
{
public:
    struct Cell
    {
        QString text;
        int style = 0;
    };
    struct Span
    {
        int rowSpan = 1;
        int colSpan = 1;
    };

    void putText(int row, int col, const QString &text, int style) override;
    void putNumber(int row, int col, double value, int decimals, int style) override;
    void putSpan(int row, int col, int rowSpan, int colSpan, const QString &text, int style) override;

    QString toHtml() const;

    // What was written at a position; a default Cell when nothing was.
    Cell cell(int row, int col) const { return m_cells.value(key(row, col)); }
    bool hasCell(int row, int col) const { return m_cells.contains(key(row, col)); }
    // The span whose top-left cell is at the position; 1 by 1 when none.
    Span span(int row, int col) const { return m_spans.value(key(row, col)); }
    bool hasSpan(int row, int col) const { return m_spans.contains(key(row, col)); }
    int maxRow() const { return m_maxRow; }
    int maxCol() const { return m_maxCol; }

private:
    static QString key(int row, int col);

    QHash<QString, Cell> m_cells;
    QHash<QString, Span> m_spans;
    int m_maxRow = 0;
    int m_maxCol = 0;
};
