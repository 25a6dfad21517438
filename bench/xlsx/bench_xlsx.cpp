// SPDX-License-Identifier: GPL-3.0-or-later
// Times the two workbook writers beside libxlsxwriter writing the same
// workbooks, in one run on the same disk: a 30000 x 2 numeric table, a
// 40 x 14 styled report-like sheet, and the trend page's export of a day
// at 100 ms with all 66 channels (864 000 rows x 67 columns): deflated as
// the program writes it, stored as it was written before, and by
// libxlsxwriter, with the peak memory of each writer beside the data the
// page holds and, for ours, the longest stall of an event loop served the
// way the page's progress dialog serves it.
//
//   bench_xlsx [--day-only] [--rows N] [--wide]
//
// --rows sets the day-long export's length (past 1 048 575 rows it goes on
// further sheets; stored, past 4 GiB it needs ZIP64 records). --wide
// writes every row twice over (133 columns), so that a full sheet is a
// deflated member of more than 4 GiB, with ZIP64 sizes; it runs the
// deflated writer only.

#include "data/measurementitem.h"
#include "data/trendstore.h"
#include "link/kvcodec.h"
#include "pages/trendrows.h"
#include "sim/simmeter.h"
#include "xlsx/tablexlsx.h"
#include "xlsx/xlsxrowsource.h"
#include "xlsx/xlsxsheet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sched.h>
#include <sys/resource.h>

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

// ---- a day of the trend page: 864 000 rows x 67 columns ----

// Resident and peak resident memory of this process, in bytes (Linux).
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Makes the peak resident size start again from the current one.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct DayRun
{
    double wall = 0;
    double cpu = 0;
    qint64 peakAboveStart = 0;
    qint64 bytes = 0;
    bool ok = false;
    qint64 longestStallMs = -1; // with an event loop only
    qint64 endStallMs = -1;     // the longest after the last row
};

// An event loop served as the trend page's progress serves it (a few
// dozen times a second, from the writer's progress calls), with a timer
// every 5 ms noting the longest time it could not run; the time from the
// last run to the writer's return counts as well.
class StallMeter
{
public:
    StallMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ran(); });
    }
    void start()
    {
        m_clock.start();
        m_served.start();
        m_last = 0;
        m_lastRowAt = std::numeric_limits<qint64>::max();
        m_longest = m_end = 0;
        m_timer.start(5);
    }
    bool progress(qint64 done, qint64 total)
    {
        if (done == total && m_lastRowAt == std::numeric_limits<qint64>::max())
            m_lastRowAt = m_clock.elapsed();
        if (m_served.elapsed() >= 25) {
            m_served.restart();
            QCoreApplication::processEvents();
        }
        return true;
    }
    void stop(DayRun &run)
    {
        ran();
        m_timer.stop();
        run.longestStallMs = m_longest;
        run.endStallMs = m_end;
    }

private:
    void ran()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last;
        m_longest = qMax(m_longest, gap);
        if (now > m_lastRowAt)
            m_end = qMax(m_end, gap);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_served;
    qint64 m_last = 0;
    qint64 m_lastRowAt = 0;
    qint64 m_longest = 0;
    qint64 m_end = 0;
};

DayRun measureDay(const QString &file, const std::function<bool()> &write, StallMeter *stalls = nullptr)
{
    QFile::remove(file);
    DayRun run;
    const qint64 start = statusBytes("VmRSS:");
    const bool reset = resetPeak();
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (stalls)
        stalls->start();
    run.ok = write();
    if (stalls)
        stalls->stop(run);
    run.wall = wall.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds() - cpu;
    run.peakAboveStart = reset ? statusBytes("VmHWM:") - start : -1;
    run.bytes = QFileInfo(file).size();
    return run;
}

// The meter's readings as the trend page records them: all 66 listed
// items, from the simulated meter's data blocks (a few thousand distinct
// ones, repeated).
void fillDay(TrendStore &store, QStringList &keys, qint64 ticks)
{
    const QList<MeasurementItem> items = fullItemList();
    for (const MeasurementItem &item : items) {
        if (!isHiddenItem(item.key))
            keys << item.key;
    }
    store.setChannels(keys);
    SimMeter meter(7);
    QVector<QVector<float>> blocks;
    for (int i = 0; i < 4096; ++i) {
        meter.advance(0.1);
        const QList<SimMeter::Exchange> out = meter.feed(buildFrame(SimMeter::Address, 0x9A, QByteArray()));
        const QHash<QString, float> values = decodeDataBlock(out.value(0).reply, items);
        QVector<float> row;
        for (const QString &key : qAsConst(keys))
            row << values.value(key);
        blocks << row;
    }
    const int start = 8 * 3600 * 1000;
    for (qint64 t = 0; t < ticks; ++t)
        store.append(int((start + 100 * t) % 86400000), blocks.at(int(t % blocks.size())).constData());
}

QStringList dayHeaders(const QStringList &keys)
{
    QHash<QString, MeasurementItem> byKey;
    for (const MeasurementItem &item : fullItemList())
        byKey.insert(item.key, item);
    QStringList headers{QStringLiteral("时间")};
    for (const QString &key : keys) {
        const MeasurementItem item = byKey.value(key);
        headers << (item.unit.isEmpty() ? item.name : QStringLiteral("%1(%2)").arg(item.name, item.unit));
    }
    return headers;
}

// The same rows through libxlsxwriter in its constant-memory mode (each
// row goes to a temporary file as it is written; the sheet is compressed
// into the package at the end): the time as a string, every sample as the
// number the trend export stores, its value rounded to 6 decimals.
bool lxwDay(const QString &path, const TrendStore &store, const QStringList &headers, const QString &tmpdir)
{
    QByteArray tmp = tmpdir.toLocal8Bit();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data();
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(path.toLocal8Bit().constData(), &options);
    const qint64 perSheet = SheetRowLimit - 1;
    const int channels = store.channels().size();
    QList<QByteArray> headerBytes;
    for (const QString &h : headers)
        headerBytes << h.toUtf8();
    lxw_worksheet *ws = nullptr;
    char time[13];
    for (qint64 r = 0; r < store.tickCount(); ++r) {
        const qint64 at = r % perSheet;
        if (at == 0) {
            const QByteArray name = (r == 0 ? QStringLiteral("电能数据")
                                            : QStringLiteral("电能数据 (%1)").arg(r / perSheet + 1)).toUtf8();
            ws = workbook_add_worksheet(wb, name.constData());
            worksheet_set_column(ws, 0, lxw_col_t(channels), 14, nullptr);
            for (int c = 0; c < headerBytes.size(); ++c)
                worksheet_write_string(ws, 0, lxw_col_t(c), headerBytes.at(c).constData(), nullptr);
        }
        const auto row = lxw_row_t(at + 1);
        TrendStore::formatTime(store.timeOfDay(r), time);
        worksheet_write_string(ws, row, 0, time, nullptr);
        for (int c = 0; c < channels; ++c)
            worksheet_write_number(ws, row, lxw_col_t(c + 1), std::round(double(store.sample(c, r)) * 1e6) / 1e6,
                                   nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

double mb(qint64 bytes)
{
    return bytes / 1048576.0;
}

void printDay(const char *name, const DayRun &r)
{
    std::printf("  %-34s %7.1f s wall %7.1f s CPU   peak %+7.1f MB   %9.1f MB file%s\n", name, r.wall, r.cpu,
                mb(r.peakAboveStart), mb(r.bytes), r.ok ? "" : "   WRITE FAILED");
    if (r.longestStallMs >= 0)
        std::printf("  %-34s event loop: longest stall %lld ms, after the last row %lld ms\n", "",
                    static_cast<long long>(r.longestStallMs), static_cast<long long>(r.endStallMs));
}

// What the tests' independent reader (zipfile, openpyxl) says of the file:
// every CRC, the sheets and the end of each sheet part.
void checkDay(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral(KV_PYTHON), {QStringLiteral(KV_ROWS_SCRIPT), file, QString()});
    if (!python.waitForFinished(1800000) || python.exitCode() != 0) {
        std::printf("  independent reader: FAILED %s\n", python.readAllStandardError().constData());
        return;
    }
    const QJsonObject book = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QStringList sheets;
    for (const QJsonValue &s : book.value(QStringLiteral("sheets")).toArray())
        sheets << s.toObject().value(QStringLiteral("name")).toString();
    const QString tail = book.value(QStringLiteral("tails")).toObject().value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheets.size())).toString();
    std::printf("  independent reader: CRCs %s, sheets %s, last sheet ends ...%s\n",
                book.value(QStringLiteral("crcOk")).toBool() ? "ok" : "BAD", qPrintable(sheets.join(QStringLiteral(", "))),
                qPrintable(tail.right(90)));
}

// The trend rows written `times` times over in each row.
class RepeatedRows : public XlsxRowSource
{
public:
    RepeatedRows(XlsxRowSource &rows, int times) : m_rows(rows), m_times(times) {}
    qint64 rowCount() const override { return m_rows.rowCount(); }
    void writeRow(qint64 row, XlsxRow &cells) override
    {
        for (int i = 0; i < m_times; ++i)
            m_rows.writeRow(row, cells);
    }

private:
    XlsxRowSource &m_rows;
    int m_times;
};

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : QThread::idealThreadCount();
}

void benchDay(const QTemporaryDir &dir, qint64 ticks, bool wide)
{
    const qint64 before = statusBytes("VmRSS:");
    TrendStore store;
    QStringList keys;
    fillDay(store, keys, ticks);
    QStringList headers = dayHeaders(keys);
    const int times = wide ? 2 : 1;
    if (wide)
        headers = headers + headers;
    const qint64 held = statusBytes("VmRSS:") - before;
    std::printf("day-long trend export: %lld rows x %d columns (%d channels at 100 ms%s)\n",
                static_cast<long long>(ticks), int(headers.size()), int(keys.size()), wide ? ", every row twice" : "");
    std::printf("  data held by the page: %.1f MB in the store (%.1f MB resident)\n", mb(store.memoryBytes()),
                mb(held));
    std::printf("  cores this process may use: %d; deflate threads: %d\n", usableCores(),
                XlsxPackageWriter::deflateThreads());
    const QList<int> widths = QVector<int>(headers.size(), 14).toList();
    StallMeter stalls;
    const auto progress = [&stalls](qint64 done, qint64 total) { return stalls.progress(done, total); };
    const auto ourDay = [&](const QString &file, const XlsxPackageOptions &options) {
        TrendRows trend(store);
        RepeatedRows rows(trend, times);
        return writeTableXlsx(file, headers, widths, rows, progress, options);
    };

    const QString ours = dir.filePath(QStringLiteral("day-ours.xlsx"));
    const DayRun deflated = measureDay(ours, [&] { return ourDay(ours, XlsxPackageOptions()); }, &stalls);
    printDay("writeTableXlsx, deflated", deflated);
    checkDay(ours);
    QFile::remove(ours);
    if (wide)
        return;

    XlsxPackageOptions storedOnly;
    storedOnly.deflateAbove = XlsxPackageOptions::NeverDeflate;
    const DayRun stored = measureDay(ours, [&] { return ourDay(ours, storedOnly); }, &stalls);
    printDay("writeTableXlsx, stored", stored);
    QFile::remove(ours);

    const QString theirs = dir.filePath(QStringLiteral("day-lxw.xlsx"));
    const DayRun lxw = measureDay(theirs, [&] { return lxwDay(theirs, store, headers, dir.path()); });
    printDay("libxlsxwriter, constant memory", lxw);
    QFile::remove(theirs);
    std::printf("  deflated / stored: %.2f of the time, %.2f of the size\n", deflated.wall / stored.wall,
                double(deflated.bytes) / double(stored.bytes));
    std::printf("  deflated / libxlsxwriter: %.2f of the time, %.3f of the size; peak above the data held: %.1f MB\n",
                deflated.wall / lxw.wall, double(deflated.bytes) / double(lxw.bytes), mb(deflated.peakAboveStart));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    const QStringList args = QCoreApplication::arguments();
    const int rowsAt = args.indexOf(QStringLiteral("--rows"));
    const bool wide = args.contains(QStringLiteral("--wide"));
    const qint64 dayRows = rowsAt > 0 ? args.value(rowsAt + 1).toLongLong() : wide ? SheetRowLimit - 1 : 864000;
    if (args.contains(QStringLiteral("--day-only")) || wide) {
        benchDay(dir, dayRows, wide);
        return 0;
    }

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

    benchDay(dir, dayRows, false);
    return 0;
}
