// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archiverecord.h"

#include <QUuid>

// Archive records and files as a test writes them straight into a store.

inline ArchiveRecord archiveRecord(const QString &model, const QString &serial, const QDateTime &created,
                                   const QString &session = QUuid::createUuid().toString())
{
    ArchiveRecord r;
    r.entry.session = session;
    r.entry.created = created;
    // Both times start equal, so a test that needs a later update must set it on the returned
    // record.
    r.entry.updated = created;
    r.entry.model = model;
    r.entry.serial = serial;
    r.entry.performanceClass = QStringLiteral("G2");
    r.entry.verdict = QStringLiteral("按 G2 判定: 9 项合格, 1 项不合格, 2 项未测");
    // The report holds a format number alone; the counts in the verdict text have no results
    // behind them.
    r.report = QByteArray("{\"format\":1}");
    return r;
}

inline ArchiveFile archiveFile(const QString &name, const QByteArray &data,
                               const QDateTime &written = QDateTime::currentDateTime())
{
    ArchiveFile f;
    f.key = QUuid::createUuid().toString();
    f.written = written;
    // The suffix match is case-sensitive and xlsx is the fallback: "a.pdf" gives pdf, while
    // "a.PDF" and "a.txt" give xlsx.
    f.kind = name.endsWith(QLatin1String(".pdf")) ? QStringLiteral("pdf") : QStringLiteral("xlsx");
    f.name = name;
    f.data = data;
    return f;
}
