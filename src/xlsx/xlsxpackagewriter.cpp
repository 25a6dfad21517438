#include "xlsxpackagewriter.h"

#include "workbookerror.h"
#include "xlsxpackage.h"

#include <QFile>

#include <cerrno>

XlsxPackageWriter::XlsxPackageWriter(const QString &path) : m_file(path), m_zip(&m_file) {}

XlsxPackageWriter::~XlsxPackageWriter()
{
    cancel();
}

// Qt reports a write that stops short (a full disk, a file size limit)
// without a reason, but the system's error number still holds it: each step
// clears it first, so what is found there is that step's.
void XlsxPackageWriter::step()
{
    errno = 0;
}

void XlsxPackageWriter::recordFailure()
{
    const int code = errno;
    // Qt's own text where it has one that says something.
    if (m_file.error() != QFileDevice::NoError && m_file.errorString() != QFile().errorString())
        setLastWorkbookError(m_file.errorString());
    else if (code != 0)
        setLastWorkbookError(qt_error_string(code));
}

bool XlsxPackageWriter::failed()
{
    recordFailure(); // before cancelWriting(), which resets the file's error
    cancel();
    return false;
}

void XlsxPackageWriter::cancel()
{
    if (m_open)
        m_file.cancelWriting();
    m_open = false;
}

bool XlsxPackageWriter::begin(const QStringList &sheetNames, bool withStyles)
{
    setLastWorkbookError(QString());
    step();
    if (m_open)
        return false;
    if (!m_file.open(QIODevice::WriteOnly))
        return failed();
    m_open = true;
    m_sheetNames = sheetNames;
    m_withStyles = withStyles;
    if (!m_zip.addMember(QStringLiteral("xl/workbook.xml"), workbookXml(sheetNames))
        || !m_zip.addMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                            workbookRelsXml(sheetNames.size(), withStyles)))
        return failed();
    return true;
}

bool XlsxPackageWriter::beginSheet()
{
    step();
    if (!m_open || m_sheetsStarted >= m_sheetNames.size())
        return failed();
    ++m_sheetsStarted;
    return m_zip.beginMember(QStringLiteral("xl/worksheets/sheet%1.xml").arg(m_sheetsStarted)) || failed();
}

bool XlsxPackageWriter::write(const QByteArray &piece)
{
    step();
    // A write error of the file itself (a full disk) ends the package at
    // once instead of after gigabytes more.
    return (m_open && m_zip.write(piece) && m_file.error() == QFileDevice::NoError) || failed();
}

bool XlsxPackageWriter::endSheet()
{
    step();
    return (m_open && m_zip.endMember()) || failed();
}

bool XlsxPackageWriter::finish(const QByteArray &stylesXml)
{
    step();
    if (!m_open || m_sheetsStarted != m_sheetNames.size())
        return failed();
    if ((m_withStyles && !m_zip.addMember(QStringLiteral("xl/styles.xml"), stylesXml))
        || !m_zip.addMember(QStringLiteral("[Content_Types].xml"), contentTypesXml(m_sheetNames.size(), m_withStyles))
        || !m_zip.addMember(QStringLiteral("_rels/.rels"), packageRelsXml()) || !m_zip.finish())
        return failed();
    // The last pieces are still in the file's buffer, and commit() would
    // replace the target even when writing them out fails.
    if (!m_file.flush())
        return failed();
    m_open = false;
    if (m_file.commit())
        return true;
    recordFailure();
    return false;
}
