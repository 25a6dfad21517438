// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxreadback.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

// Runs xlsx_dump.py as a child process, parses the JSON object it prints, and gives tests lookups
// into that object. readWorkbook() blocks until the script ends; workbookCell(), workbookMembers()
// and workbookValue() then work on the parsed object alone and do not open the file again. These
// lookups pass through Qt's default values, so a missing sheet, key or cell ends in an empty
// result instead of an error.
QJsonObject readWorkbook(const QString &path, QString *error)
{
    QString message;
    QJsonObject result;
    QProcess python;
    python.start(QStringLiteral(KV_PYTHON),
                 {QStringLiteral(KV_TEST_SOURCE_DIR "/common/xlsx_dump.py"), path});
    // waitForFinished() also returns false when Python could not be started, so this branch covers
    // a missing interpreter as well as a run longer than 60 seconds.
    if (!python.waitForFinished(60000)) {
        message = QStringLiteral("reader did not run: %1").arg(python.errorString());
    } else if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        message = QString::fromUtf8(python.readAllStandardError()).trimmed();
    } else {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
        if (doc.isObject())
            result = doc.object();
        else
            message = QStringLiteral("reader output is no JSON: %1").arg(parseError.errorString());
    }
    // On success message is still empty, so an old text in the caller's string is cleared.
    if (error)
        *error = message;
    return result;
}

QJsonObject workbookCell(const QJsonObject &workbook, const QString &ref, int sheet)
{
    return workbook.value(QLatin1String("sheets"))
        .toArray()
        .at(sheet)
        .toObject()
        .value(QLatin1String("cells"))
        .toObject()
        .value(ref)
        .toObject();
}

QStringList workbookMembers(const QJsonObject &workbook)
{
    QStringList names;
    for (const QJsonValue &member : workbook.value(QLatin1String("members")).toArray())
        names.append(member.toObject().value(QLatin1String("name")).toString());
    return names;
}

QVariant workbookValue(const QJsonObject &cell)
{
    const QJsonValue value = cell.value(QLatin1String("value"));
    if (value.isDouble())
        return value.toDouble();
    if (value.isString() || cell.value(QLatin1String("type")).toString() == QLatin1String("s"))
        return value.toString();
    return QVariant();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // A number and its text form differ here: 1.0 does not equal "1".
    if (a.userType() != b.userType())
        return false;
    return a.userType() == QMetaType::Double ? a.toDouble() == b.toDouble() : a == b;
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
