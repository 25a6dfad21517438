// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// One curve of a chart: point i sits at x index i. A plain value; the
// points are implicitly shared, so copying a series costs no data copy.
struct CurveSeries
{
    QString name;
    QString unit; // may be empty
    QColor color;
    QVector<double> points;
};
