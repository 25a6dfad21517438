// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVector>

#include <limits>

// One row of a table worksheet as it is written: the cells are appended to
// the sheet part in column order, each as a number or an inline string,
// exactly as the plain table writer stores the cell texts it is given.
class XlsxRow
{
public:
    // Appends to `out`, which the writer flushes between rows.
    explicit XlsxRow(QByteArray &out);

    // A cell text: a number when the whole text reads as a finite number
    // (QString::toDouble), else an inline string (the empty text too).
    void addCell(const QString &text);
    // Always an inline string.
    void addText(const QString &text);
    void addText(QLatin1String text);
    // The same cell as addCell(QString::number(value, 'f', decimals)),
    // without the text in between.
    void addFixed(double value, int decimals);

    // Used by the writer: the row element around the cells; rowNumber is
    // 1-based.
    void start(qint64 rowNumber);
    void finish();
    // Used by the writer for a table wider than a sheet: of the cells added
    // to a row, the first and `count` from the 0-based `first` on are
    // written, one after the other; the others are passed over unformatted.
    void setColumnWindow(int first, int count);

private:
    bool takeCell();
    // The cell itself, once taken.
    void textCell(const QString &text);
    void parsedCell(const QString &text);
    void cellStart();
    void textCellEnd();

    QByteArray &m_out;
    QByteArray m_rowNumber;
    int m_source = 0; // cells added to the row so far
    int m_column = 0; // cells written
    int m_windowFirst = 1;
    int m_windowEnd = std::numeric_limits<int>::max();
    QVector<QByteArray> m_columnNames;
    QString m_scratch;
};
