// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttconfig.h"

#include "text/uitext.h"

#include <QHostInfo>
#include <QSettings>

namespace {

// Gathers what a bay needs to publish and judges whether it can be used. configured() takes the
// URL and bay from its arguments or the settings, and the rest from the settings. It and the
// setters for bay, prefix and location end in check(), which keeps the error text in step with the
// values. topic() joins the levels without checking them.
const char UrlKey[] = "mqtt/url";
const char BayKey[] = "mqtt/bay";
const char PrefixKey[] = "mqtt/prefix";
const char CaFileKey[] = "mqtt/caFile";

// What no topic level of ours may hold: the level separator (inside a bay
// name), the wildcards, and control characters (NUL ends a topic early).
bool hasForbidden(const QString &text, bool slashAllowed)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.category() == QChar::Other_Control
            || (!slashAllowed && c == QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

MqttConfig MqttConfig::configured(const QString &url, const QString &bay)
{
    QSettings settings;
    MqttConfig config;
    // Null and empty differ: a null url falls back to the settings, while an empty one overrides
    // them and leaves publishing off.
    const QString chosenUrl = url.isNull() ? settings.value(QLatin1String(UrlKey)).toString() : url;
    config.m_enabled = !chosenUrl.trimmed().isEmpty();
    config.m_location = MqttLocation::parse(chosenUrl);
    const QString chosenBay = bay.isNull() ? settings.value(QLatin1String(BayKey)).toString() : bay;
    config.m_bay = chosenBay.trimmed().isEmpty() ? QHostInfo::localHostName() : chosenBay.trimmed();
    const QString prefix = settings.value(QLatin1String(PrefixKey)).toString().trimmed();
    if (!prefix.isEmpty())
        config.m_prefix = prefix;
    config.m_caFile = settings.value(QLatin1String(CaFileKey)).toString();
    config.check();
    return config;
}

void MqttConfig::setBay(const QString &bay)
{
    m_bay = bay;
    check();
}

void MqttConfig::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
    check();
}

void MqttConfig::setLocation(const MqttLocation &location)
{
    // Even an invalid location switches publishing on; the fault then shows in the error.
    m_enabled = true;
    m_location = location;
    check();
}

void MqttConfig::check()
{
    m_error.clear();
    if (!m_enabled)
        return;
    // The first fault found is the one told: location, then bay, then prefix.
    if (!m_location.isValid())
        m_error = m_location.error();
    else if (!bayError(m_bay).isEmpty())
        m_error = bayError(m_bay);
    else
        m_error = prefixError(m_prefix);
}

QString MqttConfig::bayError(const QString &bay)
{
    if (bay.isEmpty() || hasForbidden(bay, false))
        return uiText("工位名无效 (不能为空, 也不能含 / + # 或控制字符): %1").arg(bay);
    return QString();
}

QString MqttConfig::prefixError(const QString &prefix)
{
    // A prefix may span levels, so "plant/line1" passes, while "/plant", "plant/" and "a//b" would
    // each make an empty level.
    if (prefix.isEmpty() || hasForbidden(prefix, true) || prefix.startsWith(QLatin1Char('/'))
        || prefix.endsWith(QLatin1Char('/')) || prefix.contains(QLatin1String("//")))
        return uiText("MQTT 主题前缀无效 (不能含 + # 或空的层级): %1").arg(prefix);
    return QString();
}

QByteArray MqttConfig::topic(const char *leaf) const
{
    return (m_prefix + QLatin1Char('/') + m_bay + QLatin1Char('/')).toUtf8() + leaf;
}
