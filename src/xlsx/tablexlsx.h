#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Writes a one-sheet workbook ("电能数据") of a header row and text rows.
// Cells that parse completely as numbers are stored as numbers. Widths are
// in character units by column; a missing entry or one below 1 means 12.
// Returns false when the file could not be written whole; the previous file
// is then left as it was.
bool writeTableXlsx(const QString &path, const QStringList &headers, const QList<int> &widths,
                    const QList<QStringList> &rows);
