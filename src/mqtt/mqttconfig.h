// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqtt/mqttlocation.h"

#include <QByteArray>
#include <QString>

// Where and as what this bay publishes: the broker, the bay's name and the
// topic prefix. From the settings ("mqtt/url", "mqtt/bay", "mqtt/prefix",
// "mqtt/caFile"), or for one run from the command line. Topics are
// <prefix>/<bay>/<leaf>.
class MqttConfig
{
public:
    static constexpr const char *DefaultPrefix = "kv7300";

    // The settings' choice, with url and bay instead when they are not null
    // (--mqtt URL, --bay NAME). Nothing is written back: a command line
    // serves its run only.
    static MqttConfig configured(const QString &url = QString(), const QString &bay = QString());

    // A URL was given: the bay publishes. Without one nothing is published.
    bool isEnabled() const { return m_enabled; }
    // Enabled and usable; otherwise error() says why.
    bool isValid() const { return m_enabled && m_error.isEmpty(); }
    QString error() const { return m_error; }

    const MqttLocation &location() const { return m_location; }
    QString bay() const { return m_bay; }
    QString prefix() const { return m_prefix; }
    // The CA certificate file a TLS broker is checked against; empty: the
    // system's certificate store.
    QString caFile() const { return m_caFile; }

    QByteArray topic(const char *leaf) const;

    // The checks a bay name and a prefix have to pass: topic levels that a
    // subscription to <prefix>/+/# finds, with no wildcard in them. Empty
    // when the text is fine, else why not.
    static QString bayError(const QString &bay);
    static QString prefixError(const QString &prefix);

    void setBay(const QString &bay);
    void setPrefix(const QString &prefix);
    void setLocation(const MqttLocation &location);
    void setCaFile(const QString &file) { m_caFile = file; }

private:
    void check();

    bool m_enabled = false;
    QString m_error;
    MqttLocation m_location;
    QString m_bay;
    QString m_prefix = QString::fromLatin1(DefaultPrefix);
    QString m_caFile;
};
