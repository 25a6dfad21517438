// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive.h"

#include "text/uitext.h"
#include "archive/archiveoutbox.h"
#include "archive/archivestore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString UrlKey = QStringLiteral("archive/url");
// How often a server out of reach is probed while writes wait for it.
constexpr int RetryMs = 5000;
constexpr int ProbeTimeoutMs = 3000;
constexpr quint16 DefaultPort = 5432;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

Archive::Archive(const ArchiveLocation &location, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_store(new ArchiveStore(location))
    , m_retry(new QTimer(this))
    , m_probeTimeout(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Archive::probe);
    m_probeTimeout->setSingleShot(true);
    if (m_location.isRemote()) {
        // Connected in the background from the start, so that the first
        // write goes straight to the server; and what an earlier run left
        // in the outbox is sent.
        scheduleRetry(0);
    }
}

Archive::~Archive() = default;

QString Archive::localFile()
{
    return QDir(dataFolder()).filePath(QStringLiteral("archive.sqlite"));
}

QString Archive::outboxFile()
{
    return QDir(dataFolder()).filePath(QStringLiteral("archive-outbox.sqlite"));
}

ArchiveLocation Archive::configured(const QString &text)
{
    const QString chosen = text.isNull() ? QSettings().value(UrlKey).toString() : text;
    return ArchiveLocation::parse(chosen, localFile());
}

void Archive::remember(const ArchiveLocation &location)
{
    QSettings settings;
    if (location.isRemote())
        settings.setValue(UrlKey, location.settingText());
    else
        settings.remove(UrlKey);
}

void Archive::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

ArchiveOutbox *Archive::outbox()
{
    if (!m_outbox)
        m_outbox.reset(new ArchiveOutbox(outboxFile()));
    return m_outbox.get();
}

int Archive::pendingCount()
{
    return m_location.isRemote() ? outbox()->count(serverKey()) : 0;
}

ArchiveStore *Archive::store(QString *error)
{
    if (m_store->isOpen())
        return m_store.get();
    if (m_location.isRemote() && m_failedAt.isValid() && m_failedAt.elapsed() < RetryMs) {
        *error = m_lastFailure;
        return nullptr;
    }
    if (m_store->open())
        return m_store.get();
    *error = m_store->error();
    if (m_location.isRemote()) {
        m_lastFailure = *error;
        m_failedAt.start();
    }
    return nullptr;
}

Archive::WriteResult Archive::write(const ArchiveRecord &record)
{
    if (!m_location.isRemote()) {
        if (const std::optional<qint64> id = m_store->write(record))
            return { Outcome::Stored, *id, QString() };
        return { Outcome::Failed, 0, m_store->error() };
    }
    // A write goes straight to the server only behind those still waiting,
    // so the server sees a session's writes in their order.
    if (m_store->isOpen() && pendingCount() == 0) {
        if (const std::optional<qint64> id = m_store->write(record))
            return { Outcome::Stored, *id, QString() };
        m_lastFailure = m_store->error();
        // Kept also when the server is there and refused the data: it is
        // tried again with the others.
        m_failedAt.start();
    }
    if (!outbox()->push(serverKey(), record))
        return { Outcome::Failed, 0, uiText("档案服务器无法写入, 本机待发区也无法写入: %1").arg(outbox()->error()) };
    const int waiting = pendingCount();
    const QString message = m_lastFailure.isEmpty()
        ? uiText("已存入本机待发区 (%1 条), 正在连接档案服务器 ...").arg(waiting)
        : uiText("档案服务器暂时无法写入, 已存入本机待发区 (%1 条), 恢复后自动发送 —— %2").arg(waiting).arg(m_lastFailure);
    scheduleRetry(0);
    return { Outcome::Queued, 0, message };
}

void Archive::scheduleRetry(int delayMs)
{
    if (!m_probe && (!m_retry->isActive() || delayMs < m_retry->remainingTime()))
        m_retry->start(delayMs);
}

void Archive::probe()
{
    if (m_store->isOpen() || m_location.usesSocket()) {
        connectAndFlush();
        return;
    }
    // Only a server that takes the network connection is worth the
    // blocking login; one out of reach costs the window nothing.
    m_probe = new QTcpSocket(this);
    auto finish = [this](bool reached, const QString &why) {
        m_probeTimeout->stop();
        m_probeTimeout->disconnect(this);
        QTcpSocket *socket = m_probe;
        m_probe = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        if (reached) {
            connectAndFlush();
            return;
        }
        m_lastFailure = uiText("无法连接档案服务器 %1: %2").arg(m_location.displayText(), why);
        m_failedAt.start();
        if (pendingCount() > 0) {
            setStatus(uiText("档案服务器无法连接, 本机待发 %1 条, 恢复后自动发送 —— %2").arg(pendingCount()).arg(m_lastFailure));
            scheduleRetry(RetryMs);
        }
    };
    connect(m_probe, &QTcpSocket::connected, this, [finish] { finish(true, QString()); });
    connect(m_probe, &QTcpSocket::errorOccurred, this, [this, finish] { finish(false, m_probe->errorString()); });
    connect(m_probeTimeout, &QTimer::timeout, this, [finish] { finish(false, uiText("连接超时")); });
    m_probeTimeout->start(ProbeTimeoutMs);
    m_probe->connectToHost(m_location.host(), m_location.port() > 0 ? quint16(m_location.port()) : DefaultPort);
}

void Archive::connectAndFlush()
{
    if (!m_store->isOpen() && !m_store->open()) {
        m_lastFailure = m_store->error();
        m_failedAt.start();
        if (pendingCount() > 0) {
            setStatus(uiText("档案服务器无法连接, 本机待发 %1 条, 恢复后自动发送 —— %2").arg(pendingCount()).arg(m_lastFailure));
            scheduleRetry(RetryMs);
        }
        return;
    }
    m_failedAt.invalidate();
    m_lastFailure.clear();
    const std::optional<QVector<ArchiveOutbox::Pending>> waiting = outbox()->pending(serverKey());
    if (!waiting || waiting->isEmpty())
        return;
    int sentCount = 0;
    for (const ArchiveOutbox::Pending &p : *waiting) {
        const std::optional<qint64> id = m_store->write(p.record);
        if (!id) {
            m_lastFailure = m_store->error();
            m_failedAt.start();
            setStatus(uiText("档案服务器无法写入, 本机待发 %1 条, 稍后再试 —— %2").arg(pendingCount()).arg(m_lastFailure));
            scheduleRetry(RetryMs);
            return;
        }
        // Sent before it leaves the outbox: a crash in between sends it
        // again, which the server takes as the same write.
        outbox()->remove(p.seq);
        ++sentCount;
        emit sent(p.record.entry.session, *id);
    }
    setStatus(uiText("本机待发的档案已发送到档案服务器 (%1 条)").arg(sentCount));
}
