// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class QProgressDialog;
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
        // The index of the button chosen; -1 for closing the box.
        virtual int choice(const QString &title, const QString &text, const QStringList &buttons)
        {
            Q_UNUSED(title) Q_UNUSED(text) Q_UNUSED(buttons)
            return -1;
        }
        // A long operation's progress; false cancels it.
        virtual bool progress(const QString &label, qint64 done, qint64 total)
        {
            Q_UNUSED(label) Q_UNUSED(done) Q_UNUSED(total)
            return true;
        }
    };

    // A long operation's progress, given by the operation as it goes. The
    // event loop keeps running, so the window stays live (user input waits
    // until the dialog is up). From about half a second on a window-modal
    // dialog shows the progress with a cancel button.
    class Progress
    {
    public:
        Progress(QWidget *parent, const QString &label, qint64 total);
        ~Progress();
        Progress(const Progress &) = delete;
        Progress &operator=(const Progress &) = delete;

        // done out of total; false once cancelled. Cheap enough to call for
        // every step: the dialog and the event loop are served a few dozen
        // times a second (after a cancel too, but for user input).
        bool advance(qint64 done);
        bool wasCancelled() const { return m_cancelled; }

    private:
        QWidget *m_parent;
        QString m_label;
        qint64 m_total;
        QElapsedTimer m_started;
        QElapsedTimer m_served;
        std::unique_ptr<QProgressDialog> m_dialog;
        bool m_cancelled = false;
    };

    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    // Yes / No question; true for Yes.
    static bool question(QWidget *parent, const QString &title, const QString &text);
    // A box with these buttons (the last one also answers Escape and
    // closing); the index of the one chosen.
    static int choice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons);
    // Empty when cancelled.
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                const QString &filter);

    // Not owned; nullptr restores the real dialogs.
    static void setResponder(Responder *responder);

private:
    static Responder *s_responder;
};
