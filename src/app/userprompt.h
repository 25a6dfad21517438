#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The message boxes and file dialogs of the program, in one place. They are
// the plain Qt calls; a test may install a Responder to answer them without
// a person at the screen.
class UserPrompt
{
public:
    enum class Kind { Information, Warning, Question };

    class Responder
    {
    public:
        virtual ~Responder() = default;
        virtual QMessageBox::StandardButton message(Kind kind, const QString &title,
                                                    const QString &text) = 0;
        virtual QString saveFileName(const QString &caption, const QString &proposed,
                                     const QString &filter) = 0;
    };

    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    // Yes / No question; true for Yes.
    static bool question(QWidget *parent, const QString &title, const QString &text);
    // Empty when cancelled.
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                const QString &filter);

    // Not owned; nullptr restores the real dialogs.
    static void setResponder(Responder *responder);

private:
    static Responder *s_responder;
};
