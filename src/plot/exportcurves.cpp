// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/exportcurves.h"

#include "text/uitext.h"
#include "data/valueformat.h"
#include "xlsx/tablexlsx.h"

#include <QStringList>

#include <algorithm>

// Lays the curves side by side as text, one row per point index, and passes headers, column widths
// and rows to the workbook writer in the same column order.
bool exportCurves(const QString &path, const QList<CurveSeries> &series)
{
    int maxN = 0;
    for (const CurveSeries &s : series)
        maxN = std::max(maxN, s.points.size());
    if (maxN == 0)
        return false;

    QStringList headers{uiText("序号")};
    QList<int> widths{10};
    for (const CurveSeries &s : series) {
        headers << (s.unit.isEmpty() ? s.name : QStringLiteral("%1(%2)").arg(s.name, s.unit));
        widths << 16;
    }

    QList<QStringList> rows;
    rows.reserve(maxN);
    for (int r = 0; r < maxN; ++r) {
        QStringList row;
        row.reserve(series.size() + 1);
        row << QString::number(r + 1);
        // A series that has run out still adds an empty cell, which keeps later curves under their
        // own headers: with 3 and 5 points, row 4 reads "4", blank, value.
        for (const CurveSeries &s : series)
            row << (r < s.points.size() ? fixedOrDash(s.points.at(r), 6) : QString());
        rows << row;
    }
    return writeTableXlsx(path, headers, widths, rows);
}
