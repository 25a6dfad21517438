// SPDX-License-Identifier: GPL-3.0-or-later
#include "userprompt.h"

#include "text/uitext.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QProgressDialog>
#include <QPushButton>

namespace {

// Sends each prompt either to the installed responder or to the matching Qt dialog, looking at the
// shared pointer anew on every call, so a responder must stay alive while it is installed.
// Progress has no thread or timer of its own: the operation drives it by calling advance(), which
// serves the event loop at intervals, brings up the dialog late and remembers a cancel.
constexpr int ShowAfterMs = 500;
constexpr int ServeEveryMs = 25;
// The bar uses this fixed scale because QProgressDialog counts in int, while totals are qint64.
constexpr int ProgressSteps = 1000;

} // namespace

UserPrompt::Responder *UserPrompt::s_responder = nullptr;

void UserPrompt::setResponder(Responder *responder)
{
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
    // Anything but Yes counts as no, including closing the box.
    return answer == QMessageBox::Yes;
}

QString UserPrompt::saveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                 const QString &filter)
{
    if (s_responder)
        return s_responder->saveFileName(caption, proposed, filter);
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

int UserPrompt::choice(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)
{
    if (s_responder)
        return s_responder->choice(title, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    for (int i = 0; i < buttons.size(); ++i) {
        const bool last = i == buttons.size() - 1;
        // The test for the first button comes before the one for the last, so a lone button gets
        // AcceptRole and becomes both default and escape button.
        added << box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole
                                                      : last ? QMessageBox::RejectRole : QMessageBox::DestructiveRole);
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
        box.setEscapeButton(added.last());
    }
    box.exec();
    const int chosen = added.indexOf(box.clickedButton());
    return chosen >= 0 ? chosen : buttons.size() - 1;
}

// A total of zero or less becomes 1, since advance() divides by it.
UserPrompt::Progress::Progress(QWidget *parent, const QString &label, qint64 total)
    : m_parent(parent), m_label(label), m_total(qMax<qint64>(total, 1))
{
    m_started.start();
    m_served.start();
}

// Defined here, where QProgressDialog is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
UserPrompt::Progress::~Progress() = default;

bool UserPrompt::Progress::advance(qint64 done)
{
    if (m_cancelled) {
        // What still winds down after a cancel (a file being synced before
        // it is dropped) keeps timers and the serial line going.
        if (m_served.elapsed() >= ServeEveryMs) {
            m_served.restart();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        return false;
    }
    // A scripted answer is asked at every step, so a test can cancel at an
    // exact point.
    if (s_responder && !s_responder->progress(m_label, done, m_total)) {
        m_cancelled = true;
        return false;
    }
    // Between servings a step ends here, without touching the dialog or the event loop.
    if (m_served.elapsed() < ServeEveryMs)
        return true;
    m_served.restart();
    if (!s_responder && !m_dialog && m_started.elapsed() >= ShowAfterMs) {
        m_dialog.reset(new QProgressDialog(m_label, uiText("取消"), 0, ProgressSteps, m_parent));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
        // Without these two, reaching the maximum would reset and hide the dialog while the
        // operation may still be calling advance().
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->show();
    }
    if (m_dialog) {
        // Multiplying first keeps the fraction: 3 of 8 gives 3000 / 8 = 375, where 3 / 8 would be
        // 0. The bound holds the bar at its end if done exceeds the total.
        m_dialog->setValue(int(qBound<qint64>(0, done * ProgressSteps / m_total, ProgressSteps)));
        QCoreApplication::processEvents();
        // Read after the events have run, because that is when a click on the cancel button
        // arrives.
        m_cancelled = m_dialog->wasCanceled();
        return !m_cancelled;
    }
    // Timers and the serial line go on; clicks and keys wait until the
    // modal dialog is there to take them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}
