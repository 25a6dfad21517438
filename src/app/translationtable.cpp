#include "translationtable.h"

namespace {

struct Entry {
    const char *source;
    const char *english;
};

// The English dictionary. Keys are exact, placeholders and markup included.
const Entry dictionary[] = {
    { nullptr, nullptr },
};

} // namespace

const QHash<QString, QString> &translationTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Entry &e : dictionary) {
            if (e.source)
                t.insert(QString::fromUtf8(e.source), QString::fromUtf8(e.english));
        }
        return t;
    }();
    return table;
}
