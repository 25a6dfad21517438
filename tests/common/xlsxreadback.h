// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// Reads a workbook back with a reader independent of the program's writers
// (Python's zipfile and openpyxl). The result:
//   members: [{name, method, size}] in archive order; crcOk: bool;
//   sheets, only when the package holds a workbook:
//     [{name, cells: {"A1": {value, type ("s"/"n"), bold, fontName, fontSize,
//                            border: {left, right, top, bottom}, fillPattern,
//                            fill ("FFF2F2F2" when solid, else null), align,
//                            numberFormat ("General", "0.00")}},
//       merges: ["B3:D3"], widths: {"A": 20},
//       print: {paperSize, orientation, fitToWidth, fitToHeight, fitToPage,
//               horizontalCentered, margins: [left, right, top, bottom,
//               header, footer]}}]
// An empty object, with the reader's message in *error, when the file
// cannot be read.
QJsonObject readWorkbook(const QString &path, QString *error = nullptr);

// Cell ref ("B2") of sheet index `sheet`; an empty object when absent.
QJsonObject workbookCell(const QJsonObject &workbook, const QString &ref, int sheet = 0);

// Member names in archive order.
QStringList workbookMembers(const QJsonObject &workbook);

// A cell's value as the reader saw it: a double for a number, a QString
// for a text (an empty inline string reads as an empty text), else null.
QVariant workbookValue(const QJsonObject &cell);

// Exact equality of two such values; QVariant and QCOMPARE compare doubles
// fuzzily, which would let a digit too many or too few pass.
bool sameValue(const QVariant &a, const QVariant &b);

// The raw bytes of a file; stored members can be looked for in them as
// they are. Empty when the file cannot be read.
QByteArray readFileBytes(const QString &path);
