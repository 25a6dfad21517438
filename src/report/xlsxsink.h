// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/reportsink.h"

class XlsxSheet;

// Forwards the report's cells into a worksheet for the saved workbook. The
// sheet belongs to the caller and must outlive the sink.
class XlsxSink : public ReportSink
{
public:
    explicit XlsxSink(XlsxSheet *sheet);

    void putText(int row, int col, const QString &text, int style) override;
    void putNumber(int row, int col, double value, int decimals, int style) override;
    void putSpan(int row, int col, int rowSpan, int colSpan, const QString &text, int style) override;

private:
    XlsxSheet *m_sheet;
};
