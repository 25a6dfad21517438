#include "reportpreviewdialog.h"

#include "app/uitext.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

ReportPreviewDialog::ReportPreviewDialog(const QString &html, QWidget *parent)
    : QDialog(parent)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(uiText("报告预览"));
    resize(1000, 720);
    auto *layout = new QVBoxLayout(this);
    m_browser->setHtml(html);
    layout->addWidget(m_browser);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
