#pragma once

#include <QString>

// Interface texts. Every visible Chinese text goes through uiText; in the
// English interface it returns the dictionary entry when there is one.
// The language is fixed for the whole run: widgets translate their texts
// when they are built, so switching restarts the program.
QString uiText(const char *source);
bool englishUi();
void setEnglishUi(bool english);
void loadLanguage();
void saveLanguage();
