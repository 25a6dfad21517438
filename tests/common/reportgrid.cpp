// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportgrid.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace {

// Reads a table from HTML or from workbook JSON into a ReportGrid keyed by zero-based row and
// column, so that both forms can be compared. parseHtmlTable() works out positions from the order
// of the cells and their spans, while workbookGrid() takes them from cell references and then
// applies the merges. Either way a merged area ends as one entry at its top left corner. Styles
// become bits: 1 bold, 2 thin border on four sides, 4 centred, 8 grey fill, 16 right-aligned.
QString unescapeHtml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // The ampersand must come last: "&amp;lt;" stands for the text "&lt;", and decoding it first
    // would turn that into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Matches exact fragments, semicolon included and without spaces:
// "font-weight:bold;text-align:center;" gives 1 + 4 = 5. Bit 2 is not produced here, so borders
// show up only in styles from lookStyle().
int htmlStyle(const QString &css)
{
    int style = 0;
    if (css.contains(QLatin1String("font-weight:bold;")))
        style |= 1;
    if (css.contains(QLatin1String("text-align:center;")))
        style |= 4;
    if (css.contains(QLatin1String("background:#F2F2F2;")))
        style |= 8;
    if (css.contains(QLatin1String("text-align:right;")))
        style |= 16;
    return style;
}

int lookStyle(const QJsonObject &cell)
{
    int style = 0;
    if (cell.value(QLatin1String("bold")).toBool())
        style |= 1;
    const QJsonObject border = cell.value(QLatin1String("border")).toObject();
    // One side that is missing or not thin clears the flag, since an absent value reads as an
    // empty string.
    bool boxed = true;
    for (const char *side : { "left", "right", "top", "bottom" })
        boxed = boxed && border.value(QLatin1String(side)).toString() == QLatin1String("thin");
    if (boxed)
        style |= 2;
    const QString align = cell.value(QLatin1String("align")).toString();
    if (align == QLatin1String("center"))
        style |= 4;
    if (align == QLatin1String("right"))
        style |= 16;
    // The same grey as in htmlStyle(), here with a leading alpha byte.
    if (cell.value(QLatin1String("fill")).toString() == QLatin1String("FFF2F2F2"))
        style |= 8;
    return style;
}

} // namespace

// Letters are read as a base 26 number with digits 1 to 26. For "AB12" col goes 1, then 1 * 26 + 2
// = 28, and the result is row 11, column 27. A reference without digits gives row -1.
QPair<int, int> cellPosition(const QString &ref)
{
    int col = 0;
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        ++i;
    }
    return { ref.mid(i).toInt() - 1, col - 1 };
}

ReportGrid parseHtmlTable(const QString &html, int *rows, QString *error)
{
    ReportGrid grid;
    QSet<QPair<int, int>> taken;
    // The lazy group ends at the first closing tag, so neighbouring rows stay separate. The dot
    // does not match a line break, so a row must stand on one line to be found.
    static const QRegularExpression rowPattern(QStringLiteral("<tr>(.*?)</tr>"));
    static const QRegularExpression cellPattern(QStringLiteral("<td([^>]*)>(.*?)</td>"));
    static const QRegularExpression spanPattern(QStringLiteral("(rowspan|colspan)='(\\d+)'"));
    static const QRegularExpression stylePattern(QStringLiteral("style='([^']*)'"));
    int r = 0;
    auto rowMatches = rowPattern.globalMatch(html);
    while (rowMatches.hasNext()) {
        const QString row = rowMatches.next().captured(1);
        int c = 0;
        auto cellMatches = cellPattern.globalMatch(row);
        while (cellMatches.hasNext()) {
            const QRegularExpressionMatch cell = cellMatches.next();
            // Steps over positions claimed by earlier spans. If the first cell of row 0 has
            // rowspan 2, it claims 0,0 and 1,0, and the first cell written in row 1 lands in
            // column 1.
            while (taken.contains({ r, c }))
                ++c;
            ReportGridCell entry;
            entry.value = unescapeHtml(cell.captured(2));
            const QString attributes = cell.captured(1);
            auto spans = spanPattern.globalMatch(attributes);
            while (spans.hasNext()) {
                const QRegularExpressionMatch span = spans.next();
                (span.captured(1) == QLatin1String("rowspan") ? entry.rowSpan : entry.colSpan) =
                    span.captured(2).toInt();
            }
            const QRegularExpressionMatch css = stylePattern.match(attributes);
            if (css.hasMatch())
                entry.style = htmlStyle(css.captured(1));
            for (int i = 0; i < entry.rowSpan; ++i) {
                for (int j = 0; j < entry.colSpan; ++j)
                    taken.insert({ r + i, c + j });
            }
            // A colspan of 0 claims no position and leaves c where it is, so the next cell falls
            // on the same key; that is the collision caught here.
            if (grid.contains({ r, c }) && error)
                *error = QStringLiteral("cell %1,%2 placed twice").arg(r).arg(c);
            grid.insert({ r, c }, entry);
            c += entry.colSpan;
        }
        ++r;
    }
    if (rows)
        *rows = r;
    return grid;
}

ReportGrid workbookGrid(const QJsonObject &workbook)
{
    // Only the first sheet is read; a workbook without sheets gives an empty grid.
    const QJsonObject sheet = workbook.value(QLatin1String("sheets")).toArray().at(0).toObject();
    ReportGrid grid;
    const QJsonObject cells = sheet.value(QLatin1String("cells")).toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject cell = it.value().toObject();
        ReportGridCell entry;
        const QJsonValue value = cell.value(QLatin1String("value"));
        // Numbers stay numbers here, while parseHtmlTable() stores text for every cell.
        if (value.isDouble())
            entry.value = value.toDouble();
        else
            entry.value = value.toString();
        entry.style = lookStyle(cell);
        grid.insert(cellPosition(it.key()), entry);
    }
    for (const QJsonValue &merge : sheet.value(QLatin1String("merges")).toArray()) {
        const QStringList corners = merge.toString().split(QLatin1Char(':'));
        const QPair<int, int> from = cellPosition(corners.at(0));
        // A merge without a colon uses its one corner twice and becomes a 1 by 1 span.
        const QPair<int, int> to = cellPosition(corners.value(1, corners.at(0)));
        for (int r = from.first; r <= to.first; ++r) {
            for (int c = from.second; c <= to.second; ++c) {
                // Covered cells can exist in the workbook, for instance to carry a border, but
                // have no counterpart in the HTML. "A1:C2" removes five positions and leaves A1
                // with rowSpan 2 and colSpan 3.
                if (r != from.first || c != from.second)
                    grid.remove({ r, c });
            }
        }
        // Indexing creates the entry if the corner had no cell of its own, so the merge still
        // appears in the grid.
        ReportGridCell &top = grid[from];
        top.rowSpan = to.first - from.first + 1;
        top.colSpan = to.second - from.second + 1;
    }
    return grid;
}
