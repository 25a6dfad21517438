#pragma once

#include <QDialog>

class QTextBrowser;

// The on-screen preview of the report: its HTML table in a browser, and a
// Close button.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReportPreviewDialog(const QString &html, QWidget *parent = nullptr);

    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
