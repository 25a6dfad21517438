// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportpdf.h"

#include "text/uitext.h"
#include "report/pdftounicode.h"
#include "report/previewdocument.h"
#include "xlsx/workbookerror.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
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

// The characters each glyph of the report was laid out for, font by font.
// A ToUnicode map from QPdfWriter gives a glyph the lowest code point its
// font maps to it. A CJK font draws a radical and its ideograph (⼀ and 一,
// ⻩ and 黄), U+2329 and U+3008 (〈), U+301C and U+FF5E (～) with one
// glyph, so the text would copy out of the PDF as the look-alike; this
// tells the maps what was drawn.
class DrawnText
{
public:
    void add(const QTextDocument &doc);
    // For a glyph Qt mapped to `lowest`: `lowest` where that was drawn
    // with it, else the character drawn with the same glyph. A map does
    // not say which of the fonts used it belongs to: all are asked.
    uint characterFor(uint lowest) const;

private:
    struct Font
    {
        QRawFont raw;
        QHash<quint32, QVector<uint>> characters; // by glyph
    };
    QVector<Font> m_fonts;
};

void DrawnText::add(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QString text = block.text();
        for (int l = 0; layout && l < layout->lineCount(); ++l) {
            const QTextLine line = layout->lineAt(l);
            const QString shown = text.mid(line.textStart(), line.textLength());
            const QVector<uint> characters = shown.toUcs4();
            if (characters.isEmpty())
                continue;
            for (const QGlyphRun &run : line.glyphRuns()) {
                const QRawFont raw = run.rawFont();
                auto font = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const Font &f) { return f.raw == raw; });
                if (font == m_fonts.end())
                    font = m_fonts.insert(m_fonts.end(), Font{ raw, {} });
                // A run holds the glyphs of one font; a character of the
                // line whose glyph in that font is among them was drawn
                // with it.
                const QVector<quint32> mapped = raw.glyphIndexesForString(shown);
                const QVector<quint32> drawn = run.glyphIndexes();
                for (int k = 0; k < characters.size() && k < mapped.size(); ++k) {
                    if (mapped.at(k) == 0 || !drawn.contains(mapped.at(k)))
                        continue;
                    QVector<uint> &chars = font->characters[mapped.at(k)];
                    if (!chars.contains(characters.at(k)))
                        chars << characters.at(k);
                }
            }
        }
    }
}

uint DrawnText::characterFor(uint lowest) const
{
    const QString text = QString::fromUcs4(&lowest, 1);
    uint drawn = 0;
    for (const Font &font : m_fonts) {
        const QVector<quint32> glyph = font.raw.glyphIndexesForString(text);
        const auto chars = glyph.size() == 1 ? font.characters.constFind(glyph.at(0)) : font.characters.constEnd();
        if (chars == font.characters.constEnd())
            continue;
        if (chars->contains(lowest))
            return lowest;
        // Two characters drawn with one glyph cannot be told apart: the
        // lower one, as for a space beside a no-break space.
        const uint first = *std::min_element(chars->begin(), chars->end());
        drawn = drawn ? std::min(drawn, first) : first;
    }
    return drawn ? drawn : lowest;
}

void paintParts(QPainter &painter, QPagedPaintDevice &device, const QStringList &parts, DrawnText *drawn)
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
        if (drawn)
            drawn->add(doc);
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
    paintParts(painter, device, parts, nullptr);
}

bool writeReportPdf(const QString &path, const QStringList &parts)
{
    QByteArray pdf;
    DrawnText drawn;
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
        paintParts(painter, writer, parts, &drawn);
        if (!painter.end())
            return false;
    }
    remapToUnicode(pdf, [&](uint lowest) { return drawn.characterFor(lowest); });
    QSaveFile file(path);
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit())
        return true;
    // For the reason the export flow shows, as a workbook's failure gives it.
    setLastWorkbookError(file, errno);
    return false;
}
