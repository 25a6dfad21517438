// SPDX-License-Identifier: GPL-3.0-or-later
#include "bayfeed.h"

#include "text/uitext.h"
#include "text/versiontext.h"
#include "data/classverdict.h"
#include "data/measurementitem.h"
#include "link/kvtransport.h"
#include "mqtt/baypayload.h"
#include "pages/pageactivity.h"
#include "pages/realtimepanel.h"
#include "report/reportarchive.h"
#include "report/reportpanel.h"
#include "report/reportverdict.h"

#include <QTimer>

namespace {

// Time the goodbye may take when the program ends.
constexpr int FinishMs = 1500;
// The live page's own default, when there is no page to ask.
constexpr int DefaultLiveMs = 500;

QString conclusionOf(const ClassVerdict &verdict)
{
    if (verdict.count(Verdict::Fail) > 0)
        return QStringLiteral("fail");
    // Nothing failed, but not everything could be judged either (G4's
    // limits are by agreement).
    if (verdict.count(Verdict::NotMeasured) > 0 || verdict.count(Verdict::ByAgreement) > 0)
        return QStringLiteral("incomplete");
    return QStringLiteral("pass");
}

} // namespace

BayFeed::BayFeed(const MqttConfig &config, KvTransport *transport, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_transport(transport)
    , m_liveTopic(config.topic("live"))
    , m_linkSince(QDateTime::currentDateTime())
{
    MqttPublisher::Options options;
    options.location = config.location();
    options.caFile = config.caFile();
    options.clientName = config.bay();
    options.willTopic = config.topic("state");
    options.willPayload = willPayload();
    m_publisher = new MqttPublisher(options, this);
    m_clock.start();
    m_link = linkText();

    connect(m_publisher, &MqttPublisher::stateChanged, this, &BayFeed::statusChanged);
    connect(transport, &KvTransport::replyReceived, this, &BayFeed::onReply);
    connect(transport, &KvTransport::connectedChanged, this, [this] {
        const QString link = linkText();
        if (link == m_link)
            return;
        m_link = link;
        m_linkSince = QDateTime::currentDateTime();
        publishState();
    });
    connect(&m_activity, &BayActivity::changed, this, &BayFeed::publishActivity);
}

void BayFeed::setReportPage(ReportPanel *page)
{
    m_reportPage = page;
    watch(QStringLiteral("guided"), page->guidedActivity());
    // The set on test comes with the test information.
    connect(page, &ReportPanel::performanceClassChanged, this, &BayFeed::publishActivity);
    connect(page, &ReportPanel::reportFileWritten, this, &BayFeed::scheduleReport);
    connect(page->archive(), &ReportArchive::entryArchived, this, &BayFeed::scheduleReport);
}

void BayFeed::watch(const QString &kind, PageActivity *activity)
{
    connect(activity, &PageActivity::changed, this,
            [this, kind](bool running, const QString &text, double progress) {
                tellActivity(kind, running, text, progress);
            });
}

void BayFeed::tellActivity(const QString &kind, bool running, const QString &text, double progress)
{
    m_activity.update(kind, running, text, progress);
}

void BayFeed::start()
{
    publishState();
    publishActivity();
    m_publisher->start();
}

void BayFeed::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    BayState state;
    state.online = false;
    state.link = QStringLiteral("disconnected");
    state.program = versionText();
    state.since = QDateTime::currentDateTime();
    m_publisher->stop(statePayload(state), FinishMs);
    emit statusChanged();
}

QString BayFeed::linkText() const
{
    if (m_transport->isOpen())
        return QStringLiteral("connected");
    return m_transport->isReconnecting() ? QStringLiteral("reconnecting") : QStringLiteral("disconnected");
}

void BayFeed::publishState()
{
    if (m_finished)
        return;
    BayState state;
    state.link = m_link;
    if (m_link != QLatin1String("disconnected"))
        state.port = m_transport->portName();
    state.program = versionText();
    state.since = m_linkSince;
    m_publisher->publishRetained(m_config.topic("state"), statePayload(state));
}

void BayFeed::publishActivity()
{
    if (m_finished)
        return;
    QString model;
    QString serial;
    if (m_reportPage) {
        const TestInfo &info = m_reportPage->reportData().info;
        model = info.field("机组型号");
        serial = info.field("机组编号");
    }
    const QByteArray payload = activityPayload(m_activity.current(), model, serial);
    if (payload == m_lastActivity)
        return;
    m_lastActivity = payload;
    m_publisher->publishRetained(m_config.topic("activity"), payload);
}

void BayFeed::scheduleReport()
{
    // A report delivered is archived in the same turn: one message for both.
    if (m_reportDue)
        return;
    m_reportDue = true;
    QTimer::singleShot(0, this, &BayFeed::publishReport);
}

void BayFeed::publishReport()
{
    m_reportDue = false;
    if (m_finished || !m_reportPage)
        return;
    const ReportData &data = m_reportPage->reportData();
    const ClassVerdict verdict = reportVerdict(data);
    BayReport report;
    report.time = QDateTime::currentDateTime();
    report.model = data.info.field("机组型号");
    report.serial = data.info.field("机组编号");
    report.performanceClass = performanceClassName(verdict.performanceClass);
    report.conclusion = conclusionOf(verdict);
    report.verdict = overallText(verdict);
    report.archiveId = m_reportPage->archive()->entryId();
    m_publisher->publishRetained(m_config.topic("report"), reportPayload(report));
}

void BayFeed::onReply(quint8 command, const QByteArray &frame)
{
    if (!isDataBlockCommand(command) || m_publisher->state() != MqttPublisher::State::Connected)
        return;
    if (!m_throttle.admit(m_clock.elapsed(), m_livePage ? m_livePage->refreshInterval() : DefaultLiveMs))
        return;
    publishLive(command, frame);
}

void BayFeed::publishLive(quint8 command, const QByteArray &frame)
{
    // The message is written on the publisher's thread: here only the
    // reading changes hands (implicitly shared, nothing copied).
    m_publisher->publishLive(m_liveTopic, [at = QDateTime::currentMSecsSinceEpoch(),
                                           items = itemListForCommand(command), frame] {
        return livePayload(at, items, frame);
    });
}

QString BayFeed::failureText() const
{
    const QString detail = m_publisher->failureDetail();
    switch (m_publisher->failure()) {
    case MqttPublisher::Failure::None:
        return QString();
    case MqttPublisher::Failure::Unreachable:
        return uiText("服务器无法连接 (%1)").arg(detail);
    case MqttPublisher::Failure::NotFound:
        return uiText("找不到服务器 %1").arg(m_config.location().host());
    case MqttPublisher::Failure::Refused:
        return uiText("服务器拒绝连接: %1").arg(detail);
    case MqttPublisher::Failure::LoginRefused:
        return uiText("服务器拒绝登录 (用户名或密码不对, 或这个用户不许连接)");
    case MqttPublisher::Failure::Tls:
        return uiText("TLS 连接失败 (服务器证书无法验证?): %1").arg(detail);
    case MqttPublisher::Failure::Lost:
        return uiText("与服务器的连接中断: %1").arg(detail);
    case MqttPublisher::Failure::Other:
        break;
    }
    return detail;
}

QString BayFeed::statusText() const
{
    switch (m_publisher->state()) {
    case MqttPublisher::State::Idle:
        return m_finished ? uiText("MQTT 已停止") : QString();
    case MqttPublisher::State::Connecting:
        return uiText("MQTT 连接中");
    case MqttPublisher::State::Connected:
        return uiText("MQTT 已连接");
    case MqttPublisher::State::Waiting:
        break;
    }
    return uiText("MQTT 未连接");
}

QString BayFeed::statusDetail() const
{
    QString text = uiText("MQTT 服务器 %1, 工位 %2, 主题 %3/%2/…")
                       .arg(m_config.location().displayText(), m_config.bay(), m_config.prefix());
    if (m_publisher->state() == MqttPublisher::State::Waiting)
        text += QLatin1Char('\n') + failureText() + QLatin1Char('\n') + uiText("稍后自动重试");
    return text;
}
