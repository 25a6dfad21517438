// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/mqttconfig.h"
#include "mqtt/mqttlocation.h"

#include <QHostInfo>
#include <QSettings>
#include <QtTest>

class TestMqttConfig : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }
    void parsesBrokerUrls_data();
    void parsesBrokerUrls();
    void refusesWhatIsNoBroker_data();
    void refusesWhatIsNoBroker();
    void namesAndPrefixes_data();
    void namesAndPrefixes();
    void commandLineServesOneRun();
};

void TestMqttConfig::parsesBrokerUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // null: none given
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "mqtt://broker" << false << "broker" << 1883 << "" << QString()
                           << "mqtt://broker:1883";
    QTest::newRow("TLS") << "mqtts://broker.plant.local" << true << "broker.plant.local" << 8883 << ""
                         << QString() << "mqtts://broker.plant.local:8883";
    QTest::newRow("port, slash") << " mqtt://10.0.0.5:1884/ " << false << "10.0.0.5" << 1884 << "" << QString()
                                 << "mqtt://10.0.0.5:1884";
    QTest::newRow("user") << "mqtt://bay3@broker" << false << "broker" << 1883 << "bay3" << QString()
                          << "mqtt://bay3@broker:1883";
    // The password never shows; it may hold '@' and ':'.
    QTest::newRow("password") << "mqtt://bay3:s3cr:et@x@broker:1885" << false << "broker" << 1885 << "bay3"
                              << "s3cr:et@x" << "mqtt://bay3@broker:1885";
    QTest::newRow("encoded") << "mqtts://bay%203:p%40ss@broker" << true << "broker" << 8883 << "bay 3" << "p@ss"
                             << "mqtts://bay%203@broker:8883";
    QTest::newRow("empty password") << "mqtt://bay3:@broker" << false << "broker" << 1883 << "bay3" << ""
                                    << "mqtt://bay3@broker:1883";
    QTest::newRow("IPv6") << "mqtt://[::1]:1890" << false << "::1" << 1890 << "" << QString()
                          << "mqtt://[::1]:1890";
}

void TestMqttConfig::parsesBrokerUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, tls);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, shown);

    const MqttLocation l = MqttLocation::parse(url);
    QVERIFY2(l.isValid(), qPrintable(l.error()));
    QCOMPARE(l.usesTls(), tls);
    QCOMPARE(l.host(), host);
    QCOMPARE(l.port(), port);
    QCOMPARE(l.user(), user);
    QCOMPARE(l.hasPassword(), !password.isNull());
    QCOMPARE(l.password(), password);
    QCOMPARE(l.displayText(), shown);
}

void TestMqttConfig::refusesWhatIsNoBroker_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    const QString scheme = QStringLiteral("MQTT 服务器地址应为 mqtt://主机:端口 或 mqtts://主机:端口: %1");
    QTest::newRow("no scheme") << "broker:1883" << scheme.arg(QStringLiteral("broker:1883"));
    QTest::newRow("web") << "http://broker" << scheme.arg(QStringLiteral("http://broker"));
    // Said without the password, which would land in the status bar and on stderr.
    QTest::newRow("other scheme, password") << "tcp://bay3:s3cr/et@broker:1883"
                                            << scheme.arg(QStringLiteral("tcp://bay3@broker:1883"));
    QTest::newRow("no scheme, password") << "bay3:s3cret@broker" << scheme.arg(QStringLiteral("bay3@broker"));
    QTest::newRow("no host") << "mqtt://" << "MQTT 服务器地址无效: ";
    QTest::newRow("only a user") << "mqtt://bay3@" << "MQTT 服务器地址无效: ";
    QTest::newRow("a path") << "mqtt://broker/topic" << "MQTT 服务器地址无效: broker/topic";
    QTest::newRow("port 0") << "mqtt://broker:0" << "MQTT 服务器端口无效: 0";
    QTest::newRow("port too high") << "mqtt://broker:65536" << "MQTT 服务器端口无效: 65536";
    QTest::newRow("port empty") << "mqtt://broker:" << "MQTT 服务器端口无效: ";
    QTest::newRow("port text") << "mqtts://broker:mqtt" << "MQTT 服务器端口无效: mqtt";
    QTest::newRow("IPv6 unclosed") << "mqtt://[::1:1890" << "MQTT 服务器地址无效: [::1:1890";
}

void TestMqttConfig::refusesWhatIsNoBroker()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    const MqttLocation l = MqttLocation::parse(url);
    QVERIFY(!l.isValid());
    QCOMPARE(l.error(), error);
    QCOMPARE(l.displayText(), QString());
}

void TestMqttConfig::namesAndPrefixes_data()
{
    QTest::addColumn<QString>("bay");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("stateTopic");

    QTest::newRow("plain") << "Bay 3" << "kv7300" << true << QByteArray("kv7300/Bay 3/state");
    QTest::newRow("Chinese") << "三号试验台" << "kv7300" << true
                             << QString::fromUtf8("kv7300/三号试验台/state").toUtf8();
    QTest::newRow("deep prefix") << "b1" << "plant2/genset/kv7300" << true
                                 << QByteArray("plant2/genset/kv7300/b1/state");
    // A bay name is one topic level, and no level may hold a wildcard.
    QTest::newRow("slash in bay") << "hall/3" << "kv7300" << false << QByteArray();
    QTest::newRow("plus in bay") << "bay+" << "kv7300" << false << QByteArray();
    QTest::newRow("hash in bay") << "#" << "kv7300" << false << QByteArray();
    QTest::newRow("control in bay") << "bay\t3" << "kv7300" << false << QByteArray();
    QTest::newRow("hash in prefix") << "b1" << "kv#" << false << QByteArray();
    QTest::newRow("empty level") << "b1" << "plant//kv7300" << false << QByteArray();
    QTest::newRow("leading slash") << "b1" << "/kv7300" << false << QByteArray();
    QTest::newRow("trailing slash") << "b1" << "kv7300/" << false << QByteArray();
}

void TestMqttConfig::namesAndPrefixes()
{
    QFETCH(QString, bay);
    QFETCH(QString, prefix);
    QFETCH(bool, valid);
    QFETCH(QByteArray, stateTopic);

    QSettings settings;
    settings.setValue(QStringLiteral("mqtt/url"), QStringLiteral("mqtt://broker"));
    settings.setValue(QStringLiteral("mqtt/prefix"), prefix);
    const MqttConfig config = MqttConfig::configured(QString(), bay);
    QVERIFY(config.isEnabled());
    QCOMPARE(config.isValid(), valid);
    if (valid)
        QCOMPARE(config.topic("state"), stateTopic);
    else
        QVERIFY(!config.error().isEmpty());
}

void TestMqttConfig::commandLineServesOneRun()
{
    // Without a URL nothing is published.
    QVERIFY(!MqttConfig::configured().isEnabled());
    QVERIFY(!MqttConfig::configured(QString(), QStringLiteral("b1")).isEnabled());

    QSettings settings;
    settings.setValue(QStringLiteral("mqtt/url"), QStringLiteral("mqtt://saved:1883"));
    settings.setValue(QStringLiteral("mqtt/bay"), QStringLiteral("Bay 7"));
    settings.setValue(QStringLiteral("mqtt/caFile"), QStringLiteral("/etc/kv7300/ca.pem"));
    MqttConfig saved = MqttConfig::configured();
    QVERIFY(saved.isValid());
    QCOMPARE(saved.location().host(), QStringLiteral("saved"));
    QCOMPARE(saved.bay(), QStringLiteral("Bay 7"));
    QCOMPARE(saved.prefix(), QStringLiteral("kv7300"));
    QCOMPARE(saved.caFile(), QStringLiteral("/etc/kv7300/ca.pem"));

    const MqttConfig run = MqttConfig::configured(QStringLiteral("mqtt://u:secret@other:1999"), QStringLiteral("B"));
    QCOMPARE(run.location().host(), QStringLiteral("other"));
    QCOMPARE(run.location().password(), QStringLiteral("secret"));
    QCOMPARE(run.bay(), QStringLiteral("B"));
    // Nothing of the run is kept.
    QCOMPARE(settings.value(QStringLiteral("mqtt/url")).toString(), QStringLiteral("mqtt://saved:1883"));
    QCOMPARE(settings.value(QStringLiteral("mqtt/bay")).toString(), QStringLiteral("Bay 7"));

    // No bay name anywhere: the host's.
    settings.remove(QStringLiteral("mqtt/bay"));
    QCOMPARE(MqttConfig::configured().bay(), QHostInfo::localHostName());
    // A URL that is no broker is enabled but not valid: it says why.
    const MqttConfig wrong = MqttConfig::configured(QStringLiteral("tcp://x"));
    QVERIFY(wrong.isEnabled() && !wrong.isValid());
    QVERIFY(wrong.error().contains(QStringLiteral("tcp://x")));
}

QTEST_GUILESS_MAIN(TestMqttConfig)
#include "tst_mqttconfig.moc"
