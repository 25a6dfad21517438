// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real Mosquitto broker on 127.0.0.1 (scripts/mqtt-test-broker.sh): the
// one the CTest fixture started for the whole run, or one of the test's
// own that it may stop and start again.
class TestBroker
{
public:
    // The fixture's broker (KV_MQTT_TEST_STATE); isValid() false, with the
    // reason, when there is none.
    static TestBroker shared();
    // A broker of the caller's own, started; stopped when it goes.
    static std::unique_ptr<TestBroker> own();
    ~TestBroker();
    TestBroker(TestBroker &&) = default;

    bool isValid() const { return m_port > 0; }
    QString error() const { return m_error; }

    int port() const { return m_port; }         // anyone
    int authPort() const { return m_authPort; } // user kvbay, password()
    int tlsPort() const { return m_tlsPort; }   // TLS, certificate signed by caFile()
    int wsPort() const { return m_wsPort; }     // websockets
    QString password() const { return m_password; }
    QString caFile() const { return m_state + QStringLiteral("/ca.crt"); }
    QString url(int port) const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }

    // Stops the broker, keeping its ports; resume() starts it again on them.
    bool pause();
    bool resume();

private:
    TestBroker() = default;
    bool read();
    bool script(const QString &command);

    QString m_state;
    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_error;
    int m_port = 0;
    int m_authPort = 0;
    int m_tlsPort = 0;
    int m_wsPort = 0;
    QString m_password;
};
