// SPDX-License-Identifier: GPL-3.0-or-later
#include "trendrows.h"

#include "data/trendstore.h"
#include "data/valueformat.h"
#include "xlsx/xlsxrow.h"

#include <cmath>

namespace {

constexpr int SampleDecimals = 6;

} // namespace

// Keeps a reference to the store, not a copy, so the store must outlive this source.
TrendRows::TrendRows(const TrendStore &store) : m_store(store), m_rows(store.tickCount()) {}

void TrendRows::writeRow(qint64 row, XlsxRow &cells)
{
    char time[13];
    TrendStore::formatTime(m_store.timeOfDay(row), time);
    // The stamp fills 12 characters, as in 09:05:07.250; passing the length means the 13th byte is
    // never read.
    cells.addText(QLatin1String(time, 12));
    const int channels = m_store.channels().size();
    for (int c = 0; c < channels; ++c) {
        // With 3 samples, a channel has values in rows 0 to 2; from row 3 on an empty cell holds
        // its place, so later channels stay in their columns.
        if (row >= m_store.sampleCount(c)) {
            cells.addText(QLatin1String(""));
            continue;
        }
        const double value = m_store.sample(c, row);
        if (std::isfinite(value))
            cells.addFixed(value, SampleDecimals);
        else // a NaN or infinity from the meter
            cells.addText(missingValue());
    }
}
