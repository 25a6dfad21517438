/*
 * Turns UTF-8 source texts into QStrings, going through the dictionary while one global flag is
 * set. The flag starts as Chinese, so loadLanguage has to run before texts are fetched for
 * widgets.
 */
#include "uitext.h"

#include "translationtable.h"

#include <QSettings>

namespace {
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
    // A missing key or any value other than 1 means Chinese.
    g_englishUi = settings.value(QLatin1String(LangKey), 0).toInt() == 1;
}

void saveLanguage()
{
    QSettings settings;
    settings.setValue(QLatin1String(LangKey), g_englishUi ? 1 : 0);
}
