// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

// A report table as a reader sees it, by (row, column) of the top-left
// cell of each cell or span; positions a span covers are absent.
struct ReportGridCell
{
    QVariant value;  // QString for a text, double for a workbook number
    int style = 0;   // style code rebuilt from the look
    int rowSpan = 1;
    int colSpan = 1;
};
using ReportGrid = QMap<QPair<int, int>, ReportGridCell>;

// Parses the preview's HTML table: texts unescaped, the style code from
// the style attribute (no border bit: every cell has the table's border),
// spans from rowspan / colspan. *rows gets the number of tr elements.
ReportGrid parseHtmlTable(const QString &html, int *rows = nullptr, QString *error = nullptr);

// The first sheet of a workbook read back with readWorkbook(): values, the
// style code from font, border, fill and alignment, spans from merges.
ReportGrid workbookGrid(const QJsonObject &workbook);

// "A1" -> (0, 0).
QPair<int, int> cellPosition(const QString &ref);
