#pragma once

#include <QHash>
#include <QString>

// Chinese source text -> English text. Built on first use, so a Chinese run
// never pays for it.
const QHash<QString, QString> &translationTable();
