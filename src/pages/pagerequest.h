#pragma once

#include "link/kvtransport.h"

class QObject;

// A meter request whose callbacks run only while `page` still exists: a
// page may be gone before the reply it asked for arrives. Empty callbacks
// are allowed; the result is the transport's.
bool pageRequest(QObject *page, KvTransport *transport, quint8 command, const QByteArray &payload,
                 KvTransport::ReplyCallback onReply, KvTransport::FailCallback onFail);
