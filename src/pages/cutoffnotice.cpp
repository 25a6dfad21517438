// SPDX-License-Identifier: GPL-3.0-or-later
#include "cutoffnotice.h"

#include "text/uitext.h"
#include "link/kvtransport.h"

#include <QLabel>

// Remembers the failure text caused by a lost link and compares it with what the label shows, so a
// page ends the hold simply by writing something else. Link changes and unprompted texts ask
// stands() first; other failures are written straight to the label.
void CutOffNotice::showFailure(const KvTransport *transport, const QString &text)
{
    if (transport && transport->isDropFailure())
        hold(text);
    else
        m_status->setText(text);
}

void CutOffNotice::showReadFailure(const KvTransport *transport, const QString &failFormat, const QString &message)
{
    if (transport && transport->isDropFailure())
        hold(uiText("读取中断: %1").arg(message));
    else
        m_status->setText(failFormat.arg(message));
}

void CutOffNotice::hold(const QString &text)
{
    m_held = text;
    m_status->setText(text);
}

void CutOffNotice::showLink(bool connected, const QString &connectedText)
{
    if (stands())
        return;
    // The line has moved on by now; a leftover copy would count as held again if the same words
    // were shown later.
    m_held.clear();
    m_status->setText(connected ? connectedText : uiText("未连接"));
}

void CutOffNotice::showUnlessHeld(const QString &text)
{
    if (!stands())
        m_status->setText(text);
}

bool CutOffNotice::stands() const
{
    // Whatever the page wrote since has ended it.
    return !m_held.isEmpty() && m_status->text() == m_held;
}
