// SPDX-License-Identifier: GPL-3.0-or-later
#include "translationtable.h"

#include <iterator>

namespace {

struct Entry {
    const char *source;
    const char *english;
};

// The English dictionary, keyed by the exact Chinese interface text. Texts
// that a page joins from pieces (information bars, tool tips, the about box)
// are translated piece by piece, so each English piece keeps the leading or
// trailing blank, arrow or markup that joins it to the next one.
const Entry dictionary[] = {
#include "text/dictionary/common.inc"
#include "text/dictionary/link.inc"
#include "text/dictionary/data.inc"
#include "text/dictionary/prompt.inc"
#include "text/dictionary/archive.inc"
#include "text/dictionary/mqtt.inc"
#include "text/dictionary/plot.inc"
#include "text/dictionary/pages.inc"
#include "text/dictionary/steady.inc"
#include "text/dictionary/report.inc"
#include "text/dictionary/app.inc"
};

bool g_built = false;

} // namespace

const QHash<QString, QString> &translationTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(int(std::size(dictionary)));
        for (const Entry &e : dictionary)
            t.insert(QString::fromUtf8(e.source), QString::fromUtf8(e.english));
        g_built = true;
        return t;
    }();
    return table;
}

int translationEntryCount()
{
    return int(std::size(dictionary));
}

bool translationTableBuilt()
{
    return g_built;
}
