// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

struct ClassVerdict;
class ReportSink;

// The headers of the verdict's table: 项目, 实测值, 限值, 判定, 可达等级.
QStringList verdictHeaders();

// The verdict as a table on a grid of five columns: a title, the declared
// class and the standard, the table 项目, 实测值, 限值, 判定, 可达等级 (one
// row per quantity), then the overall line, the best class reached and a
// line for each figure that is printed but not judged, saying why.
// Measured values are numbers with the decimals the report prints them
// with. The same cells serve the preview and the workbook.
void writeVerdict(const ClassVerdict &verdict, ReportSink &sink);

// The verdict as a one-sheet workbook of its own. Returns false when the
// file was not written.
bool writeVerdictXlsx(const QString &path, const ClassVerdict &verdict);
