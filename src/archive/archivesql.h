// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class ArchiveLocation;
class QSqlError;
class QSqlQuery;

// The database plumbing the archive and its outbox share: opening a
// connection the safe way, and bringing a schema up to its version.

// One step of a schema: the statements that take it from version - 1 to
// version. "%ID%" and "%BLOB%" stand for the backend's key and byte types.
struct SchemaStep
{
    int version;
    QStringList statements;
};

// Opens a named connection. SQLite: the file (its folder made when
// missing), foreign keys on, a busy wait so that two programs on one PC
// take turns; the journal mode is set by ensureSchema, once the file is
// known to be ours. PostgreSQL: short connect and network time-outs, so a
// server that went away is noticed within seconds. False with the reason.
bool openArchiveConnection(QSqlDatabase &db, const ArchiveLocation &location, QString *error);

// Creates the schema in an empty database, or migrates an older one, in
// one transaction that concurrent openers wait for. Refuses (false, with
// the reason) a database of a newer schema, and an SQLite file that holds
// tables but no version: such a file is not ours and is left as it is.
bool ensureSchema(QSqlDatabase &db, const QString &versionTable, const QVector<SchemaStep> &steps, QString *error);

bool isPostgres(const QSqlDatabase &db);

// The driver's and the database's words, once each.
QString sqlErrorText(const QSqlError &error);

// Executes a prepared query; false with sqlErrorText in error.
bool execQuery(QSqlQuery &query, QString *error);

// Whether the connection still answers: false when the server is gone.
bool connectionAlive(QSqlDatabase &db);
