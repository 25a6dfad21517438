// SPDX-License-Identifier: GPL-3.0-or-later
// The report on paper, for a whole session (eleven load steps, every test
// result synced, the verdict): the time to write its PDF (the report on
// page 1, the verdict on page 2, fonts embedded), which the preview's
// 导出 PDF and "--export-report x.pdf" spend; target: under 1 s. Beside it
// the preview's HTML and the workbook.
//
// The first PDF of a process pays for loading the fonts; it is shown on
// its own, then the spread over further runs. Run with
// QT_QPA_PLATFORM=offscreen (set here when nothing else is chosen).

#include "reportsession.h"

#include "report/reportdocument.h"
#include "report/reportpdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 20;

struct Spread
{
    double first = 0;
    double median = 0;
    double worst = 0; // of the runs after the first
};

Spread measure(const std::function<bool()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i <= Runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "bench_report: writing failed\n");
            std::exit(1);
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    Spread s;
    s.first = ms.front();
    std::vector<double> rest(ms.begin() + 1, ms.end());
    std::sort(rest.begin(), rest.end());
    s.median = rest.at(rest.size() / 2);
    s.worst = rest.back();
    return s;
}

void print(const char *what, const Spread &s, qint64 bytes)
{
    std::printf("%-34s first %8.1f ms   median %8.1f ms   worst %8.1f ms   %8lld bytes\n", what, s.first, s.median,
                s.worst, static_cast<long long>(bytes));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const ReportData data = wholeSession();
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString xlsx = dir.filePath(QStringLiteral("report.xlsx"));

    std::printf("A whole session's report, %d runs after the first\n\n", Runs);
    // The PDF first, so its first run is the process's first font use.
    const Spread pdfTime = measure([&] { return writeReportPdf(pdf, reportPreviewParts(data)); });
    const Spread html = measure([&] { return reportPreviewParts(data).size() == 2; });
    const Spread book = measure([&] { return writeReportXlsx(xlsx, data); });
    print("PDF (preview HTML + 2 pages)", pdfTime, QFileInfo(pdf).size());
    print("preview HTML (report + verdict)", html, 0);
    print("workbook", book, QFileInfo(xlsx).size());
    std::printf("\nPDF target: under 1000 ms; %s\n", pdfTime.first < 1000 && pdfTime.worst < 1000 ? "met" : "MISSED");
    return 0;
}
