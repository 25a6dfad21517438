// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/bayactivity.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

class TestBayActivity : public QObject
{
    Q_OBJECT

private slots:
    void theLatestStartedRunningWins();
    void idleTellsHowTheLastRunWent();
    void onlyChangesAreTold();
};

// A trend running in the background does not hide the guided run started
// after it, and comes back when that ends.
void TestBayActivity::theLatestStartedRunningWins()
{
    BayActivity bay;
    bay.update(QStringLiteral("trend"), true, QStringLiteral("采集中 · 10 点"));
    QCOMPARE(bay.current().kind, QStringLiteral("trend"));
    bay.update(QStringLiteral("guided"), true, QStringLiteral("等待 空载 …"), 0.0);
    // The trend ticking on does not take over again.
    bay.update(QStringLiteral("trend"), true, QStringLiteral("采集中 · 11 点"));
    QCOMPARE(bay.current().kind, QStringLiteral("guided"));
    bay.update(QStringLiteral("guided"), true, QStringLiteral("空载: 稳定 3 / 10 s"), 1.7);
    QCOMPARE(bay.current().progress, 1.0);
    QCOMPARE(bay.current().text, QStringLiteral("空载: 稳定 3 / 10 s"));
    bay.update(QStringLiteral("guided"), false, QStringLiteral("自动采集已停止: 记录 1 档"));
    QCOMPARE(bay.current().kind, QStringLiteral("trend"));
    QCOMPARE(bay.current().text, QStringLiteral("采集中 · 11 点"));
    QVERIFY(std::isnan(bay.current().progress));
}

void TestBayActivity::idleTellsHowTheLastRunWent()
{
    BayActivity bay;
    // A page's status before it ever ran says nothing of the bay.
    bay.update(QStringLiteral("trend"), false, QStringLiteral("已连接, 可以开始采集"));
    QCOMPARE(bay.current().kind, QStringLiteral("idle"));
    QCOMPARE(bay.current().text, QString());
    bay.update(QStringLiteral("step"), true, QStringLiteral("突加试验已启动"));
    bay.update(QStringLiteral("step"), false, QStringLiteral("曲线读取完成, 1200 点"));
    QCOMPARE(bay.current().kind, QStringLiteral("idle"));
    QCOMPARE(bay.current().text, QStringLiteral("曲线读取完成, 1200 点"));
    bay.update(QStringLiteral("trend"), true, QStringLiteral("采集中 · 1 点"));
    bay.update(QStringLiteral("trend"), false, QStringLiteral("已停止采集, 共 5 点"));
    QCOMPARE(bay.current().text, QStringLiteral("已停止采集, 共 5 点"));
}

void TestBayActivity::onlyChangesAreTold()
{
    BayActivity bay;
    QSignalSpy told(&bay, &BayActivity::changed);
    bay.update(QStringLiteral("record"), true, QStringLiteral("正在读取录波数据"));
    bay.update(QStringLiteral("record"), true, QStringLiteral("正在读取录波数据"));
    QCOMPARE(told.count(), 1);
    // News of a source that is not the bay's activity changes nothing.
    bay.update(QStringLiteral("trend"), false, QStringLiteral("未连接"));
    QCOMPARE(told.count(), 1);
    bay.update(QStringLiteral("record"), true, QStringLiteral("正在读取录波数据"), 0.5);
    QCOMPARE(told.count(), 2);
}

QTEST_GUILESS_MAIN(TestBayActivity)
#include "tst_bayactivity.moc"
