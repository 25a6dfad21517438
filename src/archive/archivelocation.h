// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Where the test archive is kept: the SQLite file of this PC, or a
// PostgreSQL server named by a URL
//   postgresql://[user[:password]@][host][:port][/dbname][?param=value&...]
// with the parameters host (a socket folder), port, user, password,
// dbname, sslmode, connect_timeout and application_name. A password is used
// for the connection only: neither displayText() nor settingText() carries
// it, and without one the PostgreSQL client library takes it from
// PGPASSWORD or ~/.pgpass.
class ArchiveLocation
{
public:
    enum class Kind { Invalid, Local, Postgres };

    ArchiveLocation() = default;
    static ArchiveLocation localFile(const QString &path);
    // "local" (or an empty text) is the SQLite file given; anything else
    // must be a postgresql:// or postgres:// URL. An invalid location says
    // why in error().
    static ArchiveLocation parse(const QString &text, const QString &localPath);

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Kind::Invalid; }
    bool isRemote() const { return m_kind == Kind::Postgres; }
    QString error() const { return m_error; }

    QString file() const { return m_file; }
    QString host() const { return m_host; } // empty: the client's default socket
    int port() const { return m_port; }     // 0: the default, 5432
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    bool hasPassword() const { return !m_password.isNull(); }
    QString database() const { return m_database; }
    // Further client options, "name=value", from a checked set.
    QStringList options() const { return m_options; }
    // Whether host() is a socket folder rather than a network name.
    bool usesSocket() const { return m_host.isEmpty() || m_host.startsWith(QLatin1Char('/')); }

    // For the screen and the log: the file, or the URL without password.
    QString displayText() const;
    // For the settings: empty for the local file, else the URL without
    // password.
    QString settingText() const;

private:
    Kind m_kind = Kind::Invalid;
    QString m_error;
    QString m_file;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_database;
    QStringList m_options;
};
