// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plot/curveseries.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

class QPainter;

// The chart used by every page: a white card with a legend, optional
// captions, a grid with tick labels and the curves. No interaction; it
// repaints only when its data or captions change.
class CurveWidget : public QWidget
{
    Q_OBJECT

public:
    // Auto range of the y axis.
    struct Range
    {
        double lo;
        double hi;
    };

    explicit CurveWidget(QWidget *parent = nullptr);

    void setSeries(const QList<CurveSeries> &series);
    void clearPoints();
    void setXTitle(const QString &title);
    void setYTitle(const QString &title);
    void setXScale(double x0, double step);
    void setRolling(bool rolling);
    void setMaxPoints(int maxPoints);

    // The stored state (after rolling trimming).
    QList<CurveSeries> series() const { return m_series; }
    bool isRolling() const { return m_rolling; }
    int maxPoints() const { return m_maxPoints; }
    QString xTitle() const { return m_xTitle; }
    QString yTitle() const { return m_yTitle; }
    double x0() const { return m_x0; }
    double xStep() const { return m_step; }

    // What the paint event computes, for the current data and captions.
    QRectF plotRect() const { return plotRect(size()); }
    QRectF plotRect(const QSize &size) const;
    // Left edge of the plotting area: 64, or further right when the widest
    // y tick label needs it.
    int plotLeft() const;
    int legendHeight() const;
    bool drawsEnvelope(int pointCount) const;
    QStringList yTickLabels() const;
    QStringList xTickLabels() const;
    int longestSeries() const;

    static Range computeRange(const QList<CurveSeries> &series);
    static bool isAllZero(const QList<CurveSeries> &series);
    static int xLabelDecimals(double step);
    // Envelope mode pays off once a series has more than two points per
    // pixel column of the plotting area.
    static bool usesEnvelope(qint64 pointCount, double plotWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QImage &chrome(bool grid) const;
    void paintChrome(QPainter &painter, bool grid) const;
    void paintLegend(QPainter &painter) const;
    void paintTickLabels(QPainter &painter, const QRectF &plot, const Range &range) const;
    void paintCurves(QPainter &painter, const QRectF &plot, const Range &range, const QVector<double> &envelopes,
                     bool oneToOne) const;

    QList<CurveSeries> m_series;
    bool m_rolling = false;
    int m_maxPoints = 600;
    QString m_xTitle;
    QString m_yTitle;
    double m_x0 = 1.0;
    double m_step = 1.0;
    mutable int m_plotLeft = -1; // -1: not yet worked out for the current data and font

    // Card, legend, captions, grid and axes, painted again only when what
    // they show changes.
    mutable QImage m_chrome;
    mutable QString m_chromeKey;
    // Laid-out tick texts for the font m_labelFont.
    mutable QHash<QString, QStaticText> m_labels;
    mutable QString m_labelFont;
};
