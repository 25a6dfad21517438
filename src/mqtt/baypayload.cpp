// SPDX-License-Identifier: GPL-3.0-or-later
#include "baypayload.h"

#include "data/valueformat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString isoTime(const QDateTime &time)
{
    // A local time prints no zone of its own: as an offset it does.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray statePayload(const BayState &state)
{
    return compact({ { "online", state.online },
                     { "link", state.link },
                     { "port", textOrNull(state.port) },
                     { "program", state.program },
                     { "since", isoTime(state.since) } });
}

QByteArray willPayload()
{
    return compact({ { "online", false } });
}

QByteArray livePayload(const QDateTime &time, const QList<MeasurementItem> &items, const QByteArray &frame)
{
    // Written by hand: the numbers keep the decimals the page shows, which
    // a JSON document would turn into the float's full binary expansion.
    const QHash<QString, float> values = decodeDataBlock(frame, items);
    QByteArray out;
    out.reserve(64 + 24 * items.size());
    out += "{\"time\":\"";
    out += isoTime(time).toLatin1();
    out += "\",\"values\":{";
    bool first = true;
    for (const MeasurementItem &item : items) {
        if (isHiddenItem(item.key))
            continue;
        if (!first)
            out += ',';
        first = false;
        // Keys are the catalogue's plain identifiers.
        out += '"';
        out += item.key.toLatin1();
        out += "\":";
        const double value = values.value(item.key);
        if (std::isfinite(value)) {
            const ValueNotation n = valueNotation(item.key, value);
            out += QByteArray::number(value, n.format, n.precision);
        } else {
            out += "null";
        }
    }
    out += "}}";
    return out;
}

QByteArray activityPayload(const BayActivity::Activity &activity, const QString &model, const QString &serial)
{
    return compact({ { "kind", activity.kind },
                     { "text", activity.text },
                     { "progress", std::isnan(activity.progress) ? QJsonValue(QJsonValue::Null)
                                                                 : QJsonValue(std::round(activity.progress * 1000) / 1000) },
                     { "set", QJsonObject{ { "model", textOrNull(model) }, { "serial", textOrNull(serial) } } } });
}

QByteArray reportPayload(const BayReport &report)
{
    return compact({ { "time", isoTime(report.time) },
                     { "model", textOrNull(report.model) },
                     { "serial", textOrNull(report.serial) },
                     { "class", report.performanceClass },
                     { "conclusion", report.conclusion },
                     { "verdict", report.verdict },
                     { "archive", report.archiveId > 0 ? QJsonValue(double(report.archiveId))
                                                       : QJsonValue(QJsonValue::Null) } });
}
