// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmltext.h"

// Turns cell positions into spreadsheet references and makes text fit for XML. Column names have
// no zero digit, so 1 is subtracted before each division: 28 gives B, then A, hence AB.
QString columnLetters(int n)
{
    QString letters;
    while (n > 0) {
        letters.prepend(QChar('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return letters;
}

void appendCellRef(QString &out, int row, int col)
{
    out += columnLetters(col + 1);
    out += QString::number(row + 1);
}

// Tests single UTF-16 units; surrogates are not rejected, so characters beyond U+FFFF pass through
// unchanged.
static bool isForbiddenInXml(char16_t u)
{
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
}

void appendXmlEscaped(QString &out, const QString &text)
{
    // Copies runs of ordinary characters in one piece; most texts have no
    // character to replace at all.
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    const QChar *run = p;
    for (; p != end; ++p) {
        QLatin1String replacement;
        switch (p->unicode()) {
        case u'&': replacement = QLatin1String("&amp;"); break;
        case u'<': replacement = QLatin1String("&lt;"); break;
        case u'>': replacement = QLatin1String("&gt;"); break;
        case u'"': replacement = QLatin1String("&quot;"); break;
        default:
            if (!isForbiddenInXml(p->unicode()))
                continue;
        }
        // A forbidden character arrives here with an empty replacement: the run before it is
        // copied and the character itself is skipped.
        out.append(run, int(p - run));
        out += replacement;
        run = p + 1;
    }
    // Copies what follows the last replaced character, or the whole text when there was none.
    out.append(run, int(end - run));
}

QString xmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    appendXmlEscaped(out, text);
    return out;
}
