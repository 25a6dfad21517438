// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Cell-style code: a bit set, combined with |. The report sinks use the same
// codes. With both alignment bits set, the cell is centred.
enum XlsxStyle : int {
    StylePlain = 0,
    StyleBold = 1,
    StyleBorder = 2,
    StyleCenter = 4,
    StyleShade = 8,
    StyleRight = 16,
};

struct XlsxCell
{
    QString text;      // empty for a number cell
    double value = 0;  // 0 for a text cell
    bool isNumber = false;
    int decimals = 3;  // digits after the point of a number cell
    int style = StylePlain;
};

// A cell format of the style part: a style code and the number format
// of a number cell (0, the General format, for text cells).
struct XlsxCellFormat
{
    int style = StylePlain;
    int numberFormat = 0;

    bool operator<(const XlsxCellFormat &o) const
    {
        return style != o.style ? style < o.style : numberFormat < o.numberFormat;
    }
    bool operator==(const XlsxCellFormat &o) const { return style == o.style && numberFormat == o.numberFormat; }
};

// How the sheet prints: on one paper size, fitted to a number of pages
// across and down (0: as many as needed), margins in inches.
struct XlsxPageSetup
{
    int paperSize = 9; // A4
    bool landscape = true;
    int fitToWidth = 1;
    int fitToHeight = 1;
    bool centredHorizontally = true;
    double left = 0.25, right = 0.25, top = 0.4, bottom = 0.4, header = 0.2, footer = 0.2;
};

struct XlsxMerge
{
    int row = 0;
    int col = 0;
    int rowSpan = 1;
    int colSpan = 1;
};

// A single worksheet with addressed cells (0-based, at most 1000 columns),
// per-cell style codes, column widths and merged blocks, saved as a
// one-sheet workbook with a generated style part. A number cell carries a
// number format with exactly its decimals, so every spreadsheet shows 2.5
// with three decimals as 2.500 and still holds the number.
class XlsxSheet
{
public:
    explicit XlsxSheet(const QString &sheetName);

    QString sheetName() const { return m_sheetName; }
    const QHash<qint64, XlsxCell> &cells() const { return m_cells; }
    const QHash<int, double> &columnWidths() const { return m_columnWidths; }
    const QList<XlsxMerge> &merges() const { return m_merges; }

    // Writing a cell that exists replaces it entirely.
    void setText(int row, int col, const QString &text, int style = StylePlain);
    void setNumber(int row, int col, double value, int decimals, int style = StylePlain);
    // Fills the whole block with the style (the top-left cell with the text,
    // the others blank) so borders and shading cover it, and records the merge.
    void setMerged(int row, int col, int rowSpan, int colSpan, const QString &text, int style = StylePlain);
    void setColumnWidth(int col, double width);
    // Without one the sheet prints as the spreadsheet program's defaults say.
    void setPageSetup(const XlsxPageSetup &setup) { m_pageSetup = setup; }

    // Every style code in use plus 0, ascending.
    QList<int> usedStyles() const;
    // Every cell format in use plus the plain one, ascending; position i is
    // cell format i of the style part. A number cell's format has exactly
    // its decimals: the built-in 1 "0" and 2 "0.00", else 164 and on for
    // "0.0", "0.000", ... in ascending decimals (at most 30; beyond, and
    // for text, 0, the General format).
    QList<XlsxCellFormat> cellFormats() const;
    QByteArray sheetXml() const;
    QByteArray stylesXml() const;

    // Returns false when the file was not written whole; the previous file
    // is then left as it was.
    bool save(const QString &path) const;

private:
    static constexpr int KeyColumns = 1000; // key = row * KeyColumns + col
    static qint64 key(int row, int col) { return qint64(row) * KeyColumns + col; }
    void setCell(int row, int col, const XlsxCell &cell);
    // The decimals that need a number format of their own, ascending.
    QList<int> customDecimals() const;
    static XlsxCellFormat cellFormat(const XlsxCell &cell, const QList<int> &custom);
    void appendPrintSetup(QString &xml) const;

    QString m_sheetName;
    QHash<qint64, XlsxCell> m_cells;
    QHash<int, double> m_columnWidths;
    QList<XlsxMerge> m_merges;
    std::optional<XlsxPageSetup> m_pageSetup;
};
