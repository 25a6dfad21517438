// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivelocation.h"

#include "archive/urlauthority.h"
#include "text/uitext.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Client options a URL may set besides host, port, user, password and
// dbname. Their values reach the client's option string as they are, so
// they are held to plain words.
const QStringList passedOptions = { QStringLiteral("sslmode"), QStringLiteral("connect_timeout"),
                                    QStringLiteral("application_name") };

bool plainWord(const QString &value)
{
    // One to 64 letters, digits, dots, underscores or hyphens: "verify-full" passes, an empty
    // value or one with a space inside does not.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return word.match(value).hasMatch();
}

QString decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString encoded(const QString &text)
{
    // Separators inside a name are escaped too: a database "a/b" is written a%2Fb, and parse gets
    // it back through decoded().
    return QString::fromUtf8(QUrl::toPercentEncoding(text));
}

} // namespace

ArchiveLocation ArchiveLocation::localFile(const QString &path)
{
    ArchiveLocation l;
    l.m_kind = Kind::Local;
    l.m_file = path;
    return l;
}

ArchiveLocation ArchiveLocation::parse(const QString &text, const QString &localPath)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("local"))
        return localFile(localPath);

    ArchiveLocation l;
    // Starts again from a fresh location, so an invalid result carries its reason and no
    // half-filled fields.
    auto invalid = [&l](const QString &why) {
        l = ArchiveLocation();
        l.m_error = why;
        return l;
    };
    QString rest;
    for (const char *scheme : { "postgresql://", "postgres://" }) {
        if (trimmed.startsWith(QLatin1String(scheme)))
            rest = trimmed.mid(int(qstrlen(scheme)));
    }
    if (rest.isNull())
        return invalid(uiText("档案位置应为 local 或 postgresql://用户@主机:端口/数据库"));

    QString query;
    // The query is cut off before the path is looked for, or the slash in "?host=/run/pg" could be
    // taken for the start of the database name.
    const int q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString path;
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        path = rest.mid(slash + 1);
        rest.truncate(slash);
    }
    const UrlAuthority authority = UrlAuthority::parse(rest);
    if (!authority.closed)
        return invalid(uiText("档案服务器地址无效: %1").arg(authority.hostPart));
    l.m_user = authority.user;
    l.m_password = authority.password;
    l.m_host = authority.host;
    QString portText = authority.portText;
    l.m_database = decoded(path);

    // Pairs are split before they are decoded, so an escaped & or = stays part of its value.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Without an equals sign eq is -1, and left() then gives the whole pair as the name.
        const QString name = decoded(pair.left(eq));
        const QString value = eq >= 0 ? decoded(pair.mid(eq + 1)) : QString();
        if (name == QLatin1String("host"))
            l.m_host = value;
        else if (name == QLatin1String("port"))
            portText = value;
        else if (name == QLatin1String("user"))
            l.m_user = value;
        else if (name == QLatin1String("password"))
            l.m_password = value;
        else if (name == QLatin1String("dbname"))
            l.m_database = value;
        else if (passedOptions.contains(name) && plainWord(value))
            l.m_options << QStringLiteral("%1=%2").arg(name, value);
        else
            return invalid(uiText("档案服务器连接参数不支持: %1").arg(name));
    }
    // The port is checked once, after the query had its chance to replace it. An empty text leaves
    // m_port at 0, the default.
    if (!portText.isEmpty()) {
        bool ok = false;
        l.m_port = portText.toInt(&ok);
        if (!ok || l.m_port < 1 || l.m_port > 65535)
            return invalid(uiText("档案服务器端口无效: %1").arg(portText));
    }
    // The message is built before invalid() resets the fields it shows.
    if (l.m_database.isEmpty())
        return invalid(uiText("档案服务器地址缺少数据库名: %1").arg(l.displayText()));
    l.m_kind = Kind::Postgres;
    return l;
}

QString ArchiveLocation::displayText() const
{
    if (m_kind == Kind::Local)
        return m_file;
    QString url = QStringLiteral("postgresql://");
    if (!m_user.isEmpty())
        url += encoded(m_user) + QLatin1Char('@');
    const bool socket = m_host.startsWith(QLatin1Char('/'));
    // A host with a colon is taken for an IPv6 address and bracketed, which keeps its colons apart
    // from the port's.
    if (!socket)
        url += m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : encoded(m_host);
    if (m_port > 0)
        url += QStringLiteral(":%1").arg(m_port);
    url += QLatin1Char('/') + encoded(m_database);
    QStringList query;
    if (socket)
        query << QStringLiteral("host=") + encoded(m_host);
    query << m_options;
    if (!query.isEmpty())
        url += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return url;
}

QString ArchiveLocation::settingText() const
{
    return m_kind == Kind::Postgres ? displayText() : QString();
}
