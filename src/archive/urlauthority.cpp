// SPDX-License-Identifier: GPL-3.0-or-later
#include "urlauthority.h"

#include <QUrl>

namespace {

// Goes through UTF-8 because fromPercentEncoding takes bytes; "p%40ss" becomes "p@ss".
QString decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

UrlAuthority UrlAuthority::parse(const QString &authority)
{
    UrlAuthority a;
    QString rest = authority;
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        // The first ':' ends the user, so the password keeps any later ones: "u:a:b" gives user
        // "u" and password "a:b".
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        a.user = decoded(colon >= 0 ? userInfo.left(colon) : userInfo);
        if (colon >= 0)
            a.password = decoded(userInfo.mid(colon + 1));
    }
    a.hostPart = rest;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        // On this path hostPart is already set, but host and portText stay empty.
        if (close < 0) {
            a.closed = false;
            return a;
        }
        a.host = rest.mid(1, close - 1);
        if (rest.mid(close + 1).startsWith(QLatin1Char(':')))
            a.portText = rest.mid(close + 2);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        a.host = decoded(colon >= 0 ? rest.left(colon) : rest);
        if (colon >= 0)
            a.portText = rest.mid(colon + 1);
    }
    return a;
}

QString UrlAuthority::withoutPassword(const QString &text)
{
    const int scheme = text.indexOf(QLatin1String("://"));
    const int start = scheme >= 0 ? scheme + 3 : 0;
    const int at = text.lastIndexOf(QLatin1Char('@'));
    const int colon = text.indexOf(QLatin1Char(':'), start);
    if (at < start || colon < 0 || colon > at)
        return text;
    return text.left(colon) + text.mid(at);
}
