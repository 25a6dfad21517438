// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxsheet.h"

#include "xlsxpackage.h"
#include "xmltext.h"

#include <algorithm>
#include <cmath>

namespace {

// Excel keeps at most 30 digits after the point in a format.
constexpr int MostDecimals = 30;
// Ids below this one belong to the built-in formats, so formats declared in the style part are
// numbered from here, in the order customDecimals() lists them.
constexpr int FirstCustomFormat = 164;

// Decides both which decimals get a number format and which cells refer to one, so
// customDecimals() and cellFormat() cannot disagree about a cell.
bool showsDecimals(const XlsxCell &cell)
{
    // A number that cannot be written is a styled blank: no format.
    return cell.isNumber && std::isfinite(cell.value) && cell.decimals >= 0 && cell.decimals <= MostDecimals;
}

// The two built-in formats that have a fixed count of decimals.
int builtInFormat(int decimals)
{
    // 0 means that no built-in format fits. It can double as that mark because 0 is the id of
    // General, which does not fix the decimals.
    return decimals == 0 ? 1 : decimals == 2 ? 2 : 0;
}

// Expects at least one decimal, since 0 decimals has a built-in format and never reaches this
// point; 3 gives "0.000".
QString formatCode(int decimals)
{
    return QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
}

} // namespace

XlsxSheet::XlsxSheet(const QString &sheetName) : m_sheetName(sheetName) {}

// The column must stay within 0 to 999: column 1000 of row 0 would get key 1000, which is also row
// 1, column 0.
void XlsxSheet::setCell(int row, int col, const XlsxCell &cell)
{
    m_cells.insert(key(row, col), cell);
}

// The cell's decimals keep their default of 3, which has no effect because isNumber stays false.
void XlsxSheet::setText(int row, int col, const QString &text, int style)
{
    XlsxCell cell;
    cell.text = text;
    cell.style = style;
    setCell(row, col, cell);
}

// The text stays empty, so a NaN or infinite value ends up as a blank cell that still has its
// style.
void XlsxSheet::setNumber(int row, int col, double value, int decimals, int style)
{
    XlsxCell cell;
    cell.value = value;
    cell.isNumber = true;
    cell.decimals = decimals;
    cell.style = style;
    setCell(row, col, cell);
}

// Cells already set inside the block are replaced, the covered ones by empty text. Those blanks
// have to exist as cells, because borders and shading are written per cell and not per merge.
void XlsxSheet::setMerged(int row, int col, int rowSpan, int colSpan, const QString &text, int style)
{
    for (int r = row; r < row + rowSpan; ++r) {
        for (int c = col; c < col + colSpan; ++c)
            setText(r, c, r == row && c == col ? text : QString(), style);
    }
    m_merges.append({row, col, rowSpan, colSpan});
}

// Widths are kept apart from the cells: a column that only has a width gets its entry in the
// column list but does not widen the cell area.
void XlsxSheet::setColumnWidth(int col, double width)
{
    m_columnWidths.insert(col, width);
}

QList<int> XlsxSheet::usedStyles() const
{
    QList<int> styles{StylePlain};
    for (const XlsxCell &cell : m_cells)
        styles.append(cell.style);
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(styles.begin(), styles.end());
    styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
    return styles;
}

// The position of a value in this list decides its format id, so the sheet part and the style part
// must both work from the same cells. The linear contains() stays cheap: at most 29 values can
// qualify, 1 and 3 to 30.
QList<int> XlsxSheet::customDecimals() const
{
    QList<int> decimals;
    for (const XlsxCell &cell : m_cells) {
        if (showsDecimals(cell) && !builtInFormat(cell.decimals) && !decimals.contains(cell.decimals))
            decimals.append(cell.decimals);
    }
    std::sort(decimals.begin(), decimals.end());
    return decimals;
}

// The list must be customDecimals() of the sheet holding the cell, or indexOf() would not find the
// decimals. With cells of 1, 2 and 3 decimals the list is {1, 3}: 1 gives 164, 2 gives the
// built-in 2, and 3 gives 165.
XlsxCellFormat XlsxSheet::cellFormat(const XlsxCell &cell, const QList<int> &custom)
{
    XlsxCellFormat format;
    format.style = cell.style;
    if (showsDecimals(cell)) {
        const int builtIn = builtInFormat(cell.decimals);
        format.numberFormat = builtIn ? builtIn : FirstCustomFormat + int(custom.indexOf(cell.decimals));
    }
    return format;
}

QList<XlsxCellFormat> XlsxSheet::cellFormats() const
{
    const QList<int> custom = customDecimals();
    // The default format is put in even when no cell uses it. With style 0 and number format 0 it
    // sorts to position 0, the format a spreadsheet applies to a cell that names none.
    QList<XlsxCellFormat> formats{XlsxCellFormat()};
    for (const XlsxCell &cell : m_cells)
        formats.append(cellFormat(cell, custom));
    std::sort(formats.begin(), formats.end());
    formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
    return formats;
}

// Builds the part in the element order the worksheet schema demands: sheet properties, columns,
// cells, merges, print setup. Cell formats are referred to by their position in cellFormats(), the
// same list stylesXml() writes out.
QByteArray XlsxSheet::sheetXml() const
{
    const QList<int> custom = customDecimals();
    const QList<XlsxCellFormat> formats = cellFormats();

    qint64 lastRow = -1;
    qint64 lastCol = -1;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        // Takes the key apart again: row 2, column 5 has key 2005, and 2005 / 1000 is 2 with
        // remainder 5. Without cells both bounds stay -1 and no row is written.
        lastRow = std::max(lastRow, it.key() / KeyColumns);
        lastCol = std::max(lastCol, it.key() % KeyColumns);
    }

    QString xml;
    xml.reserve(1024 + 96 * m_cells.size() + 48 * m_columnWidths.size() + 40 * m_merges.size());
    appendSpreadsheetPartStart(xml, QLatin1String("worksheet"));
    if (m_pageSetup)
        xml += QLatin1String("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>");

    if (!m_columnWidths.isEmpty()) {
        // A QHash has no useful order, while column entries have to be written in ascending order.
        QList<int> columns = m_columnWidths.keys();
        std::sort(columns.begin(), columns.end());
        xml += QLatin1String("<cols>");
        for (int col : qAsConst(columns))
            appendColumnWidth(xml, col, QString::number(m_columnWidths.value(col), 'g', 6));
        xml += QLatin1String("</cols>");
    }

    xml += QLatin1String("<sheetData>");
    for (int r = 0; r <= lastRow; ++r) {
        // Rows without cells are left out: start the row, drop it again
        // when nothing was added.
        const int rowStart = xml.size();
        xml += QLatin1String("<row r=\"");
        xml += QString::number(r + 1);
        xml += QLatin1String("\">");
        const int cellsStart = xml.size();
        // Probes each position up to the last column instead of walking the hash, because cells
        // must appear in column order within their row.
        for (int c = 0; c <= lastCol; ++c) {
            const auto it = m_cells.constFind(key(r, c));
            if (it == m_cells.cend())
                continue;
            const XlsxCell &cell = *it;
            xml += QLatin1String("<c r=\"");
            appendCellRef(xml, r, c);
            xml += QLatin1Char('"');
            const XlsxCellFormat format = cellFormat(cell, custom);
            // A plain cell needs no format attribute, as position 0 is the default.
            if (!(format == XlsxCellFormat())) {
                xml += QLatin1String(" s=\"");
                // The search finds an exact match, since cellFormats() is sorted and was built
                // from these same cells; the distance from the start is the index into cellXfs.
                xml += QString::number(std::lower_bound(formats.cbegin(), formats.cend(), format) - formats.cbegin());
                xml += QLatin1Char('"');
            }
            // A value that cannot be computed is left as a styled blank:
            // a spreadsheet refuses NaN or infinity in a number cell.
            if (cell.isNumber && std::isfinite(cell.value)) {
                xml += QLatin1String("><v>");
                // The stored text is itself rounded to the decimals: 1.23456 with 3 decimals is
                // written as 1.235. The decimal sign is a point whatever the locale.
                xml += QString::number(cell.value, 'f', cell.decimals);
                xml += QLatin1String("</v></c>");
            } else if (!cell.text.isEmpty()) {
                xml += QLatin1String(" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
                appendXmlEscaped(xml, cell.text);
                xml += QLatin1String("</t></is></c>");
            } else {
                // Reached for empty texts and for numbers that are not finite; the element still
                // carries the style, which the covered cells of a merge rely on.
                xml += QLatin1String("/>");
            }
        }
        if (xml.size() == cellsStart)
            xml.truncate(rowStart);
        else
            xml += QLatin1String("</row>");
    }
    xml += QLatin1String("</sheetData>");

    // The element is left out when there are no merges, because the schema wants at least one
    // entry in it.
    if (!m_merges.isEmpty()) {
        xml += QLatin1String("<mergeCells count=\"");
        xml += QString::number(m_merges.size());
        xml += QLatin1String("\">");
        for (const XlsxMerge &m : m_merges) {
            xml += QLatin1String("<mergeCell ref=\"");
            appendCellRef(xml, m.row, m.col);
            xml += QLatin1Char(':');
            // The reference names the last cell inside the block, hence the - 1: row 0, column 0
            // with spans 1 and 3 gives A1:C1.
            appendCellRef(xml, m.row + m.rowSpan - 1, m.col + m.colSpan - 1);
            xml += QLatin1String("\"/>");
        }
        xml += QLatin1String("</mergeCells>");
    }
    appendPrintSetup(xml);
    xml += QLatin1String("</worksheet>");
    return xml.toUtf8();
}

void XlsxSheet::appendPrintSetup(QString &xml) const
{
    if (!m_pageSetup)
        return;
    const XlsxPageSetup &p = *m_pageSetup;
    if (p.centredHorizontally)
        xml += QLatin1String("<printOptions horizontalCentered=\"1\"/>");
    // Each arg() call fills the lowest marker still left, so the calls must follow the order of
    // the markers.
    xml += QStringLiteral("<pageMargins left=\"%1\" right=\"%2\" top=\"%3\" bottom=\"%4\" header=\"%5\" footer=\"%6\"/>")
               .arg(p.left)
               .arg(p.right)
               .arg(p.top)
               .arg(p.bottom)
               .arg(p.header)
               .arg(p.footer);
    xml += QStringLiteral("<pageSetup paperSize=\"%1\" orientation=\"%2\" fitToWidth=\"%3\" fitToHeight=\"%4\"/>")
               .arg(p.paperSize)
               .arg(p.landscape ? QLatin1String("landscape") : QLatin1String("portrait"))
               .arg(p.fitToWidth)
               .arg(p.fitToHeight);
}

QByteArray XlsxSheet::stylesXml() const
{
    const QList<int> custom = customDecimals();
    const QList<XlsxCellFormat> formats = cellFormats();
    QString xml;
    xml.reserve(1024 + 48 * custom.size() + 192 * formats.size());
    appendSpreadsheetPartStart(xml, QLatin1String("styleSheet"));
    if (!custom.isEmpty()) {
        xml += QLatin1String("<numFmts count=\"");
        xml += QString::number(custom.size());
        xml += QLatin1String("\">");
        // Position i gets id 164 + i, the same sum cellFormat() computes with indexOf().
        for (int i = 0; i < custom.size(); ++i) {
            xml += QLatin1String("<numFmt numFmtId=\"");
            xml += QString::number(FirstCustomFormat + i);
            xml += QLatin1String("\" formatCode=\"");
            xml += formatCode(custom.at(i));
            xml += QLatin1String("\"/>");
        }
        xml += QLatin1String("</numFmts>");
    }
    // The cell formats below refer to these fonts, fills and borders by position, so a new entry
    // belongs at the end of its list. Spreadsheets reserve the first two fills, which is why
    // shading is fill 2.
    xml += QStringLiteral(
        "<fonts count=\"2\"><font><sz val=\"10\"/><name val=\"宋体\"/></font>"
        "<font><b/><sz val=\"10\"/><name val=\"宋体\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFF2F2F2\"/><bgColor indexed=\"64\"/>"
        "</patternFill></fill></fills>"
        "<borders count=\"2\"><border/><border>"
        "<left style=\"thin\"><color rgb=\"FF000000\"/></left>"
        "<right style=\"thin\"><color rgb=\"FF000000\"/></right>"
        "<top style=\"thin\"><color rgb=\"FF000000\"/></top>"
        "<bottom style=\"thin\"><color rgb=\"FF000000\"/></bottom>"
        "</border></borders>");
    xml += QLatin1String("<cellXfs count=\"");
    xml += QString::number(formats.size());
    xml += QLatin1String("\">");
    // One entry per format in list order, since a cell's s attribute is a position in this list.
    for (const XlsxCellFormat &format : formats) {
        const int style = format.style;
        xml += QLatin1String("<xf ");
        if (format.numberFormat) {
            xml += QLatin1String("numFmtId=\"");
            xml += QString::number(format.numberFormat);
            xml += QLatin1String("\" ");
        }
        xml += QLatin1String("fontId=\"");
        xml += QLatin1Char(style & StyleBold ? '1' : '0');
        xml += QLatin1String("\" fillId=\"");
        xml += QLatin1Char(style & StyleShade ? '2' : '0');
        xml += QLatin1String("\" borderId=\"");
        xml += QLatin1Char(style & StyleBorder ? '1' : '0');
        // The literal first closes the quote of borderId and leaves its own value open; the next
        // literal closes that one, with or without this piece.
        if (format.numberFormat)
            xml += QLatin1String("\" applyNumberFormat=\"1");
        xml += QLatin1String("\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"");
        if (style & (StyleCenter | StyleRight)) {
            xml += QLatin1String(" applyAlignment=\"1\"><alignment horizontal=\"");
            // Centre is tested first, so it wins when both alignment bits are set.
            xml += QLatin1String(style & StyleCenter ? "center" : "right");
            xml += QLatin1String("\"/></xf>");
        } else {
            xml += QLatin1String("/>");
        }
    }
    xml += QLatin1String("</cellXfs></styleSheet>");
    return xml.toUtf8();
}

// Both parts are generated from the same unchanged cells, which keeps the format indexes in the
// sheet part in step with the style part.
bool XlsxSheet::save(const QString &path) const
{
    return writeWorkbookPackage(path, m_sheetName, sheetXml(), stylesXml());
}
