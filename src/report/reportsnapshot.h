// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class ReportData;
struct ClassVerdict;

// The report page's data as the archive keeps it: a JSON document with
// every load row (and when it was imported), the test information, the set-level results and the sync
// texts, and, for the record, the verdict as it read when it was archived.
// Numbers keep their exact value; one that is not finite is null.
QByteArray reportSnapshot(const ReportData &data, const ClassVerdict &verdict);

// The data back from a snapshot; false, with data untouched, for one that
// cannot be read (the row labels are the running program's own).
bool restoreReportSnapshot(const QByteArray &snapshot, ReportData *data, QString *error);
