// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiverig.h"
#include "mqttprobe.h"
#include "testbroker.h"

#include "app/bayfeed.h"
#include "data/measurementitem.h"
#include "mqtt/baypayload.h"
#include "pages/realtimepanel.h"
#include "report/reportverdict.h"
#include "text/versiontext.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

namespace {

const QRegularExpression isoTimeFormat(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));

bool kindIs(const QJsonObject &o, const char *kind)
{
    return o.value(QStringLiteral("kind")).toString() == QLatin1String(kind);
}

} // namespace

// The program as a bay of a test department: the main window on the
// simulated meter, publishing to a real Mosquitto, and a subscriber that
// sees what a SCADA or the board sees.
class TestBayFeed : public QObject, public ArchiveRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void publishesStateLiveAndTheSet();
    void guidedRunShowsHowFarItIs();
    void reportDeliveredAndArchived();
    void passwordServesTheRunOnly();
    void unusableSettingsAreSaid();
    void killedProgramLeavesItsWill();
    void brokerGoneAndBackWindowGoesOn();

private:
    QStringList options(const QString &url) const
    {
        return { QStringLiteral("--mqtt"), url, QStringLiteral("--bay"), m_bay };
    }
    QByteArray topic(const char *leaf) const { return "kv7300/" + m_bay.toUtf8() + '/' + leaf; }
    QLabel *feedLabel() const { return m_window->findChild<QLabel *>(QStringLiteral("feedLabel")); }
    bool feedShows(const QString &text) const
    {
        return waitFor([this, &text] { return feedLabel()->text() == text; }, 20000);
    }
    // The live cards as they read now: catalogue key → value text.
    QHash<QString, QString> cards() const;
    static bool carries(const QByteArray &payload, const QHash<QString, QString> &cards);

    TestBroker m_broker = TestBroker::shared();
    QString m_bay;
    int m_count = 0;
};

void TestBayFeed::initTestCase()
{
    QVERIFY2(m_broker.isValid(), qPrintable(m_broker.error()));
}

void TestBayFeed::init()
{
    // A bay of its own for every test: the broker is shared.
    m_bay = QStringLiteral("Feed %1-%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
    QFile::remove(Archive::localFile());
}

void TestBayFeed::cleanup()
{
    tearDown();
    QFile::remove(Archive::localFile());
}

QHash<QString, QString> TestBayFeed::cards() const
{
    QHash<QString, QString> keyOf;
    for (const MeasurementItem &item : fullItemList())
        keyOf.insert(item.name, item.key);
    QHash<QString, QString> shown;
    for (QLabel *name : page<RealtimePanel>()->findChildren<QLabel *>(QStringLiteral("metricName")))
        shown.insert(keyOf.value(name->text()),
                     name->parentWidget()->findChild<QLabel *>(QStringLiteral("metricValue"))->text());
    return shown;
}

bool TestBayFeed::carries(const QByteArray &payload, const QHash<QString, QString> &cards)
{
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        const QByteArray pair = '"' + it.key().toLatin1() + "\":"
            + (it.value() == QLatin1String("--") ? QByteArray("null") : it.value().toLatin1());
        if (!payload.contains(pair + ',') && !payload.contains(pair + '}'))
            return false;
    }
    return true;
}

// After the connection the bay's state tells the meter's link; a live read
// goes out as the live page shows it, key by key, digit by digit; the set
// entered in the test information comes with the activity.
void TestBayFeed::publishesStateLiveAndTheSet()
{
    MqttProbe probe(m_broker.port(), topic("#"));
    QVERIFY(probe.waitReady());
    setUp(5, options(m_broker.url(m_broker.port())));
    const auto state = probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("link") == "connected"; });
    QVERIFY(state);
    QCOMPARE(state->value("online"), QJsonValue(true));
    QCOMPARE(state->value("port").toString(), m_window->transport()->portName());
    QCOMPARE(state->value("program").toString(), versionText());
    QVERIFY(isoTimeFormat.match(state->value("since").toString()).hasMatch());
    QVERIFY(feedShows(QStringLiteral("MQTT 已连接")));
    QVERIFY(feedLabel()->toolTip().contains(m_broker.url(m_broker.port())));

    // The live rate lets a read through at most every interval: read until
    // one goes, then it holds what the cards show.
    auto *live = page<RealtimePanel>();
    std::optional<MqttProbe::Message> read;
    for (int attempt = 0; attempt < 10 && !read; ++attempt) {
        const int before = probe.on(topic("live")).size();
        press(live, QStringLiteral("读取一次"));
        const QHash<QString, QString> shown = cards();
        QCOMPARE(shown.size(), 66);
        read = probe.waitForMessage(
            topic("live"), [&shown](const MqttProbe::Message &m) { return carries(m.payload, shown); }, 2000, before);
    }
    QVERIFY2(read, probe.on(topic("live")).isEmpty() ? "no live message" : probe.on(topic("live")).last().payload.constData());
    QVERIFY(!read->retained);
    QCOMPARE(MqttProbe::object(read->payload).value("values").toObject().size(), 66);

    QVERIFY(probe.waitFor(topic("activity"), [](const QJsonObject &o) { return kindIs(o, "idle"); }));
    enterInfo({ { "机组型号", QStringLiteral("GF-200") }, { "机组编号", QStringLiteral("SN-0042") } });
    QVERIFY(probe.waitFor(topic("activity"), [](const QJsonObject &o) {
        return o.value("set").toObject() == QJsonObject({ { "model", "GF-200" }, { "serial", "SN-0042" } });
    }));
}

// The guided steady-state run is the bay's activity while it walks the
// rows, with its status line and how far it is; stopped, the bay is idle
// and says how the run ended.
void TestBayFeed::guidedRunShowsHowFarItIs()
{
    MqttProbe probe(m_broker.port(), topic("activity"));
    QVERIFY(probe.waitReady());
    setUp(5, options(m_broker.url(m_broker.port())));
    m_sim->meter().setLoadProfile({ { 0, 25 } }, 100, 1.0);
    enterInfo({ { "额定功率 kW", QStringLiteral("100") }, { "额定电压 V", QStringLiteral("230") } });
    m_report->findChild<QSpinBox *>()->setValue(3);
    showPage(m_report);
    loadTable()->selectRow(9);
    QTest::mouseClick(button(m_report, QStringLiteral("自动采集稳态")), Qt::LeftButton);

    // Settling at 25 %: somewhere in the first of the two rows.
    const auto settling = probe.waitFor(topic("activity"), [](const QJsonObject &o) {
        const double p = o.value("progress").toDouble(-1);
        return kindIs(o, "guided") && p > 0 && p < 0.5 && o.value("text").toString().startsWith("25% 负载: 稳定");
    });
    QVERIFY(settling);
    // Recorded: on to the last row, half of the run done.
    const auto next = probe.waitFor(topic("activity"), [](const QJsonObject &o) {
        return kindIs(o, "guided") && o.value("progress").toDouble() >= 0.5;
    });
    QVERIFY(next);
    QVERIFY2(waitFor([this] { return m_report->reportData().loadRows.at(9).hasData; }), "row 9 not recorded");
    QTest::mouseClick(button(m_report, QStringLiteral("停止")), Qt::LeftButton);
    const auto idle = probe.waitFor(topic("activity"), [](const QJsonObject &o) { return kindIs(o, "idle"); }, 15000,
                                    probe.on(topic("activity")).size() - 1);
    QVERIFY(idle);
    QCOMPARE(idle->value("text").toString(), QStringLiteral("自动采集已停止: 记录 1 档"));
    QCOMPARE(idle->value("text").toString(), reportStatus());
    QVERIFY(idle->value("progress").isNull());
}

// A report delivered goes out once, with the archive's entry; archived
// again, once more.
void TestBayFeed::reportDeliveredAndArchived()
{
    MqttProbe probe(m_broker.port(), topic("report"));
    QVERIFY(probe.waitReady());
    setUp(5, options(m_broker.url(m_broker.port())));
    enterInfo({ { "机组型号", QStringLiteral("GF-200") }, { "机组编号", QStringLiteral("SN-0042") } });
    importRow(0);
    deliver(QStringLiteral("report.xlsx"));
    const auto report = probe.waitFor(topic("report"), [](const QJsonObject &) { return true; });
    QVERIFY(report);
    const ClassVerdict verdict = reportVerdict(m_report->reportData());
    QVERIFY(m_report->archive()->entryId() > 0);
    QCOMPARE(*report, QJsonObject({ { "time", report->value("time") },
                                    { "model", "GF-200" },
                                    { "serial", "SN-0042" },
                                    { "class", performanceClassName(verdict.performanceClass) },
                                    { "conclusion", "incomplete" },
                                    { "verdict", overallText(verdict) },
                                    { "archive", double(m_report->archive()->entryId()) } }));
    QVERIFY(isoTimeFormat.match(report->value("time").toString()).hasMatch());

    QVERIFY2(pressArchive().startsWith(QStringLiteral("已归档: ")), qPrintable(archiveStatus()));
    QVERIFY(probe.waitFor(topic("report"), [](const QJsonObject &) { return true; }, 15000, 1));
    // The broker passes one client's messages on in order: none in between.
    QCOMPARE(probe.on(topic("report")).size(), 2);
}

// A password in the URL logs the bay in for this run and is kept nowhere:
// not in the settings, the status bar or the log. A wrong one is said so.
// The window closed, the bay says itself that it is offline.
void TestBayFeed::passwordServesTheRunOnly()
{
    MqttProbe probe(m_broker.port(), topic("state"));
    QVERIFY(probe.waitReady());
    const QString password = m_broker.password();
    setUp(5, options(QStringLiteral("mqtt://kvbay:%1@127.0.0.1:%2").arg(password).arg(m_broker.authPort())));
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("link") == "connected"; }));
    QVERIFY(feedShows(QStringLiteral("MQTT 已连接")));
    QVERIFY(feedLabel()->toolTip().contains(QStringLiteral("mqtt://kvbay@127.0.0.1:%1").arg(m_broker.authPort())));
    QVERIFY(!feedLabel()->toolTip().contains(password));
    QVERIFY(!m_window->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->toPlainText().contains(password));

    m_window->close();
    const auto offline = probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("online") == false; });
    QVERIFY(offline);
    QVERIFY(isoTimeFormat.match(offline->value("since").toString()).hasMatch());
    m_window.reset();
    QSettings settings;
    settings.sync();
    QVERIFY(!settings.contains(QStringLiteral("mqtt/url")));
    QFile stored(settings.fileName());
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
    const QByteArray bytes = stored.readAll();
    QVERIFY(bytes.contains("dev/port") || bytes.contains("[dev]"));
    QVERIFY(!bytes.contains(password.toUtf8()));

    openWindow(options(QStringLiteral("mqtt://kvbay:wrong@127.0.0.1:%1").arg(m_broker.authPort())));
    QVERIFY(feedShows(QStringLiteral("MQTT 未连接")));
    QVERIFY2(feedLabel()->toolTip().contains(QStringLiteral("服务器拒绝登录 (用户名或密码不对, 或这个用户不许连接)")),
             qPrintable(feedLabel()->toolTip()));
}

// A broker URL or bay name the program cannot use publishes nothing and
// says why in the status bar; without any URL the status bar is as ever.
void TestBayFeed::unusableSettingsAreSaid()
{
    setUp(5, { QStringLiteral("--mqtt"), QStringLiteral("tcp://broker"), QStringLiteral("--bay"), m_bay });
    QVERIFY(!m_window->bayFeed());
    QVERIFY(feedLabel()->isVisibleTo(m_window.get()));
    QCOMPARE(feedLabel()->text(), QStringLiteral("MQTT 设置无效"));
    QVERIFY(feedLabel()->toolTip().contains(QStringLiteral("tcp://broker")));
    openWindow({ QStringLiteral("--mqtt"), m_broker.url(m_broker.port()), QStringLiteral("--bay"), QStringLiteral("a/b") });
    QVERIFY(!m_window->bayFeed());
    QVERIFY(feedLabel()->toolTip().startsWith(QStringLiteral("工位名无效")));
    openWindow();
    QVERIFY(!m_window->bayFeed());
    QVERIFY(!feedLabel()->isVisibleTo(m_window.get()));
}

// The program killed: the broker says for it that it is offline.
void TestBayFeed::killedProgramLeavesItsWill()
{
    MqttProbe probe(m_broker.port(), topic("state"));
    QVERIFY(probe.waitReady());
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(KV_PROGRAM_BINARY), options(m_broker.url(m_broker.port())));
    QVERIFY(program.waitForStarted());
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("online") == true; }, 60000));
    program.kill();
    QVERIFY(program.waitForFinished());
    QVERIFY(probe.waitForMessage(topic("state"), [](const MqttProbe::Message &m) { return m.payload == willPayload(); }));
}

// The broker stopped: the window goes on as ever (the meter read, the
// pages used) and the status bar says so; back, it gets the bay's latest
// state and activity, what changed meanwhile included.
void TestBayFeed::brokerGoneAndBackWindowGoesOn()
{
    std::unique_ptr<TestBroker> own = TestBroker::own();
    QVERIFY2(own->isValid(), qPrintable(own->error()));
    MqttProbe probe(own->port(), topic("#"));
    QVERIFY(probe.waitReady());
    setUp(5, options(own->url(own->port())));
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("link") == "connected"; }));
    QVERIFY(feedShows(QStringLiteral("MQTT 已连接")));

    QVERIFY2(own->pause(), qPrintable(own->error()));
    QVERIFY(feedShows(QStringLiteral("MQTT 未连接")));
    auto *live = page<RealtimePanel>();
    press(live, QStringLiteral("读取一次"));
    QVERIFY2(status(live).contains(QStringLiteral("更新于")), qPrintable(status(live)));
    enterInfo({ { "机组型号", QStringLiteral("GF-300") }, { "机组编号", QStringLiteral("SN-7") } });

    const int states = probe.on(topic("state")).size();
    QVERIFY2(own->resume(), qPrintable(own->error()));
    QVERIFY(feedShows(QStringLiteral("MQTT 已连接")));
    QVERIFY(probe.waitFor(topic("state"), [](const QJsonObject &o) { return o.value("link") == "connected"; }, 30000,
                          states));
    QVERIFY(probe.waitFor(topic("activity"),
                          [](const QJsonObject &o) { return o.value("set").toObject().value("model") == "GF-300"; },
                          30000));
}

QTEST_MAIN(TestBayFeed)
#include "tst_bayfeed.moc"
