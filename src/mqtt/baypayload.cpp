// SPDX-License-Identifier: GPL-3.0-or-later
#include "baypayload.h"

#include "data/valueformat.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>

namespace {

// Writes digits of a non-negative integer below 10^18, at least `width` of
// them.
void appendDigits(QByteArray &out, qint64 n, int width)
{
    char digits[20];
    int k = 0;
    do {
        digits[k++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 || k < width);
    while (k > 0)
        out += digits[--k];
}

// value as formatValue writes it (the same digits, rounded half away from
// zero like Qt), a tenth of the time. A value read as a float32 times the
// power of ten is exact in a double, so the rounding is exact too; the
// rare other case, and the 8 significant digits of large values, are left
// to Qt.
void appendNumber(QByteArray &out, const QString &key, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const ValueNotation n = valueNotation(key, value);
    static const double scales[] = { 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6 };
    const double scale = n.precision >= 0 && n.precision <= 6 ? scales[n.precision] : 0;
    const double scaled = std::fabs(value) * scale;
    if (n.format != 'f' || scale == 0 || scaled >= 1e15 || std::fma(std::fabs(value), scale, -scaled) != 0) {
        out += QByteArray::number(value, n.format, n.precision);
        return;
    }
    const qint64 units = std::llround(scaled);
    // As Qt: a minus for anything below zero, however small, but not for a
    // negative zero.
    if (value < 0)
        out += '-';
    const qint64 whole = units / qint64(scale);
    appendDigits(out, whole, 1);
    if (n.precision > 0) {
        out += '.';
        appendDigits(out, units - whole * qint64(scale), n.precision);
    }
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray isoLocalTime(qint64 msecsSinceEpoch)
{
    // The zone's offset is the dear part: looked up once for each minute
    // (zones change their offset on the minute).
    thread_local qint64 offsetUntil = -1;
    thread_local int offset = 0;
    if (msecsSinceEpoch >= offsetUntil || msecsSinceEpoch < offsetUntil - 60000) {
        offset = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).offsetFromUtc();
        offsetUntil = (msecsSinceEpoch / 60000 + 1) * 60000;
    }
    constexpr qint64 Day = 86400000;
    const qint64 local = msecsSinceEpoch + qint64(offset) * 1000;
    const qint64 days = local >= 0 ? local / Day : (local - Day + 1) / Day;
    const qint64 ms = local - days * Day;
    const QDate date = QDate::fromJulianDay(2440588 + days); // 1970-01-01
    QByteArray out;
    out.reserve(29);
    appendDigits(out, date.year(), 4);
    out += '-';
    appendDigits(out, date.month(), 2);
    out += '-';
    appendDigits(out, date.day(), 2);
    out += 'T';
    appendDigits(out, ms / 3600000, 2);
    out += ':';
    appendDigits(out, ms / 60000 % 60, 2);
    out += ':';
    appendDigits(out, ms / 1000 % 60, 2);
    out += '.';
    appendDigits(out, ms % 1000, 3);
    if (offset == 0) {
        out += 'Z';
    } else {
        out += offset < 0 ? '-' : '+';
        const int minutes = std::abs(offset) / 60;
        appendDigits(out, minutes / 60, 2);
        out += ':';
        appendDigits(out, minutes % 60, 2);
    }
    return out;
}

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

QByteArray livePayload(qint64 msecsSinceEpoch, const QList<MeasurementItem> &items, const QByteArray &frame)
{
    // Written by hand: the numbers keep the decimals the page shows, which
    // a JSON document would turn into the float's full binary expansion.
    QByteArray out;
    out.reserve(48 + 20 * items.size());
    out += "{\"time\":\"";
    out += isoLocalTime(msecsSinceEpoch);
    out += "\",\"values\":{";
    bool first = true;
    for (int i = 0; i < items.size(); ++i) {
        const QString &key = items.at(i).key;
        if (isHiddenItem(key))
            continue;
        if (!first)
            out += ',';
        first = false;
        // Keys are the catalogue's plain identifiers.
        out += '"';
        for (const QChar c : key)
            out += char(c.unicode());
        out += "\":";
        appendNumber(out, key, dataBlockValue(frame, i));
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
