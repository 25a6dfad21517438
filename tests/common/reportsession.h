// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testresults.h"

#include "report/reportdata.h"

// A whole session of a set that holds every class: eleven steps, the
// modulation at each, both load steps, the setting ranges and the
// distortion. Its figures carry the decimals a General format hides:
// 230.50, 230.00, 49.990, the no-load 0.00 and 0.0000, βf 0.410.
inline ReportData wholeSession()
{
    ReportData data;
    data.info.setField("机组型号", QStringLiteral("GF-200"));
    data.info.setField("额定功率 kW", QStringLiteral("200"));
    data.info.setField("额定电压 V", QStringLiteral("230"));
    data.info.setField("额定频率 Hz", QStringLiteral("50"));
    data.info.setField("试验人员", QStringLiteral("张三"));
    const int loads[ReportData::RowCount] = { 0, 25, 50, 75, 100, 110, 100, 75, 50, 25, 0 };
    for (int r = 0; r < ReportData::RowCount; ++r) {
        LoadRow &row = data.loadRows[r];
        const double load = loads[r];
        row.hasData = true;
        row.ua = 230.50 - 0.02 * load;
        row.ub = 230.00 - 0.02 * load;
        row.uc = 229.75 - 0.02 * load;
        row.uAvg = (row.ua + row.ub + row.uc) / 3;
        row.ia = row.ic = 2.5 * load;
        row.ib = 2.5 * load + 0.125;
        row.pf = load > 0 ? 0.8 : 1.0;
        row.power = 2000.0 * load;
        row.frequency = 50.99 - 0.01 * load;
        row.hasDu = true;
        row.du = 0.35 + 0.01 * r;
        row.hasBetaF = true;
        row.betaF = 0.41;
    }
    data.takeStep(false, stepResult(1.25, 2.5, 195.5, 47.6));
    data.takeStep(true, stepResult(0.75, 1.5, 260, 52.5));
    data.takeSetting(settingSummary(241.5, 218.5, 52.5, 47.5));
    data.takeHarmonics(3.5, 12.25);
    return data;
}
