// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QStringList>

class ReportData;
class ReportSink;

// Writes the generator-set steady-state performance test report from row
// 0: the title block, sections 一 and 二, one empty line, sections 三 and
// 四, on a grid of 14 columns. It prints the data's printedAt as the test
// date and time, `when` where that is not valid.
void writeReport(const ReportData &data, ReportSink &sink,
                 const QDateTime &when = QDateTime::currentDateTime());

// The report workbook: one sheet "测试报告" with the report's column
// widths, set to print on one A4 page in landscape. Returns false when
// the file was not written; any earlier file then stays as it was.
bool writeReportXlsx(const QString &path, const ReportData &data,
                     const QDateTime &when = QDateTime::currentDateTime());

// What the preview shows and the PDF prints, as HTML: the report
// document, then the verdict table of the class the report declares.
QStringList reportPreviewParts(const ReportData &data, const QDateTime &when = QDateTime::currentDateTime());
