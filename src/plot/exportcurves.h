// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plot/curveseries.h"

#include <QList>
#include <QString>

// Writes the series as a one-sheet table workbook: a point-number column,
// then one column per series with 6 decimals ("—" for a value that is not
// finite), empty where a series is shorter than the longest. Returns
// false, writing nothing, when there is no point at all; otherwise the
// workbook writer's result.
bool exportCurves(const QString &path, const QList<CurveSeries> &series);
