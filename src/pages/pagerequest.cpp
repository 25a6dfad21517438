#include "pagerequest.h"

#include <QPointer>

bool pageRequest(QObject *page, KvTransport *transport, quint8 command, const QByteArray &payload,
                 KvTransport::ReplyCallback onReply, KvTransport::FailCallback onFail)
{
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
