// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqtt/bayactivity.h"
#include "mqtt/livethrottle.h"
#include "mqtt/mqttconfig.h"
#include "mqtt/mqttpublisher.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class KvTransport;
class PageActivity;
class RealtimePanel;
class ReportPanel;

// What this bay tells its department over MQTT: its state (online, the
// meter's link), the live values of every data block read (at most at the
// live page's refresh rate), what it is doing and the last report, under
// <prefix>/<bay>/state, live, activity and report. Nothing of it ever waits
// for the broker.
class BayFeed : public QObject
{
    Q_OBJECT

public:
    // config must be valid. Not owned: the transport and the pages, which
    // outlive the feed's use of them (the main window's).
    BayFeed(const MqttConfig &config, KvTransport *transport, QObject *parent = nullptr);

    // The live page sets the highest live rate.
    void setLivePage(RealtimePanel *page) { m_livePage = page; }
    // The set on test, the reports delivered and archived, the guided run.
    void setReportPage(ReportPanel *page);
    // A page whose activity the bay reports as `kind` ("trend", "step", ...).
    void watch(const QString &kind, PageActivity *activity);
    // For a source that brings its own signal: its news as a page's.
    void tellActivity(const QString &kind, bool running, const QString &text, double progress = qQNaN());

    void start();
    // The clean end, before the program goes (or restarts): the state says
    // offline, then the connection closes; waits a moment at most.
    void finish();

    const MqttConfig &config() const { return m_config; }
    MqttPublisher *publisher() const { return m_publisher; }
    // For the status bar: short, and the long form for its tool tip.
    QString statusText() const;
    QString statusDetail() const;

    // Hands over the live message of one data block reply: what the GUI
    // thread spends on a live reading (the benchmark measures it).
    void publishLive(quint8 command, const QByteArray &frame);

signals:
    void statusChanged();

private:
    void onReply(quint8 command, const QByteArray &frame);
    void publishState();
    void publishActivity();
    void scheduleReport();
    void publishReport();
    QString linkText() const;
    QString failureText() const;

    MqttConfig m_config;
    KvTransport *m_transport;
    RealtimePanel *m_livePage = nullptr;
    ReportPanel *m_reportPage = nullptr;
    MqttPublisher *m_publisher;
    BayActivity m_activity;
    LiveThrottle m_throttle;
    QElapsedTimer m_clock;
    QByteArray m_liveTopic;
    QString m_link;
    QDateTime m_linkSince;
    QByteArray m_lastActivity;
    bool m_reportDue = false;
    bool m_finished = false;
};
