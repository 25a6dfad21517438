#include "reportpreviewdialog.h"

#include "app/uitext.h"

#include <QDialogButtonBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <vector>

namespace {

// Qt's HTML import gives the text of a shaded cell the cell's background
// too, and paints a text background line by line. With a font whose line
// spacing is less than its height (DejaVu Sans has a negative leading), the
// background of a wrapped line then covers the descenders of the line above
// it. The cell paints the shade by itself, so the text does without.
void dropTextBackgrounds(QTextDocument *document)
{
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first: changing a format splits and merges the fragments.
    std::vector<Run> shaded;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush))
                shaded.push_back({ fragment.position(), fragment.length(), fragment.charFormat() });
        }
    }
    QTextCursor cursor(document);
    for (Run &run : shaded) {
        run.format.clearBackground();
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

} // namespace

ReportPreviewDialog::ReportPreviewDialog(const QString &html, QWidget *parent)
    : QDialog(parent)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(uiText("报告预览"));
    resize(1000, 720);
    auto *layout = new QVBoxLayout(this);
    m_browser->setHtml(html);
    dropTextBackgrounds(m_browser->document());
    layout->addWidget(m_browser);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
