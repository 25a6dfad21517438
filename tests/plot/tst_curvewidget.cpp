// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/curvewidget.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using Points = QVector<double>;
using SeriesList = QList<CurveSeries>;
// Needed for SeriesList as a test column, which QTest stores in a QVariant.
Q_DECLARE_METATYPE(CurveSeries)

namespace {

// Far enough apart that nearColor() cannot take one for another even at its widest tolerance here,
// 60: the closest pair, Blue and Green, still differs by 110 in green and 190 in blue.
const QColor Red(220, 20, 30);
const QColor Blue(20, 60, 230);
const QColor Green(20, 170, 40);

CurveSeries makeSeries(const QString &name, const QColor &color, const Points &points,
                       const QString &unit = QString())
{
    return CurveSeries{name, unit, color, points};
}

// Seven is the number of labels the x axis gives in these tests, however few points there are.
QStringList repeated(const QString &label, int count = 7)
{
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << label;
    return labels;
}

// Each value equals its index, so the values left after trimming tell which samples were kept.
Points ramp(int count)
{
    Points p(count);
    for (int i = 0; i < count; ++i)
        p[i] = i;
    return p;
}

// Paints the widget without showing it. The white fill makes unpainted pixels read as blank in
// isWhite() and anyInk().
QImage render(CurveWidget &w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

// Chart chrome (card, grid, axes, texts) is grey; only curves and legend
// swatches carry a saturated colour.
bool saturated(QRgb px)
{
    const int hi = std::max({qRed(px), qGreen(px), qBlue(px)});
    const int lo = std::min({qRed(px), qGreen(px), qBlue(px)});
    // Grey has equal channels and gives about 0. Red over white gives 200 times its coverage, so
    // an antialiased edge counts from about 30 % coverage on; fainter ink is missed.
    return hi - lo > 60;
}

bool nearColor(QRgb px, const QColor &c, int tolerance = 40)
{
    return std::abs(qRed(px) - c.red()) <= tolerance && std::abs(qGreen(px) - c.green()) <= tolerance
        && std::abs(qBlue(px) - c.blue()) <= tolerance;
}

bool isWhite(QRgb px)
{
    return qRed(px) > 250 && qGreen(px) > 250 && qBlue(px) > 250;
}

// The area is clipped to the image first, so callers may pass rectangles reaching over its edge;
// one wholly outside or empty counts 0. QRect's right() and bottom() are the last pixels inside,
// hence the inclusive loops.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &pred)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(image.pixel(x, y)) ? 1 : 0;
    return n;
}

bool anyInk(const QImage &image, const QRect &area)
{
    return countPixels(image, area, [](QRgb px) { return !isWhite(px); }) > 0;
}

// First and last column (or row) of area that holds a pixel matching pred,
// or (-1, -1).
QPair<int, int> extent(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &pred,
                       Qt::Orientation along = Qt::Horizontal)
{
    // Scans strips one pixel wide across the chosen direction. The first hit is kept and the last
    // is overwritten at every hit, so blank strips between the two do not show in the result.
    const bool columns = along == Qt::Horizontal;
    const int from = columns ? area.left() : area.top();
    const int to = columns ? area.right() : area.bottom();
    int first = -1;
    int last = -1;
    for (int i = from; i <= to; ++i) {
        const QRect line = columns ? QRect(i, area.top(), 1, area.height()) : QRect(area.left(), i, area.width(), 1);
        if (countPixels(image, line, pred) > 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

// The chart's mapping from value to pixel row: r.lo lies on the bottom edge and r.hi on the top
// one, as y grows downwards. With a range of 4.5 to 5.5, a value of 5 is at half height. r.hi must
// differ from r.lo.
double yOf(const QRectF &plot, const CurveWidget::Range &r, double v)
{
    return plot.bottom() - plot.height() * (v - r.lo) / (r.hi - r.lo);
}

} // namespace

// Checks the chart widget in two ways: by what its accessors return (range, labels, plot
// rectangle, stored series) and by counting pixels in a picture painted off screen. The pixel
// tests take their search areas from plotRect() and computeRange(), so geometry() and
// computeRange() are the ones to look at first when many fail together.
class TestCurveWidget : public QObject
{
    Q_OBJECT

private slots:
    void computeRange_data();
    void computeRange();
    void xLabels_data();
    void xLabels();
    void geometry();
    void rolling_data();
    void rolling();
    void envelopeChosenByLength_data();
    void envelopeChosenByLength();
    void envelopeKeepsSpikes_data();
    void envelopeKeepsSpikes();
    void placeholders_data();
    void placeholders();
    void notFiniteIsAGap_data();
    void notFiniteIsAGap();
    void singlePoint();
    void shorterSeriesEndsEarly();
    void laterSeriesOnTop();
    void legendWraps_data();
    void legendWraps();
    void repaintShowsChanges();
    void wideTickLabelsStayInside();
};

// The expected limits follow two rules. A real spread gets 8 % of itself on either side: 0 to 5
// adds 0.4 and gives -0.4 to 5.4. A constant gets 10 % of its magnitude: 230 adds 23 and gives 207
// to 253.
void TestCurveWidget::computeRange_data()
{
    QTest::addColumn<Points>("first");
    QTest::addColumn<Points>("second");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");

    QTest::newRow("0 to 5") << Points{0, 1, 2, 3, 4, 5} << Points{} << -0.4 << 5.4;
    QTest::newRow("constant 230") << Points{230, 230, 230} << Points{} << 207.0 << 253.0;
    QTest::newRow("constant -50") << Points{-50, -50} << Points{} << -55.0 << -45.0;
    QTest::newRow("single point") << Points{5} << Points{} << 4.5 << 5.5;
    QTest::newRow("constant zero") << Points{0, 0} << Points{} << -1.0 << 1.0;
    // Ten per cent of so small a value would leave a range of practically no height, so it is
    // widened by 1 like zero. The 1e-10 is still checked: QCOMPARE tolerates a relative difference
    // of only about 1e-12.
    QTest::newRow("tiny constant") << Points{1e-10} << Points{} << -1.0 + 1e-10 << 1.0 + 1e-10;
    QTest::newRow("negative spread") << Points{-2, -10, -6} << Points{} << -10.64 << -1.36;
    QTest::newRow("spread across zero") << Points{-3, 7} << Points{} << -3.8 << 7.8;
    // A spread of 1 beside 1e13 is handled as a constant: 10 % of the magnitude, 1e12, is added on
    // either side, not 8 % of 1.
    QTest::newRow("negligible spread") << Points{1e13, 1e13 + 1} << Points{} << 9e12 << 1.1e13 + 1;
    QTest::newRow("over two series") << Points{1, 2} << Points{-3} << -3.4 << 2.4;
    QTest::newRow("empty series ignored") << Points{} << Points{7} << 6.3 << 7.7;
}

void TestCurveWidget::computeRange()
{
    QFETCH(Points, first);
    QFETCH(Points, second);
    QFETCH(double, lo);
    QFETCH(double, hi);

    const CurveWidget::Range r =
        CurveWidget::computeRange({makeSeries("a", Red, first), makeSeries("b", Blue, second)});
    QCOMPARE(r.lo, lo);
    QCOMPARE(r.hi, hi);
}

// The seven labels divide the span from first to last point into six equal parts. With 49 points a
// part is 48 / 6 = 8 samples, so labels from 2 run 2, 10, 18 and on to 50.
void TestCurveWidget::xLabels_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("points");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("defaults") << 1.0 << 1.0 << 7 << QStringList{"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("from 2, 49 points") << 2.0 << 1.0 << 49
                                       << QStringList{"2", "10", "18", "26", "34", "42", "50"};
    // Three sample steps over six parts put the labels at 1, 1.5, 2, 2.5, 3, 3.5 and 4. The 2.5
    // must read "3"; rounding halves to even would give "2".
    QTest::newRow("halves round up") << 1.0 << 1.0 << 4 << QStringList{"1", "2", "2", "3", "3", "4", "4"};
    QTest::newRow("single point") << 3.0 << 1.0 << 1 << repeated("3");
    QTest::newRow("step 2") << 0.0 << 2.0 << 7 << QStringList{"0", "2", "4", "6", "8", "10", "12"};
    QTest::newRow("step 0.5") << 0.0 << 0.5 << 7
                              << QStringList{"0.00", "0.50", "1.00", "1.50", "2.00", "2.50", "3.00"};
    QTest::newRow("step 0.02") << 0.0 << 0.02 << 601
                               << QStringList{"0.00", "2.00", "4.00", "6.00", "8.00", "10.00", "12.00"};
    QTest::newRow("step 0.01") << 0.0 << 0.01 << 7
                               << QStringList{"0.00", "0.01", "0.02", "0.03", "0.04", "0.05", "0.06"};
    QTest::newRow("step 0.005") << 0.0 << 0.005 << 601
                                << QStringList{"0.000", "0.500", "1.000", "1.500", "2.000", "2.500", "3.000"};
    // A step of 0 would put every label on the same value, so 1 takes its place; the next two rows
    // fix the limit, where a magnitude of 1e-12 is still replaced and 2e-12 is not.
    QTest::newRow("step 0 becomes 1") << 5.0 << 0.0 << 7
                                      << QStringList{"5", "6", "7", "8", "9", "10", "11"};
    QTest::newRow("step 1e-12 becomes 1") << 0.0 << -1e-12 << 7
                                          << QStringList{"0", "1", "2", "3", "4", "5", "6"};
    // The labels reach only 1.2e-11, which three decimals show as zero. Had the step been replaced
    // by 1, they would read 0 to 6.
    QTest::newRow("step 2e-12 kept") << 0.0 << 2e-12 << 7 << repeated("0.000");
}

void TestCurveWidget::xLabels()
{
    QFETCH(double, x0);
    QFETCH(double, step);
    QFETCH(int, points);
    QFETCH(QStringList, labels);

    CurveWidget w;
    w.setXScale(x0, step);
    // The second series has one point; the labels must span the longest series, not the last one.
    w.setSeries({makeSeries("a", Red, ramp(points)), makeSeries("short", Blue, ramp(1))});
    QCOMPARE(w.xTickLabels(), labels);
    // section() yields what follows the point, or nothing for a whole number, so its length is the
    // number of decimals. The step is read back from the widget because a step near zero was
    // replaced there.
    QCOMPARE(CurveWidget::xLabelDecimals(w.xStep()), labels.first().section('.', 1).size());
}

void TestCurveWidget::geometry()
{
    CurveWidget w;
    w.resize(500, 300);
    const int h = w.fontMetrics().height();
    // Bare chart: 64 px on the left and 14 on the right leave 422 of 500; 12 px above, and one
    // label row plus 8 px below.
    QCOMPARE(w.plotRect(), QRectF(64, 12, 422, 300 - 12 - h - 8));

    w.setSeries({makeSeries("a", Red, ramp(20)), makeSeries("b", Blue, ramp(20))});
    w.setYTitle("y");
    w.setXTitle("x");
    // Two legend rows and the y caption take h + 2 each on top of the 12 px margin. The x caption
    // takes one more h at the bottom.
    const int top = 2 * (h + 2) + 12 + h + 2;
    const QRectF plot = w.plotRect();
    QCOMPARE(plot, QRectF(64, top, 422, 300 - top - 2 * h - 8));
    // 50 px is less than the margins alone; the rectangle stops shrinking at 10 by 10 instead of
    // turning negative.
    QCOMPARE(w.plotRect(QSize(50, 50)), QRectF(64, top, 10, 10));

    // The drawn axes sit on that rectangle, the caption below the x labels.
    const QImage image = render(w);
    const int left = int(plot.left());
    const int bottom = int(plot.bottom());
    QVERIFY(anyInk(image, QRect(left - 1, top + 5, 2, 10)));
    // The strip between the y labels and the axis stays blank, so the ink found just before is the
    // axis line and not a label touching it.
    QVERIFY(!anyInk(image, QRect(left - 5, top + 5, 3, 10)));
    QVERIFY(anyInk(image, QRect(200, bottom - 1, 10, 2)));
    QVERIFY(anyInk(image, QRect(left, bottom + 4 + h, int(plot.width()), h)));

    // Without its caption the x axis gives the row back, and the plot grows by exactly h.
    w.setXTitle(QString());
    QCOMPARE(w.plotRect().height(), 300.0 - top - h - 8);
}

void TestCurveWidget::rolling_data()
{
    QTest::addColumn<bool>("rolling");
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");

    QTest::newRow("newest 300 of 1000") << true << 300 << 1000 << 300;
    // -1 is a mark for the test only: setMaxPoints() is then not called and the widget's own limit
    // applies.
    QTest::newRow("default limit 600") << true << -1 << 1000 << 600;
    QTest::newRow("shorter than limit") << true << 300 << 100 << 100;
    QTest::newRow("limit 0 keeps all") << true << 0 << 1000 << 1000;
    QTest::newRow("rolling off keeps all") << false << 300 << 1000 << 1000;
}

void TestCurveWidget::rolling()
{
    QFETCH(bool, rolling);
    QFETCH(int, maxPoints);
    QFETCH(int, given);
    QFETCH(int, kept);

    CurveWidget w;
    w.setRolling(rolling);
    if (maxPoints >= 0)
        w.setMaxPoints(maxPoints);
    // The second series is shorter than every limit in use and must come through whole: trimming
    // goes by each series' own length.
    const SeriesList input{makeSeries("long", Red, ramp(given)), makeSeries("short", Blue, ramp(50))};
    w.setSeries(input);

    const SeriesList stored = w.series();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).points.size(), kept);
    // The oldest samples go. Keeping 300 of 1000 leaves the values 700 to 999.
    QCOMPARE(stored.at(0).points.first(), double(given - kept));
    QCOMPARE(stored.at(0).points.last(), double(given - 1));
    QCOMPARE(stored.at(1).points, ramp(50));
    QCOMPARE(input.at(0).points.size(), given); // the caller's list is untouched
    // Labels count the samples kept, not those given: 300 of 1000 are labelled 1 to 300, not 701
    // to 1000.
    QCOMPARE(w.xTickLabels().first(), QString("1"));
    QCOMPARE(w.xTickLabels().last(), QString::number(kept));
}

void TestCurveWidget::envelopeChosenByLength_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("envelope");

    // 600 pixels wide: the plotting area has 522 columns.
    QTest::newRow("short") << 10 << false;
    // The limit itself still draws lines: 2 × 522 = 1044 points are not yet an envelope, 1045 are.
    QTest::newRow("two per column") << 1044 << false;
    QTest::newRow("just above two per column") << 1045 << true;
    QTest::newRow("a million") << 1000000 << true;
}

void TestCurveWidget::envelopeChosenByLength()
{
    QFETCH(int, points);
    QFETCH(bool, envelope);

    CurveWidget w;
    w.resize(600, 300);
    QCOMPARE(w.plotRect().width(), 522.0);
    QCOMPARE(w.drawsEnvelope(points), envelope);
    // Only whole columns count. Twice 522.9 is 1045.8, and with the fraction kept 1045 points
    // would still be drawn as lines.
    QCOMPARE(CurveWidget::usesEnvelope(points, 522.9), envelope);
}

void TestCurveWidget::envelopeKeepsSpikes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<int>>("spikes");

    // The length is no multiple of the 522 columns, so the columns hold unequal numbers of
    // samples; the spike at index 0 tests the very first one.
    QTest::newRow("odd length") << 600 << 1000003 << QList<int>{0, 123457, 876543};
    // 1121 columns × 3 000 000 points overflows 32-bit column bounds.
    QTest::newRow("long, spike on the last sample") << 1200 << 3000000 << QList<int>{1500000, 2999999};
}

void TestCurveWidget::envelopeKeepsSpikes()
{
    QFETCH(int, width);
    QFETCH(int, points);
    QFETCH(QList<int>, spikes);

    // Flat zero with single-sample spikes to +10 and one dip to -10: a
    // decimating plot would lose them, the envelope must draw each one.
    Points data(points, 0.0);
    for (int idx : spikes)
        data[idx] = 10.0;
    // This overwrites whatever is there, so a new data row must not put a spike at a third of its
    // length.
    data[points / 3] = -10.0;
    CurveWidget w;
    w.resize(width, 300);
    w.setSeries({makeSeries("wave", Red, data)});
    QVERIFY(w.drawsEnvelope(points));

    const QImage image = render(w);
    const QRectF plot = w.plotRect();
    const int columns = int(plot.width());
    // Data from -10 to 10 gets a margin of 1.6 on either side, which keeps both the spikes and the
    // dip clear of the plot's edges.
    const CurveWidget::Range range = CurveWidget::computeRange(w.series());
    const int top = int(yOf(plot, range, 10.0));
    const int dip = int(yOf(plot, range, -10.0));
    // The 64-bit index matters: 2999999 times more than 1100 columns exceeds a 32-bit int. The
    // spike at half of 3000000 samples lands half-way across.
    auto column = [&](qint64 idx) { return 64 + int(idx * columns / points); };

    const QRect topBand(64, top - 2, columns, 5);
    int inked = 0;
    for (int idx : spikes) {
        const int x = column(idx);
        QVERIFY2(countPixels(image, QRect(x - 1, top - 2, 3, 5), saturated) > 0, qPrintable(QString::number(idx)));
        // These windows are summed and compared with the whole band below, so spikes in a data row
        // must lie at least five columns apart or their pixels count twice.
        inked += countPixels(image, QRect(x - 2, top - 2, 5, 5), saturated);
    }
    QCOMPARE(countPixels(image, topBand, saturated), inked); // nothing else reaches the top
    QVERIFY(countPixels(image, QRect(column(points / 3) - 1, dip - 2, 3, 5), saturated) > 0);
    // The flat part is drawn all the way across.
    const int zero = int(yOf(plot, range, 0.0));
    // Found by its first and last inked columns. One or two pixels at the ends are allowed for
    // antialiasing.
    const QPair<int, int> span = extent(image, QRect(64, zero - 2, columns, 5), saturated);
    QVERIFY(span.first <= 65);
    QVERIFY(span.second >= 64 + columns - 2);
}

void TestCurveWidget::placeholders_data()
{
    QTest::addColumn<SeriesList>("series");
    QTest::addColumn<bool>("clear");
    // Also the height expected of the message: one line where there are no points, two where all
    // points are zero.
    QTest::addColumn<int>("textLines"); // 0: chart drawn

    const SeriesList two{makeSeries("U", Red, ramp(30), "V"), makeSeries("I", Blue, ramp(30), "A")};
    QTest::newRow("no series") << SeriesList() << false << 1;
    QTest::newRow("empty series")
        << SeriesList{makeSeries("U", Red, Points()), makeSeries("I", Blue, Points())} << false << 1;
    QTest::newRow("cleared points") << two << true << 1;
    // Magnitudes up to 1e-12 count as zero and bring up the message; the last row, with 2e-12,
    // must draw a chart.
    QTest::newRow("all zero") << SeriesList{makeSeries("U", Red, Points{0, 1e-12, -1e-12}),
                                            makeSeries("I", Blue, Points(5, 0.0))}
                              << false << 2;
    QTest::newRow("data") << two << false << 0;
    QTest::newRow("just above zero") << SeriesList{makeSeries("U", Red, Points{0, 2e-12})} << false << 0;
}

void TestCurveWidget::placeholders()
{
    QFETCH(SeriesList, series);
    QFETCH(bool, clear);
    QFETCH(int, textLines);

    CurveWidget w;
    w.resize(600, 320);
    w.setXTitle("samples");
    w.setYTitle("value");
    w.setSeries(series);
    if (clear)
        w.clearPoints();
    QCOMPARE(w.series().size(), series.size()); // the legend stays

    const QImage image = render(w);
    const int h = w.fontMetrics().height();
    const QRect plot = w.plotRect().toRect();

    // Legend swatches for every series, with or without points.
    for (int i = 0; i < series.size(); ++i)
        QVERIFY(countPixels(image, QRect(64, 8, 500, h), [&](QRgb px) { return nearColor(px, series.at(i).color, 10); }) > 0);
    // The y caption is drawn in every case.
    QVERIFY(anyInk(image, QRect(64, w.legendHeight(), 200, h)));

    // One flag decides the four checks that follow: axis, y labels, x labels with caption, and
    // curves must all be there for a chart and all be missing behind a message.
    const bool chart = textLines == 0;
    QCOMPARE(anyInk(image, QRect(plot.left() - 1, plot.top() + 5, 2, plot.height() / 10)), chart); // left axis
    QCOMPARE(anyInk(image, QRect(2, plot.top(), plot.left() - 8, plot.height())), chart);        // y labels
    QCOMPARE(anyInk(image, QRect(plot.left(), plot.bottom() + 3, plot.width(), 2 * h + 2)), chart); // x labels, caption
    QCOMPARE(countPixels(image, plot, saturated) > 0, chart);                                 // curves
    if (chart)
        return;

    // The placeholder text is centred in the plotting area, on one or two lines.
    const QRect inner = plot.adjusted(1, 1, -1, -1);
    auto ink = [](QRgb px) { return !isWhite(px); };
    const QPair<int, int> columns = extent(image, inner, ink);
    const QPair<int, int> rows = extent(image, inner, ink, Qt::Vertical);
    QVERIFY(columns.first > plot.left() + 10);
    QVERIFY(std::abs((columns.first + columns.second) / 2.0 - plot.center().x()) <= 3);
    const int height = rows.second - rows.first + 1;
    // One line of text has to fit into the font height; two lines must be clearly taller than
    // that.
    QVERIFY2(textLines == 1 ? height <= h : height > h + 2, qPrintable(QString::number(height)));
    QVERIFY2(std::abs((rows.first + rows.second) / 2.0 - plot.center().y()) <= h / 4.0,
             qPrintable(QString("%1..%2 in %3").arg(rows.first).arg(rows.second).arg(plot.center().y())));
}

void TestCurveWidget::notFiniteIsAGap_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("gap");

    // Both drawing modes need rows of their own, since each has to skip such values: 200 points
    // are drawn as lines and 20000 as an envelope.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("line, NaN") << 200 << nan;
    QTest::newRow("line, infinity") << 200 << inf;
    QTest::newRow("envelope, NaN") << 20000 << nan;
    QTest::newRow("envelope, -infinity") << 20000 << -inf;
}

// A value the meter sent as NaN or infinity is no point: the range and the
// labels come from the finite values, and the middle third, where the
// series holds nothing else, stays empty but for the one finite sample
// there.
void TestCurveWidget::notFiniteIsAGap()
{
    QFETCH(int, points);
    QFETCH(double, gap);

    Points data(points);
    for (int i = 0; i < points; ++i)
        data[i] = i % 2 ? 4.0 : 6.0;
    // Integer bounds: for 200 points the gap covers samples 66 to 132, and the lone finite one is
    // number 83.
    for (int i = points / 3; i < 2 * points / 3; ++i)
        data[i] = gap;
    const int lonePoint = points * 5 / 12;
    data[lonePoint] = 5.0;
    CurveWidget w;
    w.resize(700, 300);
    w.setSeries({makeSeries("wave", Red, data)});
    // The plot is 622 columns wide, so the change is at 1244 points; 2000 merely tells the two
    // lengths in use apart.
    QCOMPARE(w.drawsEnvelope(points), points > 2000);

    const CurveWidget::Range range = CurveWidget::computeRange(w.series());
    // The finite values span 2, and 8 % of that is 0.16. A NaN or an infinity let into the range
    // would spoil both limits.
    QCOMPARE(range.lo, 4.0 - 0.16);
    QCOMPARE(range.hi, 6.0 + 0.16);
    // Six labels from top to bottom, each 2.32 / 5 = 0.464 below the one before.
    QCOMPARE(w.yTickLabels(), QStringList({"6.16", "5.696", "5.232", "4.768", "4.304", "3.84"}));

    const QImage image = render(w);
    const QRect plot = w.plotRect().toRect();
    const int third = plot.width() / 3;
    // Samples are spread over points - 1 steps: number 83 of 200 is at 622 × 83 / 199, 259 px from
    // the left edge. The blank strips checked on both sides stop a few pixels short of it and of
    // the curve's ends.
    const int lone = plot.left() + plot.width() * lonePoint / (points - 1);
    QVERIFY(countPixels(image, QRect(plot.left() + 2, plot.top(), third - 4, plot.height()), saturated) > 0);
    QCOMPARE(countPixels(image, QRect(plot.left() + third + 3, plot.top(), lone - 4 - (plot.left() + third + 3), plot.height()),
                         saturated),
             0);
    QCOMPARE(countPixels(image, QRect(lone + 5, plot.top(), plot.left() + 2 * third - 3 - (lone + 5), plot.height()),
                         saturated),
             0);
    // Faint where one sample is all a pixel column holds, but there.
    const int mid = int(yOf(QRectF(plot), range, 5.0));
    // A weaker test than saturated(): a red-green difference above 30 is reached at about 15 %
    // coverage.
    QVERIFY(countPixels(image, QRect(lone - 4, mid - 3, 9, 7), [](QRgb px) { return qRed(px) - qGreen(px) > 30; }) > 0);
    // Nothing above or below the sample: it is not joined to the curve on either side of the gap.
    QCOMPARE(countPixels(image, QRect(lone - 4, plot.top(), 9, mid - 4 - plot.top()), saturated), 0);
    QCOMPARE(countPixels(image, QRect(lone - 4, mid + 5, 9, plot.bottom() - mid - 5), saturated), 0);
}

void TestCurveWidget::singlePoint()
{
    CurveWidget w;
    w.resize(600, 300);
    w.setXScale(7, 1);
    w.setSeries({makeSeries("p", Green, Points{5})});

    // A single value of 5 gets 10 % on either side, 4.5 to 5.5, in steps of 0.2.
    QCOMPARE(w.yTickLabels(), QStringList({"5.5", "5.3", "5.1", "4.9", "4.7", "4.5"}));
    // With one point there is no span to divide, so all seven labels show its x value.
    QCOMPARE(w.xTickLabels(), repeated("7"));

    const QImage image = render(w);
    const QRectF plot = w.plotRect();
    const int mid = int(std::round(plot.center().y()));
    // A dot of diameter 5 centred on the left edge, clipped to the plot.
    QCOMPARE(countPixels(image, QRect(64, mid, 2, 1), [](QRgb px) { return nearColor(px, Green, 20); }), 2);
    // The half of the dot that would lie left of the axis must be cut off, and from 4 px inside
    // the plot on there must be no line.
    QCOMPARE(countPixels(image, QRect(60, mid - 4, 4, 9), saturated), 0);
    QCOMPARE(countPixels(image, QRect(68, int(plot.top()), int(plot.width()) - 4, int(plot.height())), saturated), 0);
}

void TestCurveWidget::shorterSeriesEndsEarly()
{
    // Line mode spaces every series by the longest one.
    CurveWidget w;
    w.resize(600, 300);
    w.setSeries({makeSeries("ten", Red, Points(10, 10.0)), makeSeries("hundred", Blue, Points(100, 0.0))});
    QVERIFY(!w.drawsEnvelope(100));

    const QImage image = render(w);
    const QRectF plot = w.plotRect();
    const CurveWidget::Range range = CurveWidget::computeRange(w.series());
    // Both series are flat, at 10 and at 0, so a band of seven rows around each value measures one
    // curve without the other.
    const QRect redBand(0, int(yOf(plot, range, 10.0)) - 3, image.width(), 7);
    const QRect blueBand(0, int(yOf(plot, range, 0.0)) - 3, image.width(), 7);

    const QPair<int, int> red = extent(image, redBand, [](QRgb px) { return nearColor(px, Red, 60); });
    const QPair<int, int> blue = extent(image, blueBand, [](QRgb px) { return nearColor(px, Blue, 60); });
    // Ten points cover 9 of the 99 steps of the longer series: 522 × 9 / 99 is about 47 px, not
    // the full width.
    const double tenthEnd = plot.left() + plot.width() * 9 / 99;
    QCOMPARE(red.first, 64);
    QVERIFY2(std::abs(red.second - tenthEnd) <= 2, qPrintable(QString::number(red.second)));
    QCOMPARE(blue.first, 64);
    QVERIFY(blue.second >= plot.right() - 1);
    QVERIFY(blue.second < plot.right() + 1); // clipped to the plotting area
}

void TestCurveWidget::laterSeriesOnTop()
{
    CurveWidget w;
    w.resize(600, 300);
    const Points same = ramp(40);
    w.setSeries({makeSeries("under", Red, same), makeSeries("over", Blue, same)});
    const QImage image = render(w);
    const QRect plot = w.plotRect().toRect();
    QVERIFY(countPixels(image, plot, [](QRgb px) { return nearColor(px, Blue, 20); }) > 100);
    // The tolerance is wide on purpose, so that red showing at the antialiased edges would be
    // noticed as well.
    QCOMPARE(countPixels(image, plot, [](QRgb px) { return nearColor(px, Red, 60); }), 0);
}

void TestCurveWidget::legendWraps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("rows"); // legend row of each entry

    QTest::newRow("one row") << 1000 << QStringList{"a", "b", "c"} << QList<int>{0, 0, 0};
    QTest::newRow("one entry per row")
        << 300 << QStringList{"A rather long legend label", "Another long legend label", "c"}
        << QList<int>{0, 1, 2};
}

void TestCurveWidget::legendWraps()
{
    QFETCH(int, width);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, rows);

    // Taken by index, so a data row may have at most three names.
    const QList<QColor> colors{Red, Blue, Green};
    SeriesList series;
    for (int i = 0; i < names.size(); ++i)
        series << makeSeries(names.at(i), colors.at(i), ramp(10));
    CurveWidget w;
    w.resize(width, 300);
    w.setSeries(series);

    const QImage image = render(w);
    const int h = w.fontMetrics().height();
    for (int i = 0; i < names.size(); ++i) {
        for (int row = 0; row < names.size(); ++row) {
            // Swatches run from y + 5 to y + 8.5 of their row.
            const QRect swatches(64, 8 + row * (h + 2) + 5, width - 64, 3);
            const int hits = countPixels(image, swatches, [&](QRgb px) { return nearColor(px, colors.at(i), 10); });
            // Each entry is looked for in every row and must be found in its own and in no other.
            QCOMPARE(hits > 0, row == rows.at(i));
        }
    }
    // Every entry has its row reserved, wrapped or not.
    QCOMPARE(w.plotRect().top(), double(names.size() * (h + 2) + 12));
    QVERIFY(anyInk(image, QRect(63, int(w.plotRect().top()) + 3, 2, 5)));
    // The axis starts at the plot's top; the pixels just above it stay blank, so the reserved rows
    // really push the drawing down.
    QVERIFY(!anyInk(image, QRect(63, int(w.plotRect().top()) - 6, 2, 4)));
}

void TestCurveWidget::repaintShowsChanges()
{
    // Repaints reuse what did not change; after any change the picture
    // must equal that of a widget painting the same state for the first time.
    CurveWidget w;
    w.resize(600, 300);
    w.setSeries({makeSeries("a", Red, ramp(10))});
    // Paints w twice and compares the second picture, so whatever the first paint stored is used
    // too. The new widget must be given every property this test changes; one left out here would
    // make the pictures differ without a fault in repainting.
    auto sameAsFresh = [&w] {
        render(w);
        CurveWidget fresh;
        fresh.resize(w.size());
        fresh.setFont(w.font());
        fresh.setXTitle(w.xTitle());
        fresh.setYTitle(w.yTitle());
        fresh.setXScale(w.x0(), w.xStep());
        fresh.setSeries(w.series());
        return render(w) == render(fresh);
    };
    QVERIFY(sameAsFresh());
    w.setSeries({makeSeries("a", Blue, ramp(10))});
    QVERIFY(sameAsFresh());
    w.setSeries({makeSeries("b", Blue, ramp(10), "V")});
    QVERIFY(sameAsFresh());
    w.setXTitle("samples");
    QVERIFY(sameAsFresh());
    w.setYTitle("volts");
    QVERIFY(sameAsFresh());
    w.resize(400, 300);
    QVERIFY(sameAsFresh());
    w.resize(400, 250);
    QVERIFY(sameAsFresh());
    // All zeros switch from the curve to the message, and the next change switches back; neither
    // may leave parts of the other behind.
    w.setSeries({makeSeries("b", Blue, Points(10, 0.0))});
    QVERIFY(sameAsFresh());
    w.setSeries({makeSeries("b", Blue, ramp(10))});
    QVERIFY(sameAsFresh());
    QFont font = w.font();
    // pixelSize() is -1 for a font set in points, hence the fixed 20. Either way the text height
    // changes, and the layout with it.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 4 : 20);
    w.setFont(font);
    QVERIFY(sameAsFresh());
}

void TestCurveWidget::wideTickLabelsStayInside()
{
    // Total power of a generator set, and a primary-side voltage wave: the
    // labels read like "1.587e+04" and "-3.738e+04".
    CurveWidget w;
    w.resize(600, 320);
    w.setSeries({ makeSeries("P", Red, Points{ 23950, 24010, 23890 }) });
    // A precondition: the top of the range is 24010 + 9.6, and only labels in this long form need
    // more than the usual 64 px.
    QVERIFY(w.yTickLabels().first().contains("e+04"));
    const QFontMetrics fm = w.fontMetrics();
    int widest = 0;
    for (const QString &label : w.yTickLabels())
        widest = std::max(widest, fm.horizontalAdvance(label));
    const QRectF plot = w.plotRect();
    // Labels end 6 px left of the axis. The widest must still start at least 2 px inside the card.
    QVERIFY2(plot.left() - 6 - widest >= 2, qPrintable(QString::number(plot.left())));
    // The right margin stays at 14 px: the room for wide labels is taken from the plot.
    QCOMPARE(plot.width(), 600 - plot.left() - 14);
    // Nothing is drawn at the very edge of the card: no label is cut off.
    const QImage image = render(w);
    QVERIFY(!anyInk(image, QRect(1, int(plot.top()), 1, int(plot.height()))));
    // The left axis moved with the plot.
    QVERIFY(anyInk(image, QRect(int(plot.left()) - 1, int(plot.top()) + 5, 2, 10)));

    // Ordinary values keep the usual edge.
    w.setSeries({ makeSeries("U", Red, Points{ 229.5, 230.4 }) });
    QCOMPARE(w.plotRect().left(), 64.0);

    // A load step against time: the last x label, "4.995", is centred on
    // the plot's right edge, 14 px from the card's, and wider than twice
    // that; it moves left instead of running over the edge.
    w.setSeries({ makeSeries("U", Red, ramp(1000)) });
    w.setXScale(0, 0.005);
    w.setXTitle("s"); // keeps the label row clear of the card's rounded corner
    QCOMPARE(w.xTickLabels().last(), QString("4.995"));
    // Guards the test itself: half a label of 28 px or less would fit into the 14 px margin, and
    // nothing would have to move.
    QVERIFY(fm.horizontalAdvance("4.995") > 28);
    const QRectF timePlot = w.plotRect();
    const QImage timeImage = render(w);
    const QRect labelRow(0, int(timePlot.bottom()) + 4, w.width(), fm.height());
    QVERIFY(!anyInk(timeImage, QRect(w.width() - 3, labelRow.top(), 2, labelRow.height())));
    const auto text = [](QRgb px) { return qRed(px) < 200; };
    // The search starts 60 px left of the plot's edge to leave out the label before the last,
    // which is centred a sixth of the plot's width away.
    const QPair<int, int> last =
        extent(timeImage, QRect(int(timePlot.right()) - 60, labelRow.top(), 60 + 12, labelRow.height()), text);
    QVERIFY(last.first >= 0);
    // The advance includes the blank space beside the glyphs, so the ink may be up to 4 px
    // narrower than it.
    QVERIFY(last.second - last.first + 1 >= fm.horizontalAdvance("4.995") - 4); // whole, not cut
}

QTEST_MAIN(TestCurveWidget)
#include "tst_curvewidget.moc"
