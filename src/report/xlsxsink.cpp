// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxsink.h"

#include "data/reportnumber.h"
#include "data/valueformat.h"
#include "xlsx/xlsxsheet.h"

#include <cmath>

XlsxSink::XlsxSink(XlsxSheet *sheet)
    : m_sheet(sheet)
{
}

void XlsxSink::putText(int row, int col, const QString &text, int style)
{
    m_sheet->setText(row, col, text, style);
}

void XlsxSink::putNumber(int row, int col, double value, int decimals, int style)
{
    // A workbook number cannot hold NaN or infinity; the cell says the
    // value is missing instead of being blank or broken.
    if (std::isfinite(value))
        m_sheet->setNumber(row, col, reportCellValue(value, decimals), decimals, style);
    else
        m_sheet->setText(row, col, missingValue(), style);
}

void XlsxSink::putSpan(int row, int col, int rowSpan, int colSpan, const QString &text, int style)
{
    m_sheet->setMerged(row, col, rowSpan, colSpan, text, style);
}
