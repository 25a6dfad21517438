// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class KvTransport;
class QLabel;

// A page's status line when the link is lost under one of its requests.
// The transport reconnects by itself, and the page would then say it is
// connected again: the user would never learn that the read was cut off.
// So a failure the loss caused is held, and stands in the line through the
// loss and the reconnect until something else is shown there, which is
// what the page's next action does.
class CutOffNotice
{
public:
    explicit CutOffNotice(QLabel *status) : m_status(status) {}

    QLabel *label() const { return m_status; }

    // The failure of a request, `text` with the transport's message in it;
    // held when the lost link caused it.
    void showFailure(const KvTransport *transport, const QString &text);
    // The failure of a read, %1 the transport's message: failFormat, or,
    // when the lost link cut it off, "读取中断: %1" held; the read's own
    // text may carry a hint ("需先启动试验") that would be wrong then.
    void showReadFailure(const KvTransport *transport, const QString &failFormat, const QString &message);
    // Shows and holds what the page itself words about the loss (a guided
    // run it broke off).
    void hold(const QString &text);

    // The link state: "未连接" when down, connectedText when up, unless the
    // held failure stands.
    void showLink(bool connected, const QString &connectedText);
    // A text the page shows of its own accord rather than for the user's
    // action there (a re-render for new rated values, a read the connection
    // makes): it does not replace a standing failure.
    void showUnlessHeld(const QString &text);
    // The held failure is forgotten; the user acts on the page.
    void clear() { m_held.clear(); }

    // The status line still shows the held failure.
    bool stands() const;

private:
    QLabel *m_status;
    QString m_held;
};
