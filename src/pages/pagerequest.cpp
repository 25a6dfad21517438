// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagerequest.h"

#include "text/uitext.h"

#include <QLabel>
#include <QPointer>

// Sends meter requests for pages and guards their callbacks against a page that is deleted while
// waiting. pageAction checks the link, writes the status line and then goes through pageRequest,
// which itself expects a non-null transport.
bool pageRequest(QObject *page, KvTransport *transport, quint8 command, const QByteArray &payload,
                 KvTransport::ReplyCallback onReply, KvTransport::FailCallback onFail)
{
    // QPointer turns null when the page is destroyed; a copy in each callback is tested before the
    // call.
    const QPointer<QObject> alive(page);
    return transport->request(
        command, payload,
        [alive, onReply](const QByteArray &frame) {
            if (alive && onReply)
                onReply(frame);
        },
        [alive, onFail](const QString &message) {
            if (alive && onFail)
                onFail(message);
        });
}

bool linkOpen(const KvTransport *transport)
{
    return transport && transport->isOpen();
}

bool pageAction(QObject *page, KvTransport *transport, QLabel *status, const QString &busyText,
                quint8 command, const QByteArray &payload, KvTransport::ReplyCallback onReply,
                KvTransport::FailCallback onFail)
{
    if (!linkOpen(transport)) {
        status->setText(uiText("未连接"));
        return false;
    }
    status->setText(busyText);
    return pageRequest(page, transport, command, payload, std::move(onReply), std::move(onFail));
}
