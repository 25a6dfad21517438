// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QWidget;

// A plain table as the table workbook writer takes it.
struct ExportTable
{
    QStringList headers;
    QList<int> widths;
    QList<QStringList> rows;
};

// What a page's export says; source texts, translated when shown.
struct ExportTexts
{
    const char *empty;      // "提示" box when there is nothing to export
    const char *caption;    // save dialog caption
    const char *nameFormat; // proposed file name; %1 the local time
    const char *failFormat; // "导出失败" warning; %1 the path
    const char *filter = nullptr; // save dialog filter; null for "Excel 文件 (*.xlsx)"
};

// The export flow the pages share: nothing to export gives the "提示" box;
// otherwise a save dialog (caption, the proposed name with the local time
// "yyyyMMdd_HHmmss", the Excel filter), then the table from build() written
// to the chosen path. build() runs only once a path was chosen, so a
// cancelled dialog costs nothing. Success reads "已导出: <path>" on status;
// a failed write shows the warning, with the reason the system gave. Returns
// true when the file was written.
bool exportTable(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts,
                 const std::function<ExportTable()> &build);

// The same flow for any file: the dialog proposes `proposed`, and
// write(path) writes the file, returning whether it was written whole.
// `done` is the success text, translated and filled but for its last
// placeholder, the path; empty for "已导出: %1".
bool exportFile(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts, const QString &proposed,
                const std::function<bool(const QString &path)> &write, const QString &done = QString());

// The local time "yyyyMMdd_HHmmss" that proposed file names carry.
QString exportStamp();

// Why writing the file at `path` failed, for the user: the common cases
// (a folder of that name, no such folder, a read-only disk, no permission,
// a full disk) in the interface's language, anything else in the system's
// own words (systemText, the file's errorString()). Empty when neither the
// path nor the system tells why.
QString writeFailureReason(const QString &path, const QString &systemText);
// `text`, then on a line of its own the reason, when there is one.
QString withWriteFailureReason(const QString &text, const QString &path, const QString &systemText);
