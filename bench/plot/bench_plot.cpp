// SPDX-License-Identifier: GPL-3.0-or-later
// Paint time of CurveWidget against QCustomPlot's default line graph, one
// series of 1 000, 30 000 and 1 000 000 points (and the 30 000-point wave
// sampled 1 000 000 times), 1200 x 500 pixels each, min and median ms.
// Run with QT_QPA_PLATFORM=offscreen. Only rendering is timed: the data is
// handed to both charts before the clock starts.

#include "plot/curvewidget.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QSize ImageSize(1200, 500);
const int Warmup = 3;
const int Block = 10;

// A mains-like wave (period in samples) with deterministic noise and
// occasional spikes, so neither chart gets a trivially flat line.
QVector<double> makeData(int count, double period)
{
    QVector<double> v(count);
    quint32 seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (seed >> 8) / double(1 << 24) - 0.5;
        v[i] = 311.0 * std::sin(2.0 * M_PI * i / period) + 8.0 * noise + (i % 9973 == 0 ? 120.0 : 0.0);
    }
    return v;
}

struct Timing
{
    double min;
    double median;
};

// Alternates the two renderers in blocks of repetitions, so that a busy
// machine slows both alike while each keeps its data in the caches as it
// would when it repaints on its own.
QPair<Timing, Timing> measure(int repetitions, const std::function<void()> &first,
                              const std::function<void()> &second)
{
    for (int i = 0; i < Warmup; ++i) {
        first();
        second();
    }
    QVector<double> ms[2];
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; i += Block) {
        int k = 0;
        for (const std::function<void()> *render : {&first, &second}) {
            (*render)(); // back in the caches
            for (int j = 0; j < Block; ++j) {
                timer.start();
                (*render)();
                ms[k] << timer.nsecsElapsed() / 1e6;
            }
            ++k;
        }
    }
    Timing result[2];
    for (int k = 0; k < 2; ++k) {
        std::sort(ms[k].begin(), ms[k].end());
        result[k] = {ms[k].first(), ms[k].at(ms[k].size() / 2)};
    }
    return {result[0], result[1]};
}

} // namespace

struct Case
{
    const char *label;
    int count;
    double period;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A 20 kHz capture of 50 Hz mains: 400 samples a period, so a longer
    // series holds more periods and more ink per pixel column. The last
    // case keeps the wave of 30 000 points and only samples it finer.
    const QList<Case> cases{{"1000", 1000, 400.0},
                            {"30000", 30000, 400.0},
                            {"1000000", 1000000, 400.0},
                            {"1000000*", 1000000, 400.0 * 1000000 / 30000}};
    const int repetitions = 100;

    std::printf("%-10s %-12s %10s %10s\n", "points", "chart", "min ms", "median ms");
    QList<Timing> curve;
    for (const Case &c : cases) {
        const int count = c.count;
        const QVector<double> values = makeData(count, c.period);

        CurveWidget widget;
        widget.resize(ImageSize);
        widget.setSeries({CurveSeries{QStringLiteral("U1"), QStringLiteral("V"), QColor(227, 77, 89), values}});

        QVector<double> keys(count);
        for (int i = 0; i < count; ++i)
            keys[i] = i + 1;
        QCustomPlot plot;
        plot.resize(ImageSize);
        plot.addGraph();
        plot.graph(0)->setData(keys, values, true);
        plot.rescaleAxes();
        plot.replot();

        const QPair<Timing, Timing> t = measure(
            repetitions,
            [&widget] {
                // As a child widget paints: without a window background first.
                QImage image(ImageSize, QImage::Format_ARGB32_Premultiplied);
                widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            },
            [&plot] { plot.toPixmap(ImageSize.width(), ImageSize.height()); });
        const Timing ours = t.first;
        const Timing theirs = t.second;
        curve << ours;

        std::printf("%-10s %-12s %10.3f %10.3f\n", c.label, "CurveWidget", ours.min, ours.median);
        std::printf("%-10s %-12s %10.3f %10.3f\n", c.label, "QCustomPlot", theirs.min, theirs.median);
        std::fflush(stdout);
    }
    std::printf("CurveWidget median 1000000 / 30000: %.2f; 1000000* / 30000: %.2f\n",
                curve.at(2).median / curve.at(1).median, curve.at(3).median / curve.at(1).median);
    std::printf("* the 30000-point wave sampled 1000000 times\n");
    return 0;
}
