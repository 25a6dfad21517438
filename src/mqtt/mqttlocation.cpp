// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttlocation.h"

#include "archive/urlauthority.h"
#include "text/uitext.h"

#include <QUrl>

namespace {

// Reads a broker URL into its parts and writes it back for display. parse() settles the scheme,
// has UrlAuthority split the rest, then checks host and port. The valid flag is set last, so each
// early return gives an invalid location with its reason.
constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;

} // namespace

MqttLocation MqttLocation::parse(const QString &text)
{
    MqttLocation l;
    auto invalid = [&l](const QString &why) {
        // Starting afresh drops the user, password and host read so far, so a refused URL leaves
        // only its error.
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
        return invalid(uiText("MQTT 服务器地址应为 mqtt://主机:端口 或 mqtts://主机:端口: %1")
                           .arg(UrlAuthority::withoutPassword(trimmed)));
    }
    // Nothing may follow the broker's address but a closing slash.
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const UrlAuthority authority = UrlAuthority::parse(rest);
    l.m_user = authority.user;
    l.m_password = authority.password;
    l.m_host = authority.host;
    const QString portText = authority.portText;
    // A host name or address, nothing the client library would read as more.
    if (!authority.closed || l.m_host.isEmpty() || rest.contains(QLatin1Char('/'))
        || l.m_host.contains(QLatin1Char('?')) || l.m_host.contains(QLatin1Char(' ')))
        return invalid(uiText("MQTT 服务器地址无效: %1").arg(authority.hostPart));
    l.m_port = l.m_tls ? TlsPort : PlainPort;
    // A host part ending in a colon comes in here with no port text; toInt refuses that, so the
    // default port is not quietly kept.
    if (!portText.isEmpty() || authority.hostPart.endsWith(QLatin1Char(':'))) {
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
    // Brackets keep an IPv6 address apart from the port: "::1" with 1883 becomes "[::1]:1883".
    url += m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return url + QStringLiteral(":%1").arg(m_port);
}
