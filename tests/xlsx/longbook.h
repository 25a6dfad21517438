// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Reads a workbook too long for the full reader with xlsx_rows.py (zipfile
// and openpyxl's read-only mode): {crcOk, members, tails: {member: last
// bytes of each worksheet part}, sheets: [{name, and for the sheets in
// fullSheets: rows, first, last}]}. Empty, with the reader's message in
// *error, when it cannot be read.
inline QJsonObject readLongWorkbook(const QString &path, const QString &fullSheets, QString *error)
{
    QProcess python;
    python.start(QStringLiteral(KV_PYTHON),
                 {QStringLiteral(KV_TEST_SOURCE_DIR "/xlsx/xlsx_rows.py"), path, fullSheets});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        *error = QStringLiteral("reader failed: %1 %2")
                     .arg(python.errorString(), QString::fromUtf8(python.readAllStandardError()));
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
