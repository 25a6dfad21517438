#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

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

struct XlsxMerge
{
    int row = 0;
    int col = 0;
    int rowSpan = 1;
    int colSpan = 1;
};

// A single worksheet with addressed cells (0-based, at most 1000 columns),
// per-cell style codes, column widths and merged blocks, saved as a
// one-sheet workbook with a generated style part.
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

    // Every style code in use plus 0, ascending; position i is cell format i
    // of the style part.
    QList<int> usedStyles() const;
    QByteArray sheetXml() const;
    QByteArray stylesXml() const;

    // Returns false when the file was not written whole; the previous file
    // is then left as it was.
    bool save(const QString &path) const;

private:
    static constexpr int KeyColumns = 1000; // key = row * KeyColumns + col
    static qint64 key(int row, int col) { return qint64(row) * KeyColumns + col; }
    void setCell(int row, int col, const XlsxCell &cell);

    QString m_sheetName;
    QHash<qint64, XlsxCell> m_cells;
    QHash<int, double> m_columnWidths;
    QList<XlsxMerge> m_merges;
};
