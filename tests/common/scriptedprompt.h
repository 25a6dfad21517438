// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "prompt/userprompt.h"

#include <QStringList>

// Answers the program's message boxes and file dialogs without a person:
// every box is answered with `answer`, every save dialog with `savePath`,
// and both are remembered as "kind|title|text" / "save|caption|proposed".
class ScriptedPrompt : public UserPrompt::Responder
{
public:
    ScriptedPrompt() { UserPrompt::setResponder(this); }
    ~ScriptedPrompt() override { UserPrompt::setResponder(nullptr); }

    QMessageBox::StandardButton message(UserPrompt::Kind kind, const QString &title,
                                        const QString &text) override
    {
        asked << QStringLiteral("%1|%2|%3").arg(kindName(kind), title, text);
        return answer;
    }

    QString saveFileName(const QString &caption, const QString &proposed, const QString &filter) override
    {
        asked << QStringLiteral("save|%1|%2|%3").arg(caption, proposed, filter);
        return savePath;
    }

    static QString kindName(UserPrompt::Kind kind)
    {
        switch (kind) {
        case UserPrompt::Kind::Information:
            return QStringLiteral("information");
        case UserPrompt::Kind::Warning:
            return QStringLiteral("warning");
        case UserPrompt::Kind::Question:
            return QStringLiteral("question");
        }
        return QString();
    }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QString savePath;
    QStringList asked;
};
