// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportarchive.h"

#include "text/versiontext.h"
#include "text/uitext.h"
#include "archive/archivestore.h"
#include "data/classverdict.h"
#include "report/reportdata.h"
#include "report/reportsnapshot.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QUuid>

// Ties the report page's data to one archive session: a fresh UUID marks the session, curves and
// report files gather in memory, and write() bundles what is new with the current report data into
// one record. Any outcome but Failed empties the pending lists, so what a failed write held goes
// out with the next one. load() goes the other way, from a stored entry back to report data, and
// leaves the session alone; continueSession() is what makes later writes carry that entry's
// identity.
ReportArchive::ReportArchive(QObject *parent)
    : QObject(parent)
{
    startSession();
}

void ReportArchive::setLocation(const ArchiveLocation &location)
{
    // Deleting the old archive also ends its connections, so nothing it had under way can still
    // signal this object.
    delete m_archive;
    m_archive = new Archive(location, this);
    connect(m_archive, &Archive::statusChanged, this, &ReportArchive::statusChanged);
    connect(m_archive, &Archive::sent, this, [this](const QString &session, qint64 id) {
        // An entry sent late may belong to a session that has since been replaced; its id must not
        // become this one's.
        if (session != m_session)
            return;
        m_entryId = id;
        emit entryArchived(id);
    });
    if (!location.isValid())
        emit statusChanged(uiText("档案位置无效: %1").arg(location.error()));
    else if (location.isRemote())
        emit statusChanged(uiText("试验档案保存在服务器 %1").arg(location.displayText()));
    else
        emit statusChanged(uiText("试验档案保存在本机"));
}

Archive *ReportArchive::archive()
{
    // Made on first use, so a setLocation() call beforehand keeps the configured location from
    // being applied at all.
    if (!m_archive)
        setLocation(Archive::configured());
    return m_archive;
}

void ReportArchive::startSession()
{
    m_session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_created = QDateTime::currentDateTime();
    m_entryId = 0;
    m_curves.clear();
    m_changedCurves.clear();
    m_newFiles.clear();
}

void ReportArchive::continueSession(const ArchiveEntry &entry)
{
    // Must come first: it drops the previous session's pending curves and files, and the new
    // identity it makes is then overwritten.
    startSession();
    m_session = entry.session;
    m_created = entry.created;
    m_entryId = entry.id;
}

void ReportArchive::keepCurve(const ArchiveCurve &curve)
{
    m_curves.insert(curve.kind, curve);
    // Only the kind is noted, so a curve read twice before a write is sent once, in its latest
    // form.
    m_changedCurves.insert(curve.kind);
}

Archive::WriteResult ReportArchive::write(const ReportData &data, const ClassVerdict &verdict, const Bench &bench,
                                          const QString &reportFile, const QDateTime &printed)
{
    if (!reportFile.isEmpty()) {
        QFile file(reportFile);
        // An unreadable report ends the write before anything is queued or sent.
        if (!file.open(QIODevice::ReadOnly))
            return { Archive::Outcome::Failed, 0, uiText("报告文件读不回来: %1").arg(reportFile) };
        ArchiveFile f;
        // Made once and kept with the queued file, so a repeat after a failed write carries the
        // same key.
        f.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f.written = printed.isValid() ? printed : QDateTime::currentDateTime();
        f.kind = QFileInfo(reportFile).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("pdf")
            : QStringLiteral("xlsx");
        f.name = QFileInfo(reportFile).fileName();
        f.data = file.readAll();
        f.size = f.data.size();
        m_newFiles.append(f);
    }

    ArchiveRecord record;
    ArchiveEntry &e = record.entry;
    e.session = m_session;
    e.created = m_created;
    e.updated = QDateTime::currentDateTime();
    e.model = data.info.field("机组型号");
    e.serial = data.info.field("机组编号");
    e.performanceClass = performanceClassName(verdict.performanceClass);
    e.verdict = overallText(verdict);
    e.tester = data.info.field("试验人员");
    e.programVersion = versionText();
    e.station = QHostInfo::localHostName();
    e.port = bench.port;
    e.meterVoltage = bench.meterVoltage;
    e.meterFrequency = bench.meterFrequency;
    record.report = reportSnapshot(data, verdict);
    for (const QString &kind : qAsConst(m_changedCurves))
        record.curves.append(m_curves.value(kind));
    record.files = m_newFiles;

    const Archive::WriteResult result = archive()->write(record);
    if (result.outcome != Archive::Outcome::Failed) {
        // Handed over: the archive or its outbox has them now.
        m_changedCurves.clear();
        m_newFiles.clear();
    }
    // A record that only reached the outbox has no id yet; the sent signal brings it later.
    if (result.outcome == Archive::Outcome::Stored) {
        m_entryId = result.id;
        emit entryArchived(result.id);
    }
    return result;
}

bool ReportArchive::load(qint64 id, ReportData *data, ArchiveEntry *entry, QDateTime *printed, QString *error)
{
    ArchiveStore *store = archive()->store(error);
    if (!store)
        return false;
    const std::optional<ArchiveRecord> record = store->load(id);
    // With no error text from the store, the empty result is taken to mean that the id does not
    // exist.
    if (!record) {
        *error = store->error().isEmpty() ? uiText("档案 #%1 不存在").arg(id) : store->error();
        return false;
    }
    const std::optional<QVector<ArchiveFile>> files = store->files(id);
    if (!files) {
        *error = store->error();
        return false;
    }
    // The entry and the printed time are set only after this succeeds, so a failed load leaves
    // both untouched.
    if (!restoreReportSnapshot(record->report, data, error))
        return false;
    *entry = record->entry;
    // The store gives instants; the report prints local time.
    *printed = (files->isEmpty() ? record->entry.updated : files->last().written).toLocalTime();
    return true;
}
