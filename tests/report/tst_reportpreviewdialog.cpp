// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/stylesheet.h"
#include "text/uitext.h"
#include "report/htmlsink.h"
#include "report/reportdata.h"
#include "report/reportdocument.h"
#include "report/reportpreviewdialog.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>
#include <QtTest>

namespace {

const QColor Shade(0xF2, 0xF2, 0xF2);

bool rowHasInk(const QImage &image, int y, int x0, int x1)
{
    if (y < 0 || y >= image.height())
        return false;
    for (int x = qMax(0, x0); x < qMin(image.width(), x1); ++x) {
        if (qAbs(qGray(image.pixel(x, y)) - qGray(Shade.rgb())) > 40)
            return true;
    }
    return false;
}

// How many rows below `row` the ink of the glyphs between x0 and x1 reaches
// without a break: the part of the letters below the baseline when `row` is
// the one just above it.
int inkBelow(const QImage &image, int row, int x0, int x1)
{
    int depth = 0;
    while (rowHasInk(image, row + depth + 1, x0, x1))
        ++depth;
    return depth;
}

// The same for the text drawn on its own in the font, as nothing covers it.
int drawnInkBelow(const QString &text, const QFont &font, const QColor &ink)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, 3 * metrics.height(), QImage::Format_RGB32);
    image.fill(Shade);
    const int baseline = metrics.height();
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPoint(4, baseline), text);
    }
    return inkBelow(image, baseline - 1, 0, image.width());
}

} // namespace

class TestReportPreviewDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void wrappedHeadersKeepDescenders_data();
    void wrappedHeadersKeepDescenders();
};

void TestReportPreviewDialog::initTestCase()
{
    // The program's own look: its fonts decide the line spacing.
    qApp->setStyleSheet(appStyleSheet());
}

void TestReportPreviewDialog::cleanup()
{
    setEnglishUi(false);
}

void TestReportPreviewDialog::wrappedHeadersKeepDescenders_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("width");
    // The English headers wrap at the dialog's own size, the Chinese ones
    // when it is made narrower.
    QTest::newRow("English") << true << 1000;
    QTest::newRow("Chinese") << false << 560;
}

// Every line of a wrapped bold header shows its letters down to where the
// font draws them (the tails of g, q, y and the brackets), not cut off
// where the next line begins.
void TestReportPreviewDialog::wrappedHeadersKeepDescenders()
{
    QFETCH(bool, english);
    QFETCH(int, width);
    setEnglishUi(english);
    ReportData data;
    HtmlSink sink;
    writeReport(data, sink);
    ReportPreviewDialog dialog(sink.toHtml());
    dialog.resize(width, 720);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTextBrowser *browser = dialog.browser();
    QTextDocument *document = browser->document();
    const QColor ink = browser->palette().color(QPalette::Text);

    int checked = 0;
    QStringList cut;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        if (!QTextCursor(block).currentTable() || layout->lineCount() < 2 || block.begin().atEnd())
            continue;
        const QFont font = block.begin().fragment().charFormat().font();
        if (!font.bold())
            continue;
        const QRectF at = document->documentLayout()->blockBoundingRect(block);
        browser->horizontalScrollBar()->setValue(int(at.x()) - 20);
        browser->verticalScrollBar()->setValue(int(at.y()) - 20);
        const QImage shown = browser->viewport()->grab().toImage();
        const QPointF origin = at.topLeft()
            - QPointF(browser->horizontalScrollBar()->value(), browser->verticalScrollBar()->value());
        // The last line has nothing below it that could cover it.
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QString text = block.text().mid(line.textStart(), line.textLength()).trimmed();
            const int x0 = int(origin.x() + line.cursorToX(line.textStart()));
            const int x1 = int(origin.x() + line.cursorToX(line.textStart() + line.textLength())) + 1;
            const int aboveBaseline = qRound(origin.y() + line.y() + line.ascent()) - 1;
            QVERIFY2(rowHasInk(shown, aboveBaseline, x0, x1), qPrintable(text));
            const int expected = drawnInkBelow(text, font, ink);
            const int seen = inkBelow(shown, aboveBaseline, x0, x1);
            if (seen < expected)
                cut << QStringLiteral("\"%1\": %2 of %3 rows below the baseline").arg(text).arg(seen).arg(expected);
            ++checked;
        }
    }
    QVERIFY2(checked >= 3, "the headers did not wrap");
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
}

QTEST_MAIN(TestReportPreviewDialog)
#include "tst_reportpreviewdialog.moc"
