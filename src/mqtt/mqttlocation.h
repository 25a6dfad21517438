// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The broker a bay publishes to, named by a URL
//   mqtt://[user[:password]@]host[:port]     (port 1883 by default)
//   mqtts://[user[:password]@]host[:port]    (TLS, port 8883 by default)
// A password is used for the connection only: displayText() never carries
// it.
class MqttLocation
{
public:
    MqttLocation() = default;
    // An invalid location says why in error().
    static MqttLocation parse(const QString &text);

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    bool usesTls() const { return m_tls; }
    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    bool hasPassword() const { return !m_password.isNull(); }

    // For the screen and the log: the URL without its password.
    QString displayText() const;

private:
    bool m_valid = false;
    QString m_error;
    bool m_tls = false;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
};
