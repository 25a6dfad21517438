#include "reportpdf.h"

#include "app/uitext.h"
#include "report/previewdocument.h"
#include "xlsx/workbookerror.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cerrno>

namespace {

// The preview's tables give borders and paddings in pixels of a 96 dpi
// screen: they are laid out at that resolution and scaled to the device.
constexpr double LayoutDpi = 96.0;

// The fonts of the interface first, then those found on Linux; the PDF
// embeds whichever is used. There a Latin font comes before the CJK one:
// Noto CJK shapes digits inside Latin text ("GB/T 2820.5", "ΔU0") with
// alternate glyphs that a PDF's text layer cannot map back to characters,
// so they could not be selected or searched.
QFont reportFont()
{
    QFont font = QGuiApplication::font();
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    font.setFamilies({ QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                       QStringLiteral("WenQuanYi Micro Hei"), font.family() });
#endif
    return font;
}

// The part's tables take the page's width, so a report of short values
// is no narrow strip down the middle of the page.
void fillWidth(QTextDocument &doc)
{
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            QTextTableFormat format = table->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
        }
    }
}

// Qt maps each glyph of an embedded font back to the lowest code point
// the font gives it. CJK fonts draw a Kangxi radical (U+2F00 - U+2FD5)
// and its ideograph with one glyph, so 一, 二, 人, 日, 大 ... would copy
// out of the PDF as their look-alike radicals and no search would find
// them. Each radical in the fonts' ToUnicode maps is put back to its
// ideograph: four hex digits for four, so no offset in the file moves.
void mapRadicalsToIdeographs(QByteArray &pdf)
{
    const QByteArray begin("beginbfrange\n");
    const QByteArray end("endbfrange");
    for (int at = pdf.indexOf(begin); at >= 0; at = pdf.indexOf(begin, at)) {
        at += begin.size();
        const int stop = pdf.indexOf(end, at);
        if (stop < 0)
            return;
        // Each line: <first> <last> then one target or [targets]; the
        // glyph numbers of a subset are small, only targets reach 2F00.
        int token = 0;
        for (int i = at; i + 5 < stop; ++i) {
            if (pdf.at(i) == '\n') {
                token = 0;
                continue;
            }
            if (pdf.at(i) != '<' || pdf.at(i + 5) != '>')
                continue;
            if (token++ < 2)
                continue;
            bool ok = false;
            const uint code = pdf.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok || code < 0x2F00 || code > 0x2FD5)
                continue;
            const QString ideograph = QString(QChar(code)).normalized(QString::NormalizationForm_KC);
            if (ideograph.size() == 1)
                pdf.replace(i + 1, 4, QByteArray::number(ideograph.at(0).unicode(), 16).toUpper().rightJustified(4, '0'));
        }
        at = stop;
    }
}

} // namespace

QPageLayout reportPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

void paintReportPages(QPainter &painter, QPagedPaintDevice &device, const QStringList &parts)
{
    QImage layoutDevice(1, 1, QImage::Format_RGB32);
    layoutDevice.setDotsPerMeterX(qRound(LayoutDpi / 0.0254));
    layoutDevice.setDotsPerMeterY(qRound(LayoutDpi / 0.0254));
    const double pageWidth = device.width();
    const double pageHeight = device.height();
    const double natural = device.logicalDpiX() / LayoutDpi;

    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            device.newPage();
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&layoutDevice);
        doc.setDefaultFont(reportFont());
        doc.setDocumentMargin(0);
        doc.setHtml(parts.at(i));
        dropTextBackgrounds(&doc);
        fillWidth(doc);
        // Never larger than on screen; smaller where the page asks for it.
        double scale = natural;
        doc.setTextWidth(pageWidth / scale);
        if (doc.idealWidth() * scale > pageWidth)
            scale = pageWidth / doc.idealWidth();
        if (doc.size().height() * scale > pageHeight) {
            // Laid out wider at the smaller scale, fewer cells wrap and the
            // part gets no taller.
            scale = pageHeight / doc.size().height();
            doc.setTextWidth(pageWidth / scale);
        }
        painter.save();
        painter.translate(qMax(0.0, (pageWidth - doc.idealWidth() * scale) / 2), 0);
        painter.scale(scale, scale);
        doc.drawContents(&painter);
        painter.restore();
    }
}

bool writeReportPdf(const QString &path, const QStringList &parts)
{
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(reportPageLayout());
        writer.setTitle(uiText("机组稳态性能测试报告"));
        writer.setCreator(QCoreApplication::applicationName());
        QPainter painter;
        if (!painter.begin(&writer))
            return false;
        paintReportPages(painter, writer, parts);
        if (!painter.end())
            return false;
    }
    mapRadicalsToIdeographs(pdf);
    QSaveFile file(path);
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit())
        return true;
    // For the reason the export flow shows, as a workbook's failure gives it.
    setLastWorkbookError(file, errno);
    return false;
}
