// SPDX-License-Identifier: GPL-3.0-or-later
#include "verdictdocument.h"

#include "text/uitext.h"
#include "data/classverdict.h"
#include "report/xlsxsink.h"
#include "xlsx/xlsxsheet.h"

namespace {

constexpr int Columns = 5;
constexpr int Cell = StyleBorder | StyleCenter;
constexpr int Header = StyleBold | StyleBorder | StyleCenter | StyleShade;

} // namespace

// The workbook and the panel both take their headers from here. writeVerdict reads them by index
// up to Columns, so the list must not get shorter than that.
QStringList verdictHeaders()
{
    QStringList headers;
    for (const char *h : { "项目", "实测值", "限值", "判定", "可达等级" })
        headers << uiText(h);
    return headers;
}

void writeVerdict(const ClassVerdict &verdict, ReportSink &sink)
{
    int row = 0;
    sink.putSpan(row++, 0, 1, Columns, uiText("机组性能等级判定"), StyleBold | StyleCenter);
    // row does not advance here: the standard fills columns 1 to 4 of this same row, and the
    // counter moves on with that call.
    sink.putText(row, 0, uiText("性能等级: %1").arg(performanceClassName(verdict.performanceClass)), StylePlain);
    sink.putSpan(row++, 1, 1, Columns - 1, verdict.standardLine, StylePlain);
    ++row;

    const QStringList headers = verdictHeaders();
    for (int c = 0; c < Columns; ++c)
        sink.putText(row, c, headers.at(c), Header);
    ++row;
    for (const VerdictLine &l : verdict.lines) {
        sink.putText(row, 0, l.name, StyleBorder);
        // A single value goes out as a number, so that the workbook cell can be calculated with;
        // XlsxSink replaces one that is not finite with the missing-value text. With no value or
        // several, the prepared text is used.
        if (l.values.size() == 1)
            sink.putNumber(row, 1, l.values.first(), l.decimals, Cell);
        else
            sink.putText(row, 1, l.measured, Cell);
        sink.putText(row, 2, l.limit, Cell);
        sink.putText(row, 3, verdictText(l.verdict), l.verdict == Verdict::Fail ? Cell | StyleBold : Cell);
        sink.putText(row, 4, bestClassText(l.bestClass), Cell);
        ++row;
    }
    ++row;
    sink.putSpan(row++, 0, 1, Columns, overallText(verdict), StyleBold);
    sink.putSpan(row++, 0, 1, Columns, bestClassSummary(verdict), StylePlain);
    // On paper there is no tool tip: why a printed figure is not judged.
    for (const VerdictLine &l : verdict.lines) {
        // The panel shows these notes as tool tips on its rows; lines without a note take up no
        // row here.
        if (!l.note.isEmpty())
            sink.putSpan(row++, 0, 1, Columns, QStringLiteral("%1: %2").arg(l.name, l.note), StylePlain);
    }
}

bool writeVerdictXlsx(const QString &path, const ClassVerdict &verdict)
{
    XlsxSheet sheet(uiText("性能等级判定"));
    // The limit column holds "≥ 4.48 (2.5 + δfst)".
    const double widths[Columns] = { 34, 14, 20, 10, 12 };
    for (int c = 0; c < Columns; ++c)
        sheet.setColumnWidth(c, widths[c]);
    // One A4 page, landscape like the report it goes with.
    sheet.setPageSetup(XlsxPageSetup());
    // The sink only keeps a pointer to the sheet, so the sheet is declared first and outlives it;
    // the cells must be in before save.
    XlsxSink sink(&sheet);
    writeVerdict(verdict, sink);
    return sheet.save(path);
}
