#pragma once

#include "zipstreamwriter.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringList>

// A workbook package written as a stream: the workbook and its
// relationships, then the worksheets one after the other, each in as many
// pieces as the caller likes, then the style part, the content types and
// the package relationships. Everything goes to a temporary file beside the
// target, which replaces the target only when the whole archive reached
// the disk; a failed, cancelled or abandoned package leaves any previous
// file as it was and no temporary file behind, and the system's reason in
// lastWorkbookError().
class XlsxPackageWriter
{
public:
    explicit XlsxPackageWriter(const QString &path);
    // Not finished: the package is dropped.
    ~XlsxPackageWriter();

    // Opens the temporary file and writes the workbook part for sheets of
    // these names, and its relationships (with a style part or without).
    bool begin(const QStringList &sheetNames, bool withStyles);
    // The next worksheet member, "xl/worksheets/sheet<n>.xml".
    bool beginSheet();
    bool write(const QByteArray &piece);
    bool endSheet();
    // The style part (when announced), content types and package
    // relationships, then replaces the target. False when any step failed
    // or fewer sheets were written than announced.
    bool finish(const QByteArray &stylesXml = QByteArray());
    // Drops the package; the target stays as it was.
    void cancel();

private:
    void step();
    void recordFailure();
    bool failed();

    QSaveFile m_file;
    ZipStreamWriter m_zip;
    QStringList m_sheetNames;
    bool m_withStyles = false;
    int m_sheetsStarted = 0;
    bool m_open = false;
};
