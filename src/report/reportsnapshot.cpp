// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportsnapshot.h"

#include "text/uitext.h"
#include "data/classverdict.h"
#include "report/reportdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Turns a report and its verdict into compact JSON and turns that JSON back into a report. The
// writing and reading helpers come in pairs that share key names, so a key changed on one side
// only is silently read as missing. Numbers that are not finite travel as null and come back as
// NaN. The verdict is written but not read back, and neither are the row labels. Restoring accepts
// only a snapshot whose format equals this number.
constexpr int SnapshotFormat = 1;

// JSON has no NaN or infinity, so both become null. An infinity therefore comes back from
// numberOf() as NaN, while 12.5 stays 12.5.
QJsonValue number(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

double numberOf(const QJsonValue &value, double absent = std::numeric_limits<double>::quiet_NaN())
{
    return value.isDouble() ? value.toDouble() : absent;
}

QJsonObject rangeObject(const SettingRange &r)
{
    return { { "valid", r.valid }, { "rise", number(r.rise) }, { "fall", number(r.fall) } };
}

// A missing object arrives here empty and gives a range that is not valid, with NaN at both ends.
SettingRange rangeOf(const QJsonObject &o)
{
    SettingRange r;
    r.valid = o.value(QLatin1String("valid")).toBool();
    r.rise = numberOf(o.value(QLatin1String("rise")));
    r.fall = numberOf(o.value(QLatin1String("fall")));
    return r;
}

// Voltage and frequency each carry their own flag, so a step with only one of them valid survives
// the round trip.
QJsonObject stepObject(const StepOutcome &s)
{
    return { { "voltageValid", s.voltageValid }, { "du", number(s.du) },       { "tu", number(s.tu) },
             { "frequencyValid", s.frequencyValid }, { "df", number(s.df) }, { "tf", number(s.tf) } };
}

StepOutcome stepOf(const QJsonObject &o)
{
    StepOutcome s;
    s.voltageValid = o.value(QLatin1String("voltageValid")).toBool();
    s.du = numberOf(o.value(QLatin1String("du")));
    s.tu = numberOf(o.value(QLatin1String("tu")));
    s.frequencyValid = o.value(QLatin1String("frequencyValid")).toBool();
    s.df = numberOf(o.value(QLatin1String("df")));
    s.tf = numberOf(o.value(QLatin1String("tf")));
    return s;
}

// The load row's numbers, by their names in the snapshot.
struct RowNumber
{
    const char *name;
    // A pointer to member, so that one table entry can both read and set its field in whichever
    // row it is applied to.
    double LoadRow::*field;
};
// Drives both the writing and the reading of a row, so an entry added here is handled in both
// directions. Snapshots already stored without its name give NaN for it; renaming an entry loses
// the stored values in the same way.
const RowNumber rowNumbers[] = {
    { "ua", &LoadRow::ua },       { "ub", &LoadRow::ub }, { "uc", &LoadRow::uc },       { "uAvg", &LoadRow::uAvg },
    { "ia", &LoadRow::ia },       { "ib", &LoadRow::ib }, { "ic", &LoadRow::ic },       { "pf", &LoadRow::pf },
    { "power", &LoadRow::power }, { "frequency", &LoadRow::frequency }, { "du", &LoadRow::du },
    { "betaF", &LoadRow::betaF },
};

// Keeps the verdict as the texts worded at the time of writing, not as codes to evaluate again.
QJsonObject verdictObject(const ClassVerdict &verdict)
{
    QJsonArray lines;
    for (const VerdictLine &l : verdict.lines) {
        lines.append(QJsonObject{ { "name", l.name },
                                  { "measured", l.measured },
                                  { "limit", l.limit },
                                  { "verdict", verdictText(l.verdict) },
                                  { "bestClass", bestClassText(l.bestClass) } });
    }
    return { { "class", performanceClassName(verdict.performanceClass) },
             { "standard", verdict.standard },
             { "overall", overallText(verdict) },
             { "best", bestClassSummary(verdict) },
             { "lines", lines } };
}

} // namespace

QByteArray reportSnapshot(const ReportData &data, const ClassVerdict &verdict)
{
    QJsonArray rows;
    for (const LoadRow &row : data.loadRows) {
        QJsonObject o{ { "label", row.label }, { "hasData", row.hasData }, { "hasDu", row.hasDu },
                       { "hasBetaF", row.hasBetaF } };
        for (const RowNumber &n : rowNumbers)
            o.insert(QLatin1String(n.name), number(row.*n.field));
        // An instant: the archive may be read in another time zone.
        const QString imported = row.importedAt.toUTC().toString(Qt::ISODateWithMs);
        // An invalid time is stored as null, which reads back as an invalid time. A valid one is
        // in UTC: 10:00 in a zone eight hours ahead is stored as 02:00 with a trailing Z.
        o.insert(QStringLiteral("importedAt"), row.importedAt.isValid() ? QJsonValue(imported) : QJsonValue());
        rows.append(o);
    }
    QJsonObject fields;
    for (const char *name : TestInfo::fieldNames())
        fields.insert(QString::fromUtf8(name), data.info.field(name));
    const QJsonObject info{ { "fields", fields },
                            { "performanceClass", data.info.performanceClass },
                            { "standardEdition", data.info.standardEdition },
                            { "checkMarks", QJsonArray::fromStringList(data.info.checkMarks) } };
    QJsonArray synced;
    QJsonArray syncTexts;
    // The arrays hold no kind names, only positions, so the numeric order of the kinds is part of
    // the format.
    for (int k = 0; k < ReportData::KindCount; ++k) {
        synced.append(data.syncFlags[size_t(k)]);
        syncTexts.append(data.syncTexts[size_t(k)]);
    }
    const QJsonObject root{
        { "format", SnapshotFormat },
        { "rows", rows },
        { "info", info },
        { "voltageRange", rangeObject(data.voltageRange) },
        { "frequencyRange", rangeObject(data.frequencyRange) },
        { "thd", QJsonObject{ { "valid", data.thdValid }, { "u", number(data.thdU) }, { "i", number(data.thdI) } } },
        { "stepUp", stepObject(data.stepUp) },
        { "stepDown", stepObject(data.stepDown) },
        { "synced", synced },
        { "syncTexts", syncTexts },
        { "verdict", verdictObject(verdict) },
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// On failure sets *error and leaves *data untouched; on success replaces *data whole and does not
// touch *error. Neither pointer is checked for null.
bool restoreReportSnapshot(const QByteArray &snapshot, ReportData *data, QString *error)
{
    QJsonParseError parse;
    // Text that cannot be parsed gives an empty object, so the lookups below are harmless until
    // the check rejects it.
    const QJsonObject root = QJsonDocument::fromJson(snapshot, &parse).object();
    const QJsonArray rows = root.value(QLatin1String("rows")).toArray();
    // A missing format reads as 0 and so fails the comparison with 1. The row count must match
    // exactly: reading past the end of a JSON array yields undefined values, so a short array
    // would otherwise pass as rows without data.
    if (parse.error != QJsonParseError::NoError || root.value(QLatin1String("format")).toInt() != SnapshotFormat
        || rows.size() != ReportData::RowCount) {
        *error = uiText("档案里的报告数据无法读取");
        return false;
    }
    // Filled apart from *data and copied over only at the end. What is not read from the snapshot,
    // such as the row labels, keeps the value a new ReportData has.
    ReportData d;
    for (int r = 0; r < ReportData::RowCount; ++r) {
        const QJsonObject o = rows.at(r).toObject();
        LoadRow &row = d.loadRows[r];
        row.hasData = o.value(QLatin1String("hasData")).toBool();
        row.hasDu = o.value(QLatin1String("hasDu")).toBool();
        row.hasBetaF = o.value(QLatin1String("hasBetaF")).toBool();
        for (const RowNumber &n : rowNumbers)
            row.*n.field = numberOf(o.value(QLatin1String(n.name)));
        // Null or missing gives an empty string, hence an invalid time, and the conversion to
        // local time leaves it invalid.
        row.importedAt =
            QDateTime::fromString(o.value(QLatin1String("importedAt")).toString(), Qt::ISODateWithMs).toLocalTime();
    }
    const QJsonObject info = root.value(QLatin1String("info")).toObject();
    const QJsonObject fields = info.value(QLatin1String("fields")).toObject();
    // Goes by the field names known now: one the snapshot lacks becomes empty, and a stored one no
    // longer listed is ignored.
    for (const char *name : TestInfo::fieldNames())
        d.info.setField(name, fields.value(QString::fromUtf8(name)).toString());
    d.info.performanceClass = info.value(QLatin1String("performanceClass")).toString();
    d.info.standardEdition = info.value(QLatin1String("standardEdition")).toString();
    for (const QJsonValue &mark : info.value(QLatin1String("checkMarks")).toArray())
        d.info.checkMarks << mark.toString();
    d.voltageRange = rangeOf(root.value(QLatin1String("voltageRange")).toObject());
    d.frequencyRange = rangeOf(root.value(QLatin1String("frequencyRange")).toObject());
    const QJsonObject thd = root.value(QLatin1String("thd")).toObject();
    d.thdValid = thd.value(QLatin1String("valid")).toBool();
    d.thdU = numberOf(thd.value(QLatin1String("u")));
    d.thdI = numberOf(thd.value(QLatin1String("i")));
    d.stepUp = stepOf(root.value(QLatin1String("stepUp")).toObject());
    d.stepDown = stepOf(root.value(QLatin1String("stepDown")).toObject());
    const QJsonArray synced = root.value(QLatin1String("synced")).toArray();
    const QJsonArray syncTexts = root.value(QLatin1String("syncTexts")).toArray();
    // Arrays shorter than KindCount are accepted: the kinds beyond their end read as not synced,
    // with an empty text.
    for (int k = 0; k < ReportData::KindCount; ++k) {
        d.syncFlags[size_t(k)] = synced.at(k).toBool();
        d.syncTexts[size_t(k)] = syncTexts.at(k).toString();
    }
    *data = d;
    return true;
}
