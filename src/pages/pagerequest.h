// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/kvtransport.h"

class QLabel;
class QObject;

// A meter request whose callbacks run only while `page` still exists: a
// page may be gone before the reply it asked for arrives. Empty callbacks
// are allowed; the result is the transport's.
bool pageRequest(QObject *page, KvTransport *transport, quint8 command, const QByteArray &payload,
                 KvTransport::ReplyCallback onReply, KvTransport::FailCallback onFail);

// True when a transport is set and its port is open.
bool linkOpen(const KvTransport *transport);

// A test page's meter action: with no open link the status line reads
// "未连接" and nothing is sent; otherwise it shows `busyText` and the
// request goes out as pageRequest does. Returns whether it was sent.
bool pageAction(QObject *page, KvTransport *transport, QLabel *status, const QString &busyText,
                quint8 command, const QByteArray &payload, KvTransport::ReplyCallback onReply,
                KvTransport::FailCallback onFail);
