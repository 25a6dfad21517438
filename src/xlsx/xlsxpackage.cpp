// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxpackage.h"

#include "xlsxpackagewriter.h"
#include "xmltext.h"

namespace {

// Builds the fixed XML parts that tie worksheets into a workbook package, and writes a one-sheet
// package from ready-made XML. The parts are separate strings that must agree: the sheet count,
// the order of the sheets and the style flag given to one have to match those given to the others.
// XlsxPackageWriter takes the workbook part and its relationships first, and the content types and
// package relationships after the sheets.
const char XmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char SpreadsheetNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char OfficeRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char PackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char ContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";

// Leaves the root element open; the caller appends its relationships and then the closing tag.
QString relationshipsStart()
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<Relationships xmlns=\"");
    out += QLatin1String(PackageRelNs);
    out += QLatin1String("\">");
    return out;
}

// Nothing is escaped here, so id, type and target must be free of XML markup characters.
void appendRelationship(QString &out, const QString &id, const char *type, const QString &target)
{
    out += QLatin1String("<Relationship Id=\"");
    out += id;
    out += QLatin1String("\" Type=\"");
    out += QLatin1String(OfficeRelNs);
    out += QLatin1Char('/');
    out += QLatin1String(type);
    out += QLatin1String("\" Target=\"");
    out += target;
    out += QLatin1String("\"/>");
}

// Shared by workbookXml() and workbookRelsXml(), so that a sheet's r:id finds its relationship.
QString relationshipId(int n)
{
    return QStringLiteral("rId%1").arg(n);
}

// Part names are absolute, with a leading slash, unlike the relative relationship targets.
void appendOverride(QString &out, const QString &partName, const char *contentType)
{
    out += QLatin1String("<Override PartName=\"");
    out += partName;
    out += QLatin1String("\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.");
    out += QLatin1String(contentType);
    out += QLatin1String("+xml\"/>");
}

} // namespace

void appendSpreadsheetPartStart(QString &out, QLatin1String rootElement)
{
    out += QLatin1String(XmlDeclaration);
    out += QLatin1Char('<');
    out += rootElement;
    out += QLatin1String(" xmlns=\"");
    out += QLatin1String(SpreadsheetNs);
    out += QLatin1String("\">");
}

// The format counts columns from 1, so col 0 gives min and max 1; each element covers a single
// column.
void appendColumnWidth(QString &out, int col, const QString &width)
{
    const QString index = QString::number(col + 1);
    out += QLatin1String("<col min=\"");
    out += index;
    out += QLatin1String("\" max=\"");
    out += index;
    out += QLatin1String("\" width=\"");
    out += width;
    out += QLatin1String("\" customWidth=\"1\"/>");
}

QByteArray workbookXml(const QStringList &sheetNames)
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<workbook xmlns=\"");
    out += QLatin1String(SpreadsheetNs);
    out += QLatin1String("\" xmlns:r=\"");
    out += QLatin1String(OfficeRelNs);
    out += QLatin1String("\"><sheets>");
    for (int i = 0; i < sheetNames.size(); ++i) {
        out += QLatin1String("<sheet name=\"");
        // Sheet names come from the caller and may hold characters such as &, so they are escaped.
        appendXmlEscaped(out, sheetNames.at(i));
        out += QLatin1String("\" sheetId=\"");
        out += QString::number(i + 1);
        out += QLatin1String("\" r:id=\"");
        out += relationshipId(i + 1);
        out += QLatin1String("\"/>");
    }
    out += QLatin1String("</sheets></workbook>");
    return out.toUtf8();
}

QByteArray workbookRelsXml(int sheetCount, bool withStyles)
{
    QString out = relationshipsStart();
    for (int i = 1; i <= sheetCount; ++i)
        appendRelationship(out, relationshipId(i), "worksheet", QStringLiteral("worksheets/sheet%1.xml").arg(i));
    // The style part takes the id after the last sheet, so none clash: three sheets use rId1 to
    // rId3, styles rId4.
    if (withStyles)
        appendRelationship(out, relationshipId(sheetCount + 1), "styles", QStringLiteral("styles.xml"));
    out += QLatin1String("</Relationships>");
    return out.toUtf8();
}

QByteArray packageRelsXml()
{
    QString out = relationshipsStart();
    // This target is relative to the package root, while those in workbookRelsXml() are relative
    // to xl/.
    appendRelationship(out, relationshipId(1), "officeDocument", QStringLiteral("xl/workbook.xml"));
    out += QLatin1String("</Relationships>");
    return out.toUtf8();
}

QByteArray contentTypesXml(int sheetCount, bool withStyles)
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<Types xmlns=\"");
    out += QLatin1String(ContentTypesNs);
    // The defaults go by file extension; the overrides below give the workbook, sheets and styles
    // their specific types.
    out += QLatin1String("\"><Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    appendOverride(out, QStringLiteral("/xl/workbook.xml"), "sheet.main");
    for (int i = 1; i <= sheetCount; ++i)
        appendOverride(out, QStringLiteral("/xl/worksheets/sheet%1.xml").arg(i), "worksheet");
    if (withStyles)
        appendOverride(out, QStringLiteral("/xl/styles.xml"), "styles");
    out += QLatin1String("</Types>");
    return out.toUtf8();
}

bool writeWorkbookPackage(const QString &path, const QString &sheetName, const QByteArray &sheetXml,
                          const QByteArray &stylesXml)
{
    // If a step below fails, the rest are skipped and the destructor drops whatever is still open.
    XlsxPackageWriter package(path);
    // Empty stylesXml announces no style part, and finish() then adds none.
    return package.begin({sheetName}, !stylesXml.isEmpty()) && package.beginSheet() && package.write(sheetXml)
        && package.endSheet() && package.finish(stylesXml);
}
