// Times the two workbook writers beside libxlsxwriter writing the same
// workbooks, in one run on the same disk: a 30000 x 2 numeric table and a
// 40 x 14 styled report-like sheet.

#include "xlsx/tablexlsx.h"
#include "xlsx/xlsxsheet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

struct Figures
{
    double min = 0;
    double median = 0;
};

Figures measure(int repetitions, const std::function<bool()> &run)
{
    if (!run()) // warm-up: page cache, CRC table, allocator
        std::fprintf(stderr, "write failed\n");
    QVector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            std::fprintf(stderr, "write failed\n");
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms.at(ms.size() / 2)};
}

void print(const char *name, const Figures &f, const QString &file)
{
    std::printf("%-40s min %8.2f ms   median %8.2f ms   (%lld bytes)\n", name, f.min, f.median,
                static_cast<long long>(QFileInfo(file).size()));
}

// ---- 30000 x 2 numeric table ----

struct Table
{
    QStringList headers{QStringLiteral("时间(s)"), QStringLiteral("电压(V)")};
    QList<int> widths{12, 14};
    QList<QStringList> rows;
    QVector<double> values; // the same cells as numbers, row-major
};

Table makeTable(int rowCount)
{
    Table t;
    for (int i = 0; i < rowCount; ++i) {
        const QString time = QString::number(i * 0.02, 'f', 2);
        const QString volt = QString::number(230.0 + 4.0 * std::sin(i * 0.01), 'f', 3);
        t.rows.append({time, volt});
        t.values.append(time.toDouble());
        t.values.append(volt.toDouble());
    }
    return t;
}

bool lxwTable(const QString &path, const Table &t)
{
    lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "电能数据");
    for (int c = 0; c < t.headers.size(); ++c) {
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), t.widths.at(c), nullptr);
        worksheet_write_string(ws, 0, lxw_col_t(c), t.headers.at(c).toUtf8().constData(), nullptr);
    }
    const int cols = t.headers.size();
    for (int r = 0; r < t.rows.size(); ++r) {
        for (int c = 0; c < cols; ++c)
            worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), t.values.at(r * cols + c), nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// ---- 40 x 14 styled sheet ----

struct StyledCell
{
    int row;
    int col;
    bool isNumber;
    QString text;
    double value;
    int style;
};

struct StyledMerge
{
    int row;
    int col;
    int rowSpan;
    int colSpan;
    QString text;
    int style;
};

struct Styled
{
    QVector<StyledCell> cells;
    QVector<StyledMerge> merges;
    QVector<double> widths;
};

// A report-like layout: a merged title, a shaded label column, numbers
// right-aligned and texts centred, all bordered, with a merged note every
// eighth row.
Styled makeStyled(int rows, int cols)
{
    Styled s;
    s.merges.append({0, 0, 1, cols, QStringLiteral("发电机组稳态性能测试报告"),
                     StyleBold | StyleCenter | StyleBorder});
    for (int r = 1; r < rows; ++r) {
        if (r % 8 == 0) {
            s.cells.append({r, 0, false, QStringLiteral("备注 %1").arg(r), 0, StyleBorder | StyleShade});
            s.merges.append({r, 1, 1, cols - 1, QStringLiteral("负载突变 %1%，电压恢复时间 ≤ 1.5 s").arg(r),
                             StyleBorder});
            continue;
        }
        s.cells.append({r, 0, false, QStringLiteral("第%1步").arg(r), 0, StyleBorder | StyleShade | StyleBold});
        for (int c = 1; c < cols; ++c) {
            if (c % 3 == 0)
                s.cells.append({r, c, false, QStringLiteral("合格"), 0, StyleBorder | StyleCenter});
            else
                s.cells.append({r, c, true, QString(), 220.0 + r * 0.37 + c * 1.11, StyleBorder | StyleRight});
        }
    }
    for (int c = 0; c < cols; ++c)
        s.widths.append(c == 0 ? 14 : 10.5);
    return s;
}

void fillSheet(XlsxSheet &sheet, const Styled &s)
{
    for (const StyledMerge &m : s.merges)
        sheet.setMerged(m.row, m.col, m.rowSpan, m.colSpan, m.text, m.style);
    for (const StyledCell &c : s.cells) {
        if (c.isNumber)
            sheet.setNumber(c.row, c.col, c.value, 2, c.style);
        else
            sheet.setText(c.row, c.col, c.text, c.style);
    }
    for (int c = 0; c < s.widths.size(); ++c)
        sheet.setColumnWidth(c, s.widths.at(c));
}

// libxlsxwriter stores numbers unrounded; a number format shows the two
// decimals that XlsxSheet writes into the cell.
const int TwoDecimals = 64;

bool lxwStyled(const QString &path, const Styled &s)
{
    lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "报告");
    QHash<int, lxw_format *> formats;
    auto format = [&](int style) {
        lxw_format *&f = formats[style];
        if (!f) {
            f = workbook_add_format(wb);
            format_set_font_name(f, "宋体");
            format_set_font_size(f, 10);
            if (style & StyleBold)
                format_set_bold(f);
            if (style & StyleBorder)
                format_set_border(f, LXW_BORDER_THIN);
            if (style & StyleShade) {
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, 0xF2F2F2);
            }
            if (style & StyleCenter)
                format_set_align(f, LXW_ALIGN_CENTER);
            else if (style & StyleRight)
                format_set_align(f, LXW_ALIGN_RIGHT);
            if (style & TwoDecimals)
                format_set_num_format(f, "0.00");
        }
        return f;
    };
    for (int c = 0; c < s.widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), s.widths.at(c), nullptr);
    for (const StyledMerge &m : s.merges)
        worksheet_merge_range(ws, lxw_row_t(m.row), lxw_col_t(m.col), lxw_row_t(m.row + m.rowSpan - 1),
                              lxw_col_t(m.col + m.colSpan - 1), m.text.toUtf8().constData(), format(m.style));
    for (const StyledCell &c : s.cells) {
        if (c.isNumber) {
            worksheet_write_number(ws, lxw_row_t(c.row), lxw_col_t(c.col), c.value, format(c.style | TwoDecimals));
        } else {
            worksheet_write_string(ws, lxw_row_t(c.row), lxw_col_t(c.col), c.text.toUtf8().constData(),
                                   format(c.style));
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("cores: %d\n", QThread::idealThreadCount());

    const Table table = makeTable(30000);
    const QString ours = dir.filePath(QStringLiteral("table-ours.xlsx"));
    const QString theirs = dir.filePath(QStringLiteral("table-lxw.xlsx"));
    const int tableRuns = 21;
    std::printf("table 30000 x 2 numbers, %d runs\n", tableRuns);
    print("  writeTableXlsx", measure(tableRuns, [&] {
              return writeTableXlsx(ours, table.headers, table.widths, table.rows);
          }), ours);
    print("  libxlsxwriter", measure(tableRuns, [&] { return lxwTable(theirs, table); }), theirs);

    const Styled styled = makeStyled(40, 14);
    XlsxSheet sheet(QStringLiteral("报告"));
    fillSheet(sheet, styled);
    const QString sheetOurs = dir.filePath(QStringLiteral("sheet-ours.xlsx"));
    const QString sheetTheirs = dir.filePath(QStringLiteral("sheet-lxw.xlsx"));
    const int sheetRuns = 101;
    std::printf("styled sheet 40 x 14, %d runs\n", sheetRuns);
    print("  XlsxSheet::save", measure(sheetRuns, [&] { return sheet.save(sheetOurs); }), sheetOurs);
    print("  XlsxSheet fill + save", measure(sheetRuns, [&] {
              XlsxSheet fresh(QStringLiteral("报告"));
              fillSheet(fresh, styled);
              return fresh.save(sheetOurs);
          }), sheetOurs);
    print("  libxlsxwriter", measure(sheetRuns, [&] { return lxwStyled(sheetTheirs, styled); }), sheetTheirs);
    return 0;
}
