// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablexlsx.h"

#include "xlsxpackage.h"
#include "xlsxpackagewriter.h"
#include "xlsxrow.h"
#include "xlsxrowsource.h"

namespace {

// Writes a table as a workbook, spread over several sheets when it has more rows or columns than
// one sheet holds. Each block of rows is written once per block of columns, and each sheet repeats
// the header row and the first column. Rows are formatted into one shared buffer, which goes to
// the package writer whenever it is full. The sheet names are handed over before any sheet is
// written, so tableSheetCount() and the loops must agree on the number of sheets.
const int DefaultWidth = 12;
// The sheet part goes to the file in pieces of about this size.
const int PieceBytes = 1 << 20;

// Presents a list of rows already in memory as a row source, one text cell per string.
class ListRows : public XlsxRowSource
{
public:
    explicit ListRows(const QList<QStringList> &rows) : m_rows(rows) {}
    qint64 rowCount() const override { return m_rows.size(); }
    void writeRow(qint64 row, XlsxRow &cells) override
    {
        for (const QString &text : m_rows.at(int(row)))
            cells.addCell(text);
    }

private:
    // A reference, not a copy: the list must outlive this object.
    const QList<QStringList> &m_rows;
};

// Data rows (below the header row) and further columns (beside the first)
// on one sheet.
constexpr qint64 RowsPerSheet = SheetRowLimit - 1;
constexpr int ColumnsPerSheet = SheetColumnLimit - 1;

qint64 rowParts(qint64 rowCount)
{
    // Rounds up, so one row more than RowsPerSheet makes two parts. An empty table still gets one
    // part, and with it a sheet that holds the header.
    return qMax<qint64>(1, (rowCount + RowsPerSheet - 1) / RowsPerSheet);
}

int columnParts(int columnCount)
{
    // The first column is on every sheet, so only the further ones are shared out, rounded up. If
    // a sheet held 4 columns, 8 columns would leave 7 to place at 3 a sheet: (8 - 1 + 3 - 1) / 3 =
    // 3 parts.
    return columnCount <= SheetColumnLimit ? 1 : (columnCount - 1 + ColumnsPerSheet - 1) / ColumnsPerSheet;
}

QStringList sheetNames(int sheets)
{
    const QString name = QStringLiteral("电能数据");
    QStringList names{name};
    // Numbering starts at the second sheet: the first keeps the plain name, the next ends in (2).
    for (int i = 2; i <= sheets; ++i)
        names << QStringLiteral("%1 (%2)").arg(name).arg(i);
    return names;
}

// Everything in front of the first data row: columns and the header row.
QByteArray sheetHead(const QStringList &headers, const QList<int> &widths)
{
    QString start;
    appendSpreadsheetPartStart(start, QLatin1String("worksheet"));
    start += QLatin1String("<cols>");
    for (int i = 0; i < headers.size(); ++i) {
        // A width that is missing or below 1 becomes DefaultWidth, so the list of widths may be
        // shorter than the headers.
        const int width = i < widths.size() && widths.at(i) >= 1 ? widths.at(i) : DefaultWidth;
        appendColumnWidth(start, i, QString::number(width));
    }
    start += QLatin1String("</cols><sheetData>");
    QByteArray head = start.toUtf8();
    // The row appends to head itself, so the columns and sheetData tags must already be in it.
    XlsxRow row(head);
    row.start(1);
    for (const QString &header : headers)
        row.addText(header);
    row.finish();
    return head;
}

// The first column and `count` from `first` on, of headers or widths.
template <typename List>
List columnsOf(const List &all, int first, int count)
{
    List part = all.mid(0, 1);
    // mid() stops at the end of the list, so the last part, or a short list of widths, simply
    // yields fewer entries.
    part += all.mid(first, count);
    return part;
}

} // namespace

bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    const QList<QStringList> &rows)
{
    ListRows source(rows);
    return writeTableXlsx(path, headers, widths, source);
}

bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    XlsxRowSource &rows, const XlsxProgress &progress, const XlsxPackageOptions &options)
{
    const qint64 total = rows.rowCount();
    const int columnsSplit = columnParts(headers.size());
    const QStringList names = sheetNames(tableSheetCount(total, headers.size()));
    XlsxPackageWriter package(path, options);
    qint64 written = 0; // rows, counted once per column part
    if (progress)
        package.setWaitHandler(
            [&progress, &written, columnsSplit, total] { return progress(written / columnsSplit, total); });
    if (!package.begin(names, false))
        return false;

    QByteArray piece;
    // A quarter more than a piece, because the size is checked only after a whole row and may by
    // then be past PieceBytes.
    piece.reserve(PieceBytes + (PieceBytes >> 2));
    XlsxRow row(piece);
    for (qint64 rowPart = 0, parts = rowParts(total); rowPart < parts; ++rowPart) {
        const qint64 first = rowPart * RowsPerSheet;
        const qint64 end = qMin(total, first + RowsPerSheet);
        // The source is asked for the same rows again for each column part, so writeRow() must
        // give the same cells every time.
        for (int part = 0; part < columnsSplit; ++part) {
            // Column 0 is the repeated one, so part 0 starts at column 1 and part 1 at 1 +
            // ColumnsPerSheet. The row's window and the header columns below must use the same
            // range.
            const int firstColumn = 1 + part * ColumnsPerSheet;
            if (columnsSplit > 1)
                row.setColumnWindow(firstColumn, ColumnsPerSheet);
            if (!package.beginSheet())
                return false;
            piece.resize(0); // keeps the reserved capacity
            piece.append(columnsSplit > 1 ? sheetHead(columnsOf(headers, firstColumn, ColumnsPerSheet),
                                                      columnsOf(widths, firstColumn, ColumnsPerSheet))
                                          : sheetHead(headers, widths));
            // Sheet row 1 is the header, so data starts at 2 on every sheet, while next goes on
            // counting through the whole table.
            for (qint64 next = first, rowNumber = 2; next < end; ++next, ++rowNumber) {
                row.start(rowNumber);
                rows.writeRow(next, row);
                row.finish();
                if (piece.size() >= PieceBytes) {
                    if (!package.write(piece))
                        return false;
                    piece.resize(0);
                }
                ++written;
                // Divided by the column parts so that the count ends at total: with 100 rows in 2
                // parts, the first sheet ends at 50 and the second at 100. A false answer gives up
                // before package.finish() is reached.
                if (progress && !progress(written / columnsSplit, total))
                    return false;
            }
            // The rows left in the buffer go out together with the closing tags.
            piece.append("</sheetData></worksheet>");
            if (!package.write(piece) || !package.endSheet())
                return false;
            piece.resize(0);
        }
    }
    return package.finish();
}

int tableSheetCount(qint64 rowCount, int columnCount)
{
    return int(rowParts(rowCount)) * columnParts(columnCount);
}
