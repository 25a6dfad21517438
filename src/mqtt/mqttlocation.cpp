// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttlocation.h"

#include "text/uitext.h"

#include <QUrl>

namespace {

constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;

QString decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

MqttLocation MqttLocation::parse(const QString &text)
{
    MqttLocation l;
    auto invalid = [&l](const QString &why) {
        l = MqttLocation();
        l.m_error = why;
        return l;
    };
    const QString trimmed = text.trimmed();
    QString rest;
    if (trimmed.startsWith(QLatin1String("mqtt://"))) {
        rest = trimmed.mid(7);
    } else if (trimmed.startsWith(QLatin1String("mqtts://"))) {
        rest = trimmed.mid(8);
        l.m_tls = true;
    } else {
        return invalid(uiText("MQTT 服务器地址应为 mqtt://主机:端口 或 mqtts://主机:端口: %1").arg(trimmed));
    }
    // Nothing may follow the broker's address but a closing slash.
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // The password may hold '@': the host part follows the last one.
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        l.m_user = decoded(colon >= 0 ? userInfo.left(colon) : userInfo);
        if (colon >= 0)
            l.m_password = decoded(userInfo.mid(colon + 1));
    }
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(uiText("MQTT 服务器地址无效: %1").arg(rest));
        l.m_host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(QLatin1Char(':')))
            portText = after.mid(1);
        else if (!after.isEmpty())
            return invalid(uiText("MQTT 服务器地址无效: %1").arg(rest));
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        l.m_host = colon >= 0 ? rest.left(colon) : rest;
        if (colon >= 0)
            portText = rest.mid(colon + 1);
    }
    // A host name or address, nothing the client library would read as more.
    if (l.m_host.isEmpty() || l.m_host.contains(QLatin1Char('/')) || l.m_host.contains(QLatin1Char('?'))
        || l.m_host.contains(QLatin1Char(' ')))
        return invalid(uiText("MQTT 服务器地址无效: %1").arg(rest));
    l.m_port = l.m_tls ? TlsPort : PlainPort;
    if (!portText.isEmpty() || rest.endsWith(QLatin1Char(':'))) {
        bool ok = false;
        l.m_port = portText.toInt(&ok);
        if (!ok || l.m_port < 1 || l.m_port > 65535)
            return invalid(uiText("MQTT 服务器端口无效: %1").arg(portText));
    }
    l.m_valid = true;
    return l;
}

QString MqttLocation::displayText() const
{
    if (!m_valid)
        return QString();
    QString url = m_tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
    if (!m_user.isEmpty())
        url += QString::fromUtf8(QUrl::toPercentEncoding(m_user)) + QLatin1Char('@');
    url += m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return url + QStringLiteral(":%1").arg(m_port);
}
