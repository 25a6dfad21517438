// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QTextDocument;

// Qt's HTML import gives the text of a shaded cell the cell's background
// too, and paints a text background line by line. With a font whose line
// spacing is less than its height (DejaVu Sans has a negative leading), the
// background of a wrapped line then covers the descenders of the line above
// it. The cell paints the shade by itself, so the text does without: the
// preview and the PDF both drop the text backgrounds of the report's HTML.
void dropTextBackgrounds(QTextDocument *document);
