#include "xlsxpackage.h"

#include "xmltext.h"
#include "zipwriter.h"

#include <QSaveFile>

namespace {

const char XmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char SpreadsheetNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char OfficeRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char PackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char ContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";

QString relationshipsStart()
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<Relationships xmlns=\"");
    out += QLatin1String(PackageRelNs);
    out += QLatin1String("\">");
    return out;
}

void appendRelationship(QString &out, const char *id, const char *type, const char *target)
{
    out += QLatin1String("<Relationship Id=\"");
    out += QLatin1String(id);
    out += QLatin1String("\" Type=\"");
    out += QLatin1String(OfficeRelNs);
    out += QLatin1Char('/');
    out += QLatin1String(type);
    out += QLatin1String("\" Target=\"");
    out += QLatin1String(target);
    out += QLatin1String("\"/>");
}

QByteArray workbookXml(const QString &sheetName)
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<workbook xmlns=\"");
    out += QLatin1String(SpreadsheetNs);
    out += QLatin1String("\" xmlns:r=\"");
    out += QLatin1String(OfficeRelNs);
    out += QLatin1String("\"><sheets><sheet name=\"");
    appendXmlEscaped(out, sheetName);
    out += QLatin1String("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    return out.toUtf8();
}

QByteArray workbookRelsXml(bool withStyles)
{
    QString out = relationshipsStart();
    appendRelationship(out, "rId1", "worksheet", "worksheets/sheet1.xml");
    if (withStyles)
        appendRelationship(out, "rId2", "styles", "styles.xml");
    out += QLatin1String("</Relationships>");
    return out.toUtf8();
}

QByteArray packageRelsXml()
{
    QString out = relationshipsStart();
    appendRelationship(out, "rId1", "officeDocument", "xl/workbook.xml");
    out += QLatin1String("</Relationships>");
    return out.toUtf8();
}

void appendOverride(QString &out, const char *partName, const char *contentType)
{
    out += QLatin1String("<Override PartName=\"");
    out += QLatin1String(partName);
    out += QLatin1String("\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.");
    out += QLatin1String(contentType);
    out += QLatin1String("+xml\"/>");
}

QByteArray contentTypesXml(bool withStyles)
{
    QString out = QLatin1String(XmlDeclaration);
    out += QLatin1String("<Types xmlns=\"");
    out += QLatin1String(ContentTypesNs);
    out += QLatin1String("\"><Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    appendOverride(out, "/xl/workbook.xml", "sheet.main");
    appendOverride(out, "/xl/worksheets/sheet1.xml", "worksheet");
    if (withStyles)
        appendOverride(out, "/xl/styles.xml", "styles");
    out += QLatin1String("</Types>");
    return out.toUtf8();
}

// Writes to a temporary file beside the target and renames it over the
// target only after everything reached the disk, so a full disk or a lost
// medium can neither leave half a workbook nor destroy the previous one.
bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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

bool writeWorkbookPackage(const QString &path, const QString &sheetName, const QByteArray &sheetXml,
                          const QByteArray &stylesXml)
{
    const bool withStyles = !stylesXml.isEmpty();
    QList<ZipEntry> entries;
    entries.append({QStringLiteral("xl/workbook.xml"), workbookXml(sheetName)});
    entries.append({QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelsXml(withStyles)});
    entries.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml});
    if (withStyles)
        entries.append({QStringLiteral("xl/styles.xml"), stylesXml});
    entries.append({QStringLiteral("[Content_Types].xml"), contentTypesXml(withStyles)});
    entries.append({QStringLiteral("_rels/.rels"), packageRelsXml()});
    return writeWholeFile(path, buildStoredZip(entries));
}
