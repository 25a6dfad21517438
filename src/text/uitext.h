// SPDX-License-Identifier: GPL-3.0-or-later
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

// Qt's own texts (the standard buttons of message boxes and dialogs: OK,
// Cancel, Close, Yes, No) in Chinese for the Chinese interface, from Qt's
// Chinese translation (Debian's qttranslations5-l10n) when it is
// installed. The English interface keeps Qt's built-in English. Call once
// the application object exists and before any widget is built; returns
// whether the translation is in use.
bool loadQtTranslation();
