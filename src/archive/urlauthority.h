// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The part of a server's URL that names whom to reach and as whom:
// [user[:password]@]host[:port]. The password may hold '@' and ':' (the
// host follows the last '@'); an IPv6 host stands in brackets; the user,
// the password and a host name are percent-decoded. The archive's
// PostgreSQL location and the MQTT broker's both read it.
struct UrlAuthority
{
    QString user;
    QString password; // null when none was given
    QString host;
    QString portText; // empty when none was given
    QString hostPart; // what followed the '@', for messages
    bool closed = true; // false: a '[' without its ']'

    static UrlAuthority parse(const QString &authority);
    // Any text that may be such a URL (scheme:// optional), as given but
    // without the password of its user:password@ part: for a message
    // about a URL or an argument that could not be used.
    static QString withoutPassword(const QString &text);
};
