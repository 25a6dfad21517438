// SPDX-License-Identifier: GPL-3.0-or-later
#include "htmlsink.h"

#include "data/reportnumber.h"
#include "xlsx/xlsxsheet.h"

#include <QSet>

// Collects cells and spans under text keys such as "2_3" for row 2, column 3, and builds the HTML
// table only in toHtml(). Cells may therefore be put in any order, as the put methods also track
// the largest row and column used, and toHtml() walks the whole grid up to them.
QString HtmlSink::key(int row, int col)
{
    return QStringLiteral("%1_%2").arg(row).arg(col);
}

void HtmlSink::putText(int row, int col, const QString &text, int style)
{
    m_cells.insert(key(row, col), Cell{ text, style });
    m_maxRow = qMax(m_maxRow, row);
    m_maxCol = qMax(m_maxCol, col);
}

void HtmlSink::putNumber(int row, int col, double value, int decimals, int style)
{
    putText(row, col, reportNumber(value, decimals), style);
}

void HtmlSink::putSpan(int row, int col, int rowSpan, int colSpan, const QString &text, int style)
{
    putText(row, col, text, style);
    m_spans.insert(key(row, col), Span{ rowSpan, colSpan });
}

QString HtmlSink::toHtml() const
{
    // Positions hidden under a span must get no td of their own, or the rest of the row would
    // shift right. A span at row 1, column 0 that is 1 row by 3 columns covers "1_1" and "1_2";
    // its own corner, i and j both 0, stays out of the set.
    QSet<QString> covered;
    for (auto it = m_spans.cbegin(); it != m_spans.cend(); ++it) {
        const int row = it.key().section(QLatin1Char('_'), 0, 0).toInt();
        const int col = it.key().section(QLatin1Char('_'), 1, 1).toInt();
        for (int i = 0; i < it->rowSpan; ++i) {
            for (int j = 0; j < it->colSpan; ++j) {
                if (i || j)
                    covered.insert(key(row + i, col + j));
            }
        }
    }

    QString html = QStringLiteral(
        "<table border='1' cellspacing='0' cellpadding='3' style='border-collapse:collapse;font-size:9pt;'>");
    for (int r = 0; r <= m_maxRow; ++r) {
        html += QLatin1String("<tr>");
        for (int c = 0; c <= m_maxCol; ++c) {
            const QString at = key(r, c);
            // Text put at a covered position is not output.
            if (covered.contains(at))
                continue;
            html += QLatin1String("<td");
            const auto span = m_spans.constFind(at);
            if (span != m_spans.cend()) {
                if (span->rowSpan > 1)
                    html += QStringLiteral(" rowspan='%1'").arg(span->rowSpan);
                if (span->colSpan > 1)
                    html += QStringLiteral(" colspan='%1'").arg(span->colSpan);
            }
            const auto cell = m_cells.constFind(at);
            QString text;
            // A position without a cell still gets an empty td, which keeps the columns aligned.
            if (cell != m_cells.cend()) {
                text = cell->text;
                QString style;
                // The style is a set of bits that combine; with both center and right set, right
                // wins as the later CSS declaration.
                if (cell->style & StyleBold)
                    style += QLatin1String("font-weight:bold;");
                if (cell->style & StyleCenter)
                    style += QLatin1String("text-align:center;");
                if (cell->style & StyleRight)
                    style += QLatin1String("text-align:right;");
                if (cell->style & StyleShade)
                    style += QLatin1String("background:#F2F2F2;");
                if (!style.isEmpty())
                    html += QStringLiteral(" style='%1'").arg(style);
            }
            // Cell text is stored raw and escaped only here, so callers must not escape it
            // themselves.
            html += QLatin1Char('>') + text.toHtmlEscaped() + QLatin1String("</td>");
        }
        html += QLatin1String("</tr>");
    }
    html += QLatin1String("</table>");
    return html;
}
