// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/curveraster.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One scratch image for every chart: grown to the largest plotting area,
// transparent wherever no raster is at work.
QImage &scratch(const QSize &size)
{
    static QImage image;
    if (image.width() < size.width() || image.height() < size.height()) {
        image = QImage(size.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

// Length of [a, b] inside pixel cell [i, i + 1].
double overlap(double a, double b, int i)
{
    return std::max(0.0, std::min(b, i + 1.0) - std::max(a, double(i)));
}

// floor(v) and ceil(v) held inside [lo, hi], lo >= 0; NaN gives lo.
int clampIndex(double v, int lo, int hi)
{
    if (!(v > lo))
        return lo;
    if (!(v < hi))
        return hi;
    return int(v);
}

int clampCeil(double v, int lo, int hi)
{
    if (!(v > lo))
        return lo;
    if (!(v < hi))
        return hi;
    const int i = int(v);
    return i < v ? i + 1 : i;
}

// A covered interval [a, b] across one half of a pixel column.
struct Span
{
    double a;
    double b;
};

} // namespace

CurveRaster::CurveRaster(const QRect &area)
    : m_image(scratch(area.size()))
    , m_bits(m_image.bits())
    , m_stride(m_image.bytesPerLine())
    , m_area(area)
{
    setColor(Qt::black);
}

CurveRaster::~CurveRaster()
{
    clear();
}

bool CurveRaster::usable(const QPainter &painter)
{
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

void CurveRaster::setColor(const QColor &color)
{
    m_alpha = color.alpha();
    for (int a = 0; a < 256; ++a)
        m_shades[a] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
}

void CurveRaster::strokeEnvelope(const QPointF *polyline, int firstColumn, int columns)
{
    // Pixel column c (x from c to c + 1) holds the right half of the
    // stroke at x = c, the segment on to the next column's top and the
    // left half of the stroke at x = c + 1. The two stroke halves are taken
    // as boxes (with the half of the segment on their side) that each
    // cover half the pixel width; a steep segment crosses the whole pixel
    // width in its middle, so across its rows it covers 3/4 on average.
    columns = std::min(columns, m_area.width() - firstColumn);
    const int rows = m_area.height();
    const double top = m_area.top();
    // In pixels, and in a local: stores through the image could otherwise
    // alias the member and force a reload per pixel.
    const qsizetype pitch = m_stride / 4;
    int firstRow = rows;
    int endRow = 0;
    // Half the pen width as it shows vertically where a stroke ends at a
    // vertex: full at the two ends of the polyline and next to a flat
    // segment, vanishing next to a steep one.
    auto reach = [polyline, columns](int c) {
        if (c + 1 >= columns)
            return 0.5;
        const double rise = polyline[2 * c + 2].y() - polyline[2 * c + 1].y();
        return 0.5 / std::sqrt(1 + rise * rise);
    };
    double reachIn = 0.5;
    for (int c = 0; c < columns; ++c) {
        const double upper = polyline[2 * c].y() - top;
        const double lower = polyline[2 * c + 1].y() - top;
        const double reachOut = reach(c);
        Span left{upper - reachIn, lower + reachOut};
        Span right{left.a, left.a};
        Span link{lower, lower};
        if (c + 1 < columns) {
            const double nextUpper = polyline[2 * c + 2].y() - top;
            const double nextLower = polyline[2 * c + 3].y() - top;
            const double mid = (lower + nextUpper) / 2;
            left = {std::min(upper - reachIn, mid - reachOut), std::max(lower, mid) + reachOut};
            right = {std::min(nextUpper, mid) - reachOut, std::max(nextLower + reach(c + 1), mid + reachOut)};
            link = {std::min(lower, nextUpper), std::max(lower, nextUpper)};
        }
        reachIn = reachOut;
        const int r0 = clampIndex(std::min(left.a, right.a), 0, rows);
        const int r1 = clampCeil(std::max(left.b, right.b), 0, rows);
        if (r1 <= r0)
            continue;

        auto halves = [&left, &right](int r) { return (overlap(left.a, left.b, r) + overlap(right.a, right.b, r)) / 2; };
        const double linkHeight = link.b - link.a;
        auto cover = [&](int r) {
            double f = halves(r);
            if (f < 1 && linkHeight > 0)
                f = std::max(f, 0.75 * overlap(link.a, link.b, r));
            return m_shades[int(f * m_alpha + 0.5)];
        };
        quint32 *column = reinterpret_cast<quint32 *>(m_bits) + firstColumn + c;
        auto put = [column, pitch](int r, quint32 value) { column[r * pitch] = value; };

        // Coverage changes only in rows that hold an end of a half or of
        // the segment; between those it is constant and written as a run.
        int marks[6] = {clampIndex(left.a, r0, r1 - 1), clampIndex(left.b, r0, r1 - 1),
                        clampIndex(right.a, r0, r1 - 1), clampIndex(right.b, r0, r1 - 1),
                        clampIndex(link.a, r0, r1 - 1), clampIndex(link.b, r0, r1 - 1)};
        std::sort(marks, marks + 6);
        auto run = [&](int from, int to) {
            const quint32 value = cover(from);
            for (int r = from; r < to; ++r)
                put(r, value);
        };
        int r = r0;
        for (int mark : marks) {
            if (mark < r)
                continue;
            run(r, mark);
            put(mark, cover(mark));
            r = mark + 1;
        }
        run(r, r1);
        firstRow = std::min(firstRow, r0);
        endRow = std::max(endRow, r1);
    }
    if (endRow > firstRow)
        m_dirty |= QRect(firstColumn, firstRow, columns, endRow - firstRow);
}

void CurveRaster::strokePolyline(const QPointF *points, int count, double width)
{
    for (int i = 1; i < count; ++i)
        strokeSegment(points[i - 1], points[i], width / 2);
}

void CurveRaster::strokeSegment(const QPointF &from, const QPointF &to, double halfWidth)
{
    // Walk the major axis u pixel by pixel; across it, in v, the stroke
    // covers halfWidth × sqrt(1 + slope²) on either side of the centre
    // line. Square caps: the stroke runs on half the width past both ends.
    const QPointF a = from - m_area.topLeft();
    const QPointF b = to - m_area.topLeft();
    const bool steep = std::abs(b.y() - a.y()) > std::abs(b.x() - a.x());
    double u0 = steep ? a.y() : a.x();
    double v0 = steep ? a.x() : a.y();
    double u1 = steep ? b.y() : b.x();
    double v1 = steep ? b.x() : b.y();
    if (u0 > u1) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const double du = u1 - u0;
    if (!(du > 0) || !std::isfinite(du + v0 + v1))
        return;
    const double slope = (v1 - v0) / du;
    const double stretch = std::sqrt(1 + slope * slope);
    const double reach = halfWidth * stretch;
    const double cap = halfWidth / stretch;
    u0 -= cap;
    v0 -= cap * slope;
    u1 += cap;

    const int uLimit = steep ? m_area.height() : m_area.width();
    const int vLimit = steep ? m_area.width() : m_area.height();
    const int uFirst = clampIndex(u0, 0, uLimit);
    const int uEnd = clampCeil(u1, 0, uLimit);
    // Pixel (u, v) and the step to (u, v + 1), in pixels.
    quint32 *const bits = reinterpret_cast<quint32 *>(m_bits);
    const qsizetype pitch = m_stride / 4;
    const qsizetype uStep = steep ? pitch : 1;
    const qsizetype vStep = steep ? 1 : pitch;
    int vFirst = vLimit;
    int vEnd = 0;
    for (int u = uFirst; u < uEnd; ++u) {
        const double s0 = std::max(double(u), u0);
        const double s1 = std::min(u + 1.0, u1);
        const double along = s1 - s0;
        const double centre = v0 + slope * ((s0 + s1) / 2 - u0);
        const double lo = centre - reach;
        const double hi = centre + reach;
        const int first = clampIndex(lo, 0, vLimit);
        const int end = clampCeil(hi, 0, vLimit);
        quint32 *px = bits + u * uStep + first * vStep;
        for (int v = first; v < end; ++v, px += vStep) {
            // The larger coverage wins where strokes overlap, so the
            // joints of a polyline are not inked twice.
            const int alpha = int(along * overlap(lo, hi, v) * m_alpha + 0.5);
            if (alpha > qAlpha(*px))
                *px = m_shades[alpha];
        }
        vFirst = std::min(vFirst, first);
        vEnd = std::max(vEnd, end);
    }
    if (uEnd > uFirst && vEnd > vFirst) {
        m_dirty |= steep ? QRect(vFirst, uFirst, vEnd - vFirst, uEnd - uFirst)
                         : QRect(uFirst, vFirst, uEnd - uFirst, vEnd - vFirst);
    }
}

void CurveRaster::paint(QPainter &painter)
{
    if (m_dirty.isEmpty())
        return;
    painter.drawImage(QPointF(m_area.left() + m_dirty.left(), m_area.top() + m_dirty.top()), m_image, m_dirty);
    clear();
}

void CurveRaster::clear()
{
    if (m_dirty.isEmpty())
        return;
    for (int y = m_dirty.top(); y <= m_dirty.bottom(); ++y)
        std::memset(m_bits + y * m_stride + m_dirty.left() * 4, 0, size_t(m_dirty.width()) * 4);
    m_dirty = QRect();
}
