// SPDX-License-Identifier: GPL-3.0-or-later
#include "previewdocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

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
    // One edit, so the layout follows once and not after every run.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (Run &run : shaded) {
        run.format.clearBackground();
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    cursor.endEditBlock();
}
