// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/curvewidget.h"

#include "text/uitext.h"
#include "plot/curveraster.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const int PlotLeft = 64;      // left edge of the legend, and of the plot for labels up to 56 px
const int LabelGap = 6;       // between a y tick label and the plot
const int LabelInset = 2;     // between a y tick label and the card edge
const int YTicks = 5;         // intervals between horizontal grid lines
const int XTicks = 6;         // intervals between vertical grid lines
const double ZeroLimit = 1e-12;

constexpr QRgb CardBorder = qRgb(228, 231, 237);
constexpr QRgb CardFill = qRgb(255, 255, 255);
constexpr QRgb LegendText = qRgb(48, 49, 51);
constexpr QRgb YCaptionText = qRgb(96, 98, 102);
constexpr QRgb PlaceholderText = qRgb(168, 171, 178);
constexpr QRgb TickText = qRgb(144, 147, 153);
constexpr QRgb GridLine = qRgb(238, 241, 245);
constexpr QRgb AxisLine = qRgb(220, 223, 230);

struct Extremes
{
    double mn = 0.0;
    double mx = 0.0;
    bool any = false; // at least one finite point was seen

    // lo > hi: the values held no finite number, nothing to add.
    void add(double lo, double hi)
    {
        if (!(lo <= hi))
            return;
        mn = any ? std::min(mn, lo) : lo;
        mx = any ? std::max(mx, hi) : hi;
        any = true;
    }
    bool allZero() const { return mn >= -ZeroLimit && mx <= ZeroLimit; }
};

// Smallest and largest of v[0, count), values that are not finite (NaN or
// infinity from the meter) ignored; lo > hi when there is none. This scan
// is the only per-point work when painting a long series, so it runs on
// SSE2 where available, with independent chains to stay at min/max
// throughput.
void scanExtremes(const double *v, qint64 count, double &lo, double &hi)
{
    double mn = std::numeric_limits<double>::infinity();
    double mx = -mn;
    qint64 i = 0;
#ifdef __SSE2__
    if (count >= 8) {
        __m128d mn0 = _mm_set1_pd(mn), mn1 = mn0, mn2 = mn0, mn3 = mn0;
        __m128d mx0 = _mm_set1_pd(mx), mx1 = mx0, mx2 = mx0, mx3 = mx0;
        const __m128d zero = _mm_setzero_pd();
        // v + v × 0 is v for a finite v and NaN for an infinity.
        auto finite = [zero](__m128d x) { return _mm_add_pd(x, _mm_mul_pd(x, zero)); };
        for (; i + 8 <= count; i += 8) {
            // The new value first: minpd/maxpd return the second operand
            // when one of them is NaN.
            const __m128d a = finite(_mm_loadu_pd(v + i));
            const __m128d b = finite(_mm_loadu_pd(v + i + 2));
            const __m128d c = finite(_mm_loadu_pd(v + i + 4));
            const __m128d d = finite(_mm_loadu_pd(v + i + 6));
            mn0 = _mm_min_pd(a, mn0);
            mx0 = _mm_max_pd(a, mx0);
            mn1 = _mm_min_pd(b, mn1);
            mx1 = _mm_max_pd(b, mx1);
            mn2 = _mm_min_pd(c, mn2);
            mx2 = _mm_max_pd(c, mx2);
            mn3 = _mm_min_pd(d, mn3);
            mx3 = _mm_max_pd(d, mx3);
        }
        double lanes[2];
        _mm_storeu_pd(lanes, _mm_min_pd(_mm_min_pd(mn0, mn1), _mm_min_pd(mn2, mn3)));
        mn = std::min(lanes[0], lanes[1]);
        _mm_storeu_pd(lanes, _mm_max_pd(_mm_max_pd(mx0, mx1), _mm_max_pd(mx2, mx3)));
        mx = std::max(lanes[0], lanes[1]);
    }
#endif
    for (; i < count; ++i) {
        if (!std::isfinite(v[i]))
            continue;
        mn = v[i] < mn ? v[i] : mn;
        mx = v[i] > mx ? v[i] : mx;
    }
    lo = mn;
    hi = mx;
}

// Per pixel column c, the largest and smallest sample of the slice
// [c*m/C, (c+1)*m/C), stored as the pair (max, min) at out[2c]; max < min
// for a column without a finite sample. The products are 64-bit so long
// series cannot overflow.
void columnExtremes(const QVector<double> &points, int columns, double *out)
{
    const qint64 m = points.size();
    const double *v = points.constData();
    for (int c = 0; c < columns; ++c) {
        const qint64 start = qint64(c) * m / columns;
        const qint64 end = std::min(m, std::max(start + 1, qint64(c + 1) * m / columns));
        scanExtremes(v + start, end - start, out[2 * c + 1], out[2 * c]);
    }
}

// Extremes over all points. With columns > 0 the series drawn as envelopes
// get their column extremes appended to envelopes (in series order), so a
// long series is read only once per paint.
Extremes seriesExtremes(const QList<CurveSeries> &series, int columns, QVector<double> *envelopes)
{
    Extremes ext;
    for (const CurveSeries &s : series) {
        const qint64 m = s.points.size();
        if (m == 0)
            continue;
        if (envelopes && CurveWidget::usesEnvelope(m, columns)) {
            const int offset = envelopes->size();
            envelopes->resize(offset + 2 * columns);
            double *pairs = envelopes->data() + offset;
            columnExtremes(s.points, columns, pairs);
            for (int c = 0; c < columns; ++c)
                ext.add(pairs[2 * c + 1], pairs[2 * c]);
        } else {
            double lo, hi;
            scanExtremes(s.points.constData(), m, lo, hi);
            ext.add(lo, hi);
        }
    }
    return ext;
}

CurveWidget::Range rangeFor(const Extremes &ext)
{
    const double mn = ext.mn;
    const double mx = ext.mx;
    double margin;
    if (std::min(std::abs(mx), std::abs(mn)) < (mx - mn) * 1e12)
        margin = 0.08 * (mx - mn);
    else // constant data, or a spread negligible against the values
        margin = std::abs(mn) > 1e-9 ? 0.1 * std::abs(mn) : 1.0;
    return {mn - margin, mx + margin};
}

QStringList yLabels(const CurveWidget::Range &range)
{
    QStringList labels;
    for (int k = 0; k <= YTicks; ++k)
        labels << QString::number(range.hi - (range.hi - range.lo) * k / YTicks, 'g', 4);
    return labels;
}

// The box a square-capped 1-pixel pen covers along a horizontal or vertical
// line. Qt fills antialiased rectangles span by span but strokes thin
// antialiased lines pixel by pixel.
QRectF lineBox(const QPointF &a, const QPointF &b)
{
    return QRectF(a, b).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
}

double gridY(const QRectF &plot, int k)
{
    return plot.top() + k * plot.height() / YTicks;
}

double gridX(const QRectF &plot, int k)
{
    return plot.left() + k * plot.width() / XTicks;
}

void fillBoxes(QPainter &painter, const QRectF *boxes, int count, QRgb color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(color));
    painter.drawRects(boxes, count);
    painter.setBrush(Qt::NoBrush);
}

// Calls draw(first, end) for every run [first, end) of the indices below
// count that are not gaps.
template <typename Gap, typename Draw>
void forEachRun(int count, Gap gap, Draw draw)
{
    int first = 0;
    while (first < count) {
        while (first < count && gap(first))
            ++first;
        int end = first;
        while (end < count && !gap(end))
            ++end;
        if (end > first)
            draw(first, end);
        first = end;
    }
}

QString legendLabel(const CurveSeries &s)
{
    return s.unit.isEmpty() ? s.name : QStringLiteral("%1 (%2)").arg(s.name, s.unit);
}

} // namespace

CurveWidget::CurveWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(200);
    // The card is rounded: the corners outside it show the parent.
    setAutoFillBackground(false);
}

void CurveWidget::setSeries(const QList<CurveSeries> &series)
{
    m_series = series;
    if (m_rolling && m_maxPoints > 0) {
        for (int i = 0; i < m_series.size(); ++i) {
            const int size = m_series.at(i).points.size();
            if (size > m_maxPoints)
                m_series[i].points = m_series.at(i).points.mid(size - m_maxPoints);
        }
    }
    m_plotLeft = -1;
    update();
}

void CurveWidget::clearPoints()
{
    // Assigning an empty vector drops a shared buffer without copying it.
    for (CurveSeries &s : m_series)
        s.points = QVector<double>();
    m_plotLeft = -1;
    update();
}

void CurveWidget::setXTitle(const QString &title)
{
    m_xTitle = title;
    update();
}

void CurveWidget::setYTitle(const QString &title)
{
    m_yTitle = title;
    update();
}

void CurveWidget::setXScale(double x0, double step)
{
    m_x0 = x0;
    m_step = std::abs(step) <= ZeroLimit ? 1.0 : step;
    update();
}

void CurveWidget::setRolling(bool rolling)
{
    m_rolling = rolling;
    update();
}

void CurveWidget::setMaxPoints(int maxPoints)
{
    m_maxPoints = maxPoints;
    update();
}

int CurveWidget::legendHeight() const
{
    return m_series.size() * (fontMetrics().height() + 2) + 12;
}

QRectF CurveWidget::plotRect(const QSize &size) const
{
    const int h = fontMetrics().height();
    const int top = legendHeight() + (m_yTitle.isEmpty() ? 0 : h + 2);
    const int captionRows = m_xTitle.isEmpty() ? 1 : 2;
    const int left = plotLeft();
    const int width = std::max(10, size.width() - left - 14);
    const int height = std::max(10, size.height() - top - captionRows * h - 8);
    return QRectF(left, top, width, height);
}

int CurveWidget::plotLeft() const
{
    // Large values read like "-3.738e+04", wider than the 56 px the labels
    // normally get; the plot then moves right rather than cut them off.
    if (m_plotLeft < 0) {
        int widest = 0;
        if (longestSeries() > 0) {
            const QFontMetrics fm = fontMetrics();
            for (const QString &label : yTickLabels())
                widest = std::max(widest, fm.horizontalAdvance(label));
        }
        m_plotLeft = std::max(PlotLeft, LabelInset + widest + LabelGap);
    }
    return m_plotLeft;
}

void CurveWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_plotLeft = -1;
    QWidget::changeEvent(event);
}

int CurveWidget::longestSeries() const
{
    int maxN = 0;
    for (const CurveSeries &s : m_series)
        maxN = std::max(maxN, s.points.size());
    return maxN;
}

bool CurveWidget::usesEnvelope(qint64 pointCount, double plotWidth)
{
    const qint64 columns = std::max<qint64>(1, qint64(plotWidth));
    return pointCount > 2 * columns;
}

bool CurveWidget::drawsEnvelope(int pointCount) const
{
    return usesEnvelope(pointCount, plotRect().width());
}

CurveWidget::Range CurveWidget::computeRange(const QList<CurveSeries> &series)
{
    return rangeFor(seriesExtremes(series, 0, nullptr));
}

bool CurveWidget::isAllZero(const QList<CurveSeries> &series)
{
    return seriesExtremes(series, 0, nullptr).allZero();
}

int CurveWidget::xLabelDecimals(double step)
{
    if (step >= 1.0)
        return 0;
    return step >= 0.01 ? 2 : 3;
}

QStringList CurveWidget::yTickLabels() const
{
    return yLabels(computeRange(m_series));
}

QStringList CurveWidget::xTickLabels() const
{
    const qint64 last = std::max(0, longestSeries() - 1);
    const int decimals = xLabelDecimals(m_step);
    QStringList labels;
    for (int k = 0; k <= XTicks; ++k) {
        // last * k / 6 rounded to the nearest index, halves up.
        const qint64 idx = (last * k + XTicks / 2) / XTicks;
        labels << QString::number(m_x0 + double(idx) * m_step, 'f', decimals);
    }
    return labels;
}

void CurveWidget::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotRect();
    const int columns = std::max(1, int(plot.width()));
    QVector<double> envelopes;
    const Extremes ext = seriesExtremes(m_series, columns, &envelopes);
    const bool chart = ext.any && !ext.allZero();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool oneToOne = CurveRaster::usable(painter);
    if (oneToOne)
        painter.drawImage(QPointF(0, 0), chrome(chart));
    else
        paintChrome(painter, chart);

    painter.setPen(QColor(PlaceholderText));
    if (!ext.any) {
        painter.drawText(plot, Qt::AlignCenter, uiText("暂无数据"));
        return;
    }
    if (!chart) {
        painter.drawText(plot, Qt::AlignCenter, uiText("暂无有效数据\n(仪表本次回送全为 0, 通常表示还没做该试验)"));
        return;
    }
    const Range range = rangeFor(ext);
    paintTickLabels(painter, plot, range);
    paintCurves(painter, plot, range, envelopes, oneToOne);
}

const QImage &CurveWidget::chrome(bool grid) const
{
    // Everything but tick labels and curves depends only on the size, the
    // captions and the legend, which rarely change between repaints.
    const qreal dpr = devicePixelRatioF();
    QString key = QStringLiteral("%1x%2@%3|%4|%5|%6|%7|%8")
                      .arg(width())
                      .arg(height())
                      .arg(dpr)
                      .arg(font().key(), m_xTitle, m_yTitle)
                      .arg(grid)
                      .arg(plotLeft());
    for (const CurveSeries &s : m_series)
        key += QStringLiteral("|%1|%2|%3").arg(s.name, s.unit).arg(s.color.rgba());
    if (key != m_chromeKey) {
        // Wide tick labels move the plot, and with it the chrome, whenever
        // the range changes: the buffer is reused, as a fresh one of some
        // megabytes costs more in page faults than the painting.
        const QSize pixels = size() * dpr;
        if (m_chrome.size() != pixels)
            m_chrome = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_chrome.setDevicePixelRatio(dpr);
        m_chrome.fill(Qt::transparent);
        QPainter painter(&m_chrome);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font());
        paintChrome(painter, grid);
        m_chromeKey = key;
    }
    return m_chrome;
}

void CurveWidget::paintChrome(QPainter &painter, bool grid) const
{
    painter.setPen(QPen(QColor(CardBorder), 1));
    painter.setBrush(QColor(CardFill));
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 10, 10);

    paintLegend(painter);

    const QRectF plot = plotRect();
    const int h = fontMetrics().height();
    if (!m_yTitle.isEmpty()) {
        painter.setPen(QColor(YCaptionText));
        painter.drawText(QRectF(plot.left(), legendHeight(), plot.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                         m_yTitle);
    }
    if (!grid)
        return;

    // Horizontal grid, axes, then the vertical grid over the axes.
    QRectF rows[YTicks + 1];
    for (int k = 0; k <= YTicks; ++k)
        rows[k] = lineBox(QPointF(plot.left(), gridY(plot, k)), QPointF(plot.right(), gridY(plot, k)));
    fillBoxes(painter, rows, YTicks + 1, GridLine);
    const QRectF axes[2] = {lineBox(plot.topLeft(), plot.bottomLeft()), lineBox(plot.bottomLeft(), plot.bottomRight())};
    fillBoxes(painter, axes, 2, AxisLine);
    QRectF columns[XTicks + 1];
    for (int k = 0; k <= XTicks; ++k)
        columns[k] = lineBox(QPointF(gridX(plot, k), plot.top()), QPointF(gridX(plot, k), plot.bottom()));
    fillBoxes(painter, columns, XTicks + 1, GridLine);

    if (!m_xTitle.isEmpty()) {
        painter.setPen(QColor(TickText));
        painter.drawText(QRectF(plot.left(), plot.bottom() + 4 + h, plot.width(), h), Qt::AlignCenter, m_xTitle);
    }
}

void CurveWidget::paintLegend(QPainter &painter) const
{
    const QFontMetrics fm = fontMetrics();
    const int wrapAt = width() - 119;
    int x = PlotLeft;
    int y = 8;
    for (const CurveSeries &s : m_series) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.color);
        painter.drawRoundedRect(QRectF(x, y + 5, 15, 3.5), 1.75, 1.75);
        const QString label = legendLabel(s);
        painter.setPen(QColor(LegendText));
        painter.drawText(QPointF(x + 21, y + fm.ascent() + 1), label);
        x += 21 + fm.horizontalAdvance(label) + 20;
        if (x >= wrapAt) {
            y += fm.height() + 2;
            x = PlotLeft;
        }
    }
    painter.setBrush(Qt::NoBrush);
}

void CurveWidget::paintTickLabels(QPainter &painter, const QRectF &plot, const Range &range) const
{
    // Tick texts repeat from one repaint to the next; laid out once, they
    // are drawn at a fraction of the cost of a formatted drawText.
    const QString fontKey = font().key();
    if (fontKey != m_labelFont || m_labels.size() > 256) {
        m_labels.clear();
        m_labelFont = fontKey;
    }
    auto label = [this](const QString &text) -> const QStaticText & {
        auto it = m_labels.find(text);
        if (it == m_labels.end()) {
            QStaticText prepared(text);
            prepared.setTextFormat(Qt::PlainText);
            prepared.prepare(QTransform(), font());
            it = m_labels.insert(text, prepared);
        }
        return *it;
    };

    // Right-aligned to end LabelGap left of the plot (in (2, y - h/2, 56, h)
    // for the usual plot edge) and centred in (x - 34, B + 4, 68, h), both
    // vertically centred.
    const double h = fontMetrics().height();
    painter.setPen(QColor(TickText));
    const QStringList yTexts = yLabels(range);
    for (int k = 0; k <= YTicks; ++k) {
        const QStaticText &text = label(yTexts.at(k));
        const QSizeF size = text.size();
        painter.drawStaticText(QPointF(plot.left() - LabelGap - size.width(), gridY(plot, k) - size.height() / 2),
                               text);
    }
    // A label too wide for the 14 px beside the plot's right edge (times
    // such as "4.995") moves left rather than run over the card's edge.
    const double rightmost = width() - LabelInset - 1;
    const QStringList xTexts = xTickLabels();
    for (int k = 0; k <= XTicks; ++k) {
        const QStaticText &text = label(xTexts.at(k));
        const QSizeF size = text.size();
        const double left = std::min(gridX(plot, k) - size.width() / 2, rightmost - size.width());
        painter.drawStaticText(QPointF(left, plot.bottom() + 4 + (h - size.height()) / 2), text);
    }
}

void CurveWidget::paintCurves(QPainter &painter, const QRectF &plot, const Range &range,
                              const QVector<double> &envelopes, bool oneToOne) const
{
    const double bottom = plot.bottom();
    const double span = range.hi - range.lo;
    const double yScale = plot.height() / (span == 0.0 ? 1.0 : span);
    const double lo = range.lo;
    auto yOf = [bottom, yScale, lo](double v) { return bottom - (v - lo) * yScale; };
    const int columns = std::max(1, int(plot.width()));
    const double xStep = plot.width() / std::max(1, longestSeries() - 1);

    painter.save();
    painter.setClipRect(plot);
    painter.setBrush(Qt::NoBrush);
    CurveRaster raster(plot.toRect());
    // One buffer for all series: no allocation per point or series.
    QPolygonF polyline;
    auto stroke = [&](const QColor &color, bool envelopeMode, int firstColumn) {
        const double width = envelopeMode ? 1.0 : 1.6;
        if (!oneToOne) {
            painter.setPen(QPen(color, width));
            painter.drawPolyline(polyline);
            return;
        }
        raster.setColor(color);
        if (envelopeMode)
            raster.strokeEnvelope(polyline.constData(), firstColumn, polyline.size() / 2);
        else
            raster.strokePolyline(polyline.constData(), polyline.size(), width);
        raster.paint(painter);
    };
    const double *envelope = envelopes.constData();
    for (const CurveSeries &s : m_series) {
        const int m = s.points.size();
        if (m == 0)
            continue;
        if (usesEnvelope(m, columns)) {
            // Each column's (max, min) pair becomes its (top, bottom); a
            // column without a finite sample has max < min and is a gap.
            forEachRun(columns, [envelope](int c) { return !(envelope[2 * c] >= envelope[2 * c + 1]); },
                       [&](int first, int end) {
                           polyline.resize(2 * (end - first));
                           for (int i = 0; i < polyline.size(); ++i)
                               polyline[i] = QPointF(plot.left() + first + i / 2, yOf(envelope[2 * first + i]));
                           stroke(s.color, true, first);
                       });
            envelope += 2 * columns;
            continue;
        }
        const double *v = s.points.constData();
        forEachRun(m, [v](int i) { return !std::isfinite(v[i]); }, [&](int first, int end) {
            if (end - first == 1) { // a point on its own, as a dot
                painter.setPen(Qt::NoPen);
                painter.setBrush(s.color);
                painter.drawEllipse(QPointF(plot.left() + first * xStep, yOf(v[first])), 2.5, 2.5);
                painter.setBrush(Qt::NoBrush);
                return;
            }
            polyline.resize(end - first);
            QPointF *out = polyline.data();
            for (int i = first; i < end; ++i)
                out[i - first] = QPointF(plot.left() + i * xStep, yOf(v[i]));
            stroke(s.color, false, 0);
        });
    }
    painter.restore();
}
