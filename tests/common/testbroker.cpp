// SPDX-License-Identifier: GPL-3.0-or-later
#include "testbroker.h"

#include <QFile>
#include <QProcess>

namespace {

// Runs the broker script through bash and reads back the files it leaves in a state directory, one
// for each port and one for the password. shared() takes that directory from the environment,
// while own() makes a temporary one and starts a broker in it first. A failure leaves the port at
// 0 and the reason in m_error.
const char Script[] = KV_TEST_SOURCE_DIR "/../scripts/mqtt-test-broker.sh";

QString fileText(const QString &path)
{
    // A file that cannot be opened gives an empty string, which toInt() in read() turns into port
    // 0.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

TestBroker TestBroker::shared()
{
    TestBroker b;
    b.m_state = qEnvironmentVariable("KV_MQTT_TEST_STATE");
    if (b.m_state.isEmpty())
        b.m_error = QStringLiteral("KV_MQTT_TEST_STATE is not set: run the test through ctest (fixture kv_mqtt)");
    else
        b.read();
    return b;
}

std::unique_ptr<TestBroker> TestBroker::own()
{
    std::unique_ptr<TestBroker> b(new TestBroker);
    b->m_ownDir.reset(new QTemporaryDir);
    b->m_state = b->m_ownDir->path();
    if (b->script(QStringLiteral("start")))
        b->read();
    return b;
}

TestBroker::~TestBroker()
{
    // Only own() sets m_ownDir, so a shared() object leaves the fixture's broker running. The
    // directory still exists here, as members are destroyed after this body.
    if (m_ownDir)
        script(QStringLiteral("stop"));
}

bool TestBroker::read()
{
    m_port = fileText(m_state + QStringLiteral("/port")).toInt();
    m_authPort = fileText(m_state + QStringLiteral("/auth-port")).toInt();
    m_tlsPort = fileText(m_state + QStringLiteral("/tls-port")).toInt();
    m_wsPort = fileText(m_state + QStringLiteral("/ws-port")).toInt();
    m_password = fileText(m_state + QStringLiteral("/password"));
    if (m_port <= 0)
        m_error = QStringLiteral("no broker in %1 (did mqtt_broker_start run?)").arg(m_state);
    return m_port > 0;
}

bool TestBroker::script(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), { QString::fromUtf8(Script), command, m_state });
    // waitForFinished() also returns false when bash could not be started.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("mqtt-test-broker.sh %1: %2").arg(command, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool TestBroker::pause()
{
    return script(QStringLiteral("pause"));
}

bool TestBroker::resume()
{
    return script(QStringLiteral("resume"));
}
