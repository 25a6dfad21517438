// SPDX-License-Identifier: GPL-3.0-or-later
#include "uitext.h"

#include "translationtable.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace {
// Translates interface texts and keeps the language choice for the process. loadLanguage() must
// come before loadQtTranslation(), which decides by the flag; setEnglishUi() changes only the
// flag, and saveLanguage() stores it.
bool g_englishUi = false;
const char LangKey[] = "ui/lang";
}

QString uiText(const char *source)
{
    if (!source)
        return QString();
    const QString text = QString::fromUtf8(source);
    if (!g_englishUi)
        return text;
    // A text without an entry stays Chinese.
    return translationTable().value(text, text);
}

bool englishUi()
{
    return g_englishUi;
}

void setEnglishUi(bool english)
{
    g_englishUi = english;
}

void loadLanguage()
{
    QSettings settings;
    // Only 1 means English; a missing or unreadable setting gives Chinese.
    g_englishUi = settings.value(QLatin1String(LangKey), 0).toInt() == 1;
}

void saveLanguage()
{
    QSettings settings;
    settings.setValue(QLatin1String(LangKey), g_englishUi ? 1 : 0);
}

bool loadQtTranslation()
{
    static QTranslator *installed = nullptr;
    // A repeated call keeps the first translator and returns true.
    if (g_englishUi || installed)
        return installed != nullptr;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        // Nothing is remembered on failure, so a later call tries again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}
