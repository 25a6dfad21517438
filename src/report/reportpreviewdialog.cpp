// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportpreviewdialog.h"

#include "prompt/modaldialog.h"
#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "pages/exporttable.h"
#include "report/previewdocument.h"
#include "report/reportpdf.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// Shows the report's HTML parts as one scrolling page and offers the same parts as a PDF or a
// print. The browser gets them joined by a line break, while m_parts keeps them separate because
// the page painter starts a new page for each. Both actions work from m_parts, not from the
// browser's document, and use m_status for their outcome. When either has produced a file,
// fileWritten passes on its path; a print on paper emits nothing.
ReportPreviewDialog::ReportPreviewDialog(const QStringList &parts, QWidget *parent)
    : QDialog(parent)
    , m_parts(parts)
    , m_browser(new QTextBrowser(this))
    , m_status(new QLabel(this))
{
    setWindowTitle(uiText("报告预览"));
    resize(1000, 720);
    auto *layout = new QVBoxLayout(this);
    m_browser->setHtml(parts.join(QStringLiteral("<br>")));
    dropTextBackgrounds(m_browser->document());
    layout->addWidget(m_browser);

    auto *bottom = new QHBoxLayout;
    m_status->setWordWrap(true);
    bottom->addWidget(m_status, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *pdf = buttons->addButton(uiText("导出 PDF"), QDialogButtonBox::ActionRole);
    QPushButton *print = buttons->addButton(uiText("打印..."), QDialogButtonBox::ActionRole);
    connect(pdf, &QPushButton::clicked, this, &ReportPreviewDialog::onExportPdf);
    connect(print, &QPushButton::clicked, this, &ReportPreviewDialog::onPrint);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
}

void ReportPreviewDialog::onExportPdf()
{
    static const ExportTexts texts{ nullptr, "导出 PDF 报告", "机组稳态性能测试报告_%1.pdf", "写入失败: %1",
                                    "PDF 文件 (*.pdf)" };
    QString written;
    // The path is known only inside the callback, so it is copied out to `written` for the signal.
    // The capture by reference relies on exportFile running the callback before it returns.
    const bool ok = exportFile(
        this, m_status, true, texts, uiText(texts.nameFormat).arg(exportStamp()),
        [this, &written](const QString &path) {
            written = path;
            return writeReportPdf(path, m_parts);
        },
        uiText("报告已生成: %1"));
    if (ok)
        emit fileWritten(written);
}

void ReportPreviewDialog::onPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that it starts from A4 landscape. Another paper chosen there
    // still works, since the painting scales to the device's own width and height.
    printer.setPageLayout(reportPageLayout());
    printer.setDocName(uiText("机组稳态性能测试报告"));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(uiText("打印报告"));
    if (ModalDialog::exec(dialog) != QDialog::Accepted)
        return;
    // Empty for paper, the path when the user prints to a PDF; it decides both the name shown and
    // whether fileWritten is emitted.
    const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    QPainter painter;
    bool done = painter.begin(&printer);
    if (done) {
        paintReportPages(painter, printer, m_parts);
        // Finishing the job can fail too, so success needs both begin() and end().
        done = painter.end();
    }
    const QString target = file.isEmpty() ? printer.printerName() : file;
    if (!done) {
        UserPrompt::warning(this, uiText("打印失败"),
                            target.isEmpty() ? uiText("没有可用的打印机") : uiText("无法打印到 %1").arg(target));
        return;
    }
    m_status->setText(uiText("已打印到 %1").arg(target));
    if (!file.isEmpty())
        emit fileWritten(file);
}
