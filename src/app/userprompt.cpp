/*
 * Each prompt goes to the installed Responder if there is one, otherwise to the static Qt dialog,
 * which blocks until it is answered. The parent widget matters only to the real dialogs and is not
 * passed on to a Responder.
 */
#include "userprompt.h"

#include <QFileDialog>

UserPrompt::Responder *UserPrompt::s_responder = nullptr;

void UserPrompt::setResponder(Responder *responder)
{
    // Only the pointer is kept, so reset it to nullptr before the Responder is destroyed.
    s_responder = responder;
}

void UserPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    if (s_responder)
        s_responder->message(Kind::Information, title, text);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void UserPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    if (s_responder)
        s_responder->message(Kind::Warning, title, text);
    else
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

bool UserPrompt::question(QWidget *parent, const QString &title, const QString &text)
{
    const QMessageBox::StandardButton answer = s_responder
        ? s_responder->message(Kind::Question, title, text)
        : QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
    // Whatever is not Yes counts as a refusal, including Escape in the real box.
    return answer == QMessageBox::Yes;
}

QString UserPrompt::saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                 const QString &filter)
{
    if (s_responder)
        return s_responder->saveFileName(caption, proposed, filter);
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}
