#pragma once

#include <QDateTime>

class ReportData;
class ReportSink;

// Writes the generator-set steady-state performance test report from row
// 0: the title block, sections 一 and 二, one empty line, sections 三 and
// 四, on a grid of 14 columns. It prints the data's printedAt as the test
// date and time, `when` where that is not valid.
void writeReport(const ReportData &data, ReportSink &sink,
                 const QDateTime &when = QDateTime::currentDateTime());
