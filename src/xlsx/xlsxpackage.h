// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the plain table writer and the styled sheet writer share: the start of
// every XML part and the parts around the worksheets.

// The XML declaration and its single newline, then the opening tag of a
// root element in the SpreadsheetML main namespace.
void appendSpreadsheetPartStart(QString &out, QLatin1String rootElement);

// The width element of 0-based column col, width already formatted.
void appendColumnWidth(QString &out, int col, const QString &width);

// The parts of a workbook of these sheets (named in order, stored as
// xl/worksheets/sheet1.xml ...), with or without a style part.
QByteArray workbookXml(const QStringList &sheetNames);
QByteArray workbookRelsXml(int sheetCount, bool withStyles);
QByteArray contentTypesXml(int sheetCount, bool withStyles);
QByteArray packageRelsXml();

// Writes a one-sheet workbook: workbook, its relationships, the worksheet,
// the style part when stylesXml is not empty, content types and package
// relationships, in this order. The file is replaced only when the whole
// archive was written; otherwise false is returned and any previous file
// stays as it was.
bool writeWorkbookPackage(const QString &path, const QString &sheetName, const QByteArray &sheetXml,
                          const QByteArray &stylesXml = QByteArray());
