#include "tablexlsx.h"

#include "xlsxpackage.h"
#include "xlsxpackagewriter.h"
#include "xlsxrow.h"
#include "xlsxrowsource.h"

namespace {

const int DefaultWidth = 12;
// The sheet part goes to the file in pieces of about this size.
const int PieceBytes = 1 << 20;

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
    const QList<QStringList> &m_rows;
};

QStringList sheetNames(qint64 rowCount)
{
    const qint64 perSheet = SheetRowLimit - 1; // below the header row
    const qint64 sheets = qMax<qint64>(1, (rowCount + perSheet - 1) / perSheet);
    const QString name = QStringLiteral("电能数据");
    QStringList names{name};
    for (qint64 i = 2; i <= sheets; ++i)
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
        const int width = i < widths.size() && widths.at(i) >= 1 ? widths.at(i) : DefaultWidth;
        appendColumnWidth(start, i, QString::number(width));
    }
    start += QLatin1String("</cols><sheetData>");
    QByteArray head = start.toUtf8();
    XlsxRow row(head);
    row.start(1);
    for (const QString &header : headers)
        row.addText(header);
    row.finish();
    return head;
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
    const QStringList names = sheetNames(total);
    XlsxPackageWriter package(path, options);
    qint64 next = 0;
    if (progress)
        package.setWaitHandler([&progress, &next, total] { return progress(next, total); });
    if (!package.begin(names, false))
        return false;

    const QByteArray head = sheetHead(headers, widths);
    QByteArray piece;
    piece.reserve(PieceBytes + (PieceBytes >> 2));
    XlsxRow row(piece);
    for (int sheet = 0; sheet < names.size(); ++sheet) {
        if (!package.beginSheet())
            return false;
        piece.resize(0); // keeps the reserved capacity
        piece.append(head);
        const qint64 end = qMin(total, next + SheetRowLimit - 1);
        for (qint64 rowNumber = 2; next < end; ++next, ++rowNumber) {
            row.start(rowNumber);
            rows.writeRow(next, row);
            row.finish();
            if (piece.size() >= PieceBytes) {
                if (!package.write(piece))
                    return false;
                piece.resize(0);
            }
            if (progress && !progress(next + 1, total))
                return false;
        }
        piece.append("</sheetData></worksheet>");
        if (!package.write(piece) || !package.endSheet())
            return false;
        piece.resize(0);
    }
    return package.finish();
}
