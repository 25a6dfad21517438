// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QtGlobal>

class QColor;
class QImage;
class QPainter;
class QPointF;

// Antialiased curve strokes rasterised by hand into an image of the
// plotting area, then composited with one drawImage per series.
//
// Qt's raster engine strokes antialiased lines one short span per pixel
// row and column, and wide polylines through its general stroker; a
// dense envelope (every column spanning much of the plot) or a polyline
// of a thousand points then costs more than the whole rest of the chart.
// Here a stroke touches each covered pixel once, so the cost follows the
// inked area and not the number of points.
//
// Only for painters that map the chart 1:1 onto device pixels (see
// usable); other painters get QPainter strokes. GUI thread only: all
// rasters share one scratch image, left transparent between uses.
class CurveRaster
{
public:
    // area: the plotting area in painter coordinates, on whole pixels.
    explicit CurveRaster(const QRect &area);
    ~CurveRaster();
    CurveRaster(const CurveRaster &) = delete;
    CurveRaster &operator=(const CurveRaster &) = delete;

    static bool usable(const QPainter &painter);

    void setColor(const QColor &color);
    // Width-1 envelope polyline of 2 × columns points: column c at
    // x = left + firstColumn + c runs from the y of point 2c down to that
    // of point 2c + 1, then on to the next column's top.
    void strokeEnvelope(const QPointF *polyline, int firstColumn, int columns);
    // Polyline through count points with square caps.
    void strokePolyline(const QPointF *points, int count, double width);
    // Composites what was stroked since the last call and clears it.
    void paint(QPainter &painter);

private:
    void strokeSegment(const QPointF &from, const QPointF &to, double halfWidth);
    void clear();

    QImage &m_image;
    uchar *m_bits;
    qsizetype m_stride;
    QRect m_area;       // in painter coordinates
    QRect m_dirty;      // in image coordinates
    quint32 m_shades[256]; // premultiplied colour by alpha
    int m_alpha = 255;
};
