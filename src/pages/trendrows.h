// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "xlsx/xlsxrowsource.h"

class TrendStore;

// The trend export's data rows, read from the store as the writer asks for
// them: the tick's time stamp "HH:mm:ss.zzz", then each channel's sample of
// that index with 6 decimals ("—" when it is not finite), or an empty cell
// where the channel has fewer samples. The number of rows is fixed when the source is made; ticks
// recorded while the export runs are not part of it.
class TrendRows : public XlsxRowSource
{
public:
    explicit TrendRows(const TrendStore &store);

    qint64 rowCount() const override { return m_rows; }
    void writeRow(qint64 row, XlsxRow &cells) override;

private:
    const TrendStore &m_store;
    qint64 m_rows;
};
