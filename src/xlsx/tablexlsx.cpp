#include "tablexlsx.h"

#include "xlsxpackage.h"
#include "xmltext.h"

#include <QVector>

#include <cmath>

namespace {

const int DefaultWidth = 12;

// Column names computed once per column instead of once per cell.
class ColumnNames
{
public:
    const QString &at(int col)
    {
        while (m_names.size() <= col)
            m_names.append(columnLetters(m_names.size() + 1));
        return m_names.at(col);
    }

private:
    QVector<QString> m_names;
};

void appendCellStart(QString &xml, const QString &column, const QString &rowNumber)
{
    xml += QLatin1String("<c r=\"");
    xml += column;
    xml += rowNumber;
}

void appendTextCell(QString &xml, const QString &column, const QString &rowNumber, const QString &text)
{
    appendCellStart(xml, column, rowNumber);
    xml += QLatin1String("\" t=\"inlineStr\"><is><t>");
    appendXmlEscaped(xml, text);
    xml += QLatin1String("</t></is></c>");
}

// Cells whose whole text reads as a number are stored as numbers, so the
// spreadsheet can compute with them; everything else stays text. NaN and
// infinity parse as numbers but have no spreadsheet form, so they stay
// text too.
void appendDataCell(QString &xml, const QString &column, const QString &rowNumber, const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || text.isEmpty() || !std::isfinite(value)) {
        appendTextCell(xml, column, rowNumber, text);
        return;
    }
    appendCellStart(xml, column, rowNumber);
    xml += QLatin1String("\"><v>");
    xml += QString::number(value, 'g', 12);
    xml += QLatin1String("</v></c>");
}

void appendRowStart(QString &xml, const QString &rowNumber)
{
    xml += QLatin1String("<row r=\"");
    xml += rowNumber;
    xml += QLatin1String("\">");
}

QByteArray tableSheetXml(const QStringList &headers, const QList<int> &widths, const QList<QStringList> &rows)
{
    int cellCount = headers.size();
    for (const QStringList &row : rows)
        cellCount += row.size();
    QString xml;
    // Roughly what a short numeric cell takes; one allocation for the part.
    xml.reserve(512 + 64 * headers.size() + 24 * rows.size() + 40 * cellCount);

    appendSpreadsheetPartStart(xml, QLatin1String("worksheet"));
    xml += QLatin1String("<cols>");
    for (int i = 0; i < headers.size(); ++i) {
        const int width = i < widths.size() && widths.at(i) >= 1 ? widths.at(i) : DefaultWidth;
        appendColumnWidth(xml, i, QString::number(width));
    }
    xml += QLatin1String("</cols><sheetData>");

    ColumnNames columns;
    const QString headerRow = QStringLiteral("1");
    appendRowStart(xml, headerRow);
    for (int i = 0; i < headers.size(); ++i)
        appendTextCell(xml, columns.at(i), headerRow, headers.at(i));
    xml += QLatin1String("</row>");

    for (int k = 0; k < rows.size(); ++k) {
        const QString rowNumber = QString::number(k + 2);
        appendRowStart(xml, rowNumber);
        const QStringList &row = rows.at(k);
        for (int i = 0; i < row.size(); ++i)
            appendDataCell(xml, columns.at(i), rowNumber, row.at(i));
        xml += QLatin1String("</row>");
    }
    xml += QLatin1String("</sheetData></worksheet>");
    return xml.toUtf8();
}

} // namespace

bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    const QList<QStringList> &rows)
{
    return writeWorkbookPackage(path, QStringLiteral("电能数据"), tableSheetXml(headers, widths, rows));
}
