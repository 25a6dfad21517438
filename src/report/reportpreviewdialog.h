// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QTextBrowser;

// The on-screen preview of the report: the report and the verdict table in
// a browser, one below the other, with "导出 PDF" (the same parts on A4
// landscape pages, the report on the first), "打印..." (the same pages on a
// printer chosen in the system's print dialog) and Close.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // parts: the HTML of each part, in page order.
    explicit ReportPreviewDialog(const QStringList &parts, QWidget *parent = nullptr);
    // A document of one part.
    explicit ReportPreviewDialog(const QString &html, QWidget *parent = nullptr)
        : ReportPreviewDialog(QStringList{ html }, parent)
    {
    }

    QTextBrowser *browser() const { return m_browser; }

signals:
    // After each file written whole (a PDF, or a print to a file).
    void fileWritten(const QString &path);

private slots:
    void onExportPdf();
    void onPrint();

private:
    QStringList m_parts;
    QTextBrowser *m_browser;
    QLabel *m_status;
};
