/*
 * Lays a class verdict out on a worksheet of five columns and saves it as a workbook. A row
 * counter runs down the sheet through the title, the declared class, the table and the closing
 * summary lines, so the order of the calls is the order on the page. writeVerdictXlsx creates the
 * sheet, has it filled and returns the result of saving it.
 */
#include "verdictworkbook.h"

#include "app/uitext.h"
#include "report/classverdict.h"
#include "xlsx/xlsxsheet.h"

namespace {

constexpr int Columns = 5;
constexpr int Cell = StyleBorder | StyleCenter;
constexpr int Header = StyleBold | StyleBorder | StyleCenter | StyleShade;

} // namespace

void writeVerdictSheet(const ClassVerdict &verdict, XlsxSheet &sheet)
{
    const double widths[Columns] = { 34, 14, 12, 10, 12 };
    for (int c = 0; c < Columns; ++c)
        sheet.setColumnWidth(c, widths[c]);

    int row = 0;
    sheet.setMerged(row++, 0, 1, Columns, uiText("机组性能等级判定"), StyleBold | StyleCenter);
    // The counter stays on this row until the standard has been merged into columns 1 to 4 beside
    // the class.
    sheet.setText(row, 0, uiText("性能等级: %1").arg(performanceClassName(verdict.performanceClass)));
    sheet.setMerged(row++, 1, 1, Columns - 1, verdict.standardLine);
    ++row;

    const char *const headers[Columns] = { "项目", "实测值", "限值", "判定", "可达等级" };
    for (int c = 0; c < Columns; ++c)
        sheet.setText(row, c, uiText(headers[c]), Header);
    ++row;
    for (const VerdictLine &l : verdict.lines) {
        sheet.setText(row, 0, l.name, StyleBorder);
        // Only a single value can be a numeric cell; otherwise the prepared text stands in.
        if (l.values.size() == 1)
            sheet.setNumber(row, 1, l.values.first(), l.decimals, Cell);
        else
            sheet.setText(row, 1, l.measured, Cell);
        sheet.setText(row, 2, l.limit, Cell);
        sheet.setText(row, 3, verdictText(l.verdict), l.verdict == Verdict::Fail ? Cell | StyleBold : Cell);
        sheet.setText(row, 4, bestClassText(l.bestClass), Cell);
        ++row;
    }
    ++row;
    sheet.setMerged(row++, 0, 1, Columns, overallText(verdict), StyleBold);
    sheet.setMerged(row++, 0, 1, Columns, bestClassSummary(verdict));
}

bool writeVerdictXlsx(const QString &path, const ClassVerdict &verdict)
{
    XlsxSheet sheet(uiText("性能等级判定"));
    writeVerdictSheet(verdict, sheet);
    return sheet.save(path);
}
