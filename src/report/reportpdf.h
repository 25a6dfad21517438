// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPageLayout>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

// The report on paper: each part (the report document, then the verdict
// table), given as the preview's HTML, on a page of its own, centred
// across and shrunk where it would not fit, so the report always stands on
// its first page.

// A4 landscape with 10 mm margins.
QPageLayout reportPageLayout();

// Paints the parts onto a device the painter is active on (a printer or a
// PDF writer), starting on its current page.
void paintReportPages(QPainter &painter, QPagedPaintDevice &device, const QStringList &parts);

// Writes the parts as a PDF on reportPageLayout(), with its fonts embedded
// and its text selectable. The file is replaced only when the whole PDF
// was written; otherwise false is returned and any earlier file stays.
bool writeReportPdf(const QString &path, const QStringList &parts);
