// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedprompt.h"
#include "simlink.h"
#include "widgetlookup.h"

#include "prompt/userprompt.h"
#include "pages/parampanel.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for one simulated exchange. The QTRY macros return as soon as the
// text matches, so a passing run does not spend this time.
const int ReplyTimeout = 5000;

} // namespace

// Drives a ParamPanel through real button clicks and checks both what it displays and which frames
// reach a simulated meter. init() builds a fresh link for each test and data row, and the test
// then calls makePanel() and, where it needs a live connection, m_link->connect(). Replies arrive
// through the event loop, so final states are awaited with QTRY macros, while the text set by the
// click itself is compared at once. Settings and the scripted prompt answer outlive a single test,
// so init() resets both.
class TestParamPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readShowsTheParameterBlock();
    void readFailureShown();
    void writeSendsCommandAndPayload_data();
    void writeSendsCommandAndPayload();
    void wiringReadBack_data();
    void wiringReadBack();
    void energyClearDeclinedSendsNothing();
    void choiceRemembered_data();
    void choiceRemembered();
    void storedChoicesShown_data();
    void storedChoicesShown();

private:
    void makePanel(bool withTransport = true);
    // The info bar text is how the tests follow an operation: busy text right after the click,
    // then the outcome.
    QString status() const { return m_panel->findChild<QLabel *>(QStringLiteral("infoBar"))->text(); }
    QPushButton *button(const QString &text) const { return buttonNamed<QPushButton>(m_panel.get(), text); }
    // Captions are passed as UTF-8 literals, hence fromUtf8; the value is found by its
    // neighbouring caption, not by an object name.
    QString shownBeside(const char *caption) const
    {
        return besideCaption<QLabel>(m_panel.get(), QString::fromUtf8(caption))->text();
    }

    // Declared before m_panel so that it is destroyed after it: the panel is given a pointer to
    // the transport inside this link.
    std::unique_ptr<SimLink> m_link;
    std::unique_ptr<ParamPanel> m_panel;
    ScriptedPrompt m_answers;
};

void TestParamPanel::init()
{
    // The panel stores its reference phase and mode choices in QSettings. Without this, a choice
    // clicked in one row would show up in the next and break the "--" expectations.
    QSettings().clear();
    // energyClearDeclinedSendsNothing() switches the answer to No, so Yes has to be restored for
    // the 电能清零 write row.
    m_answers.answer = QMessageBox::Yes;
    m_answers.asked.clear();
    UserPrompt::setResponder(&m_answers);
    m_link.reset(new SimLink);
    QVERIFY2(m_link->start(), qPrintable(m_link->server.errorString()));
}

void TestParamPanel::cleanup()
{
    // The panel goes before the link because it was handed the address of the link's transport.
    m_panel.reset();
    m_link.reset();
    UserPrompt::setResponder(nullptr);
}

// Stored choices must be in QSettings before this call, and tests that open the link do so after
// it, so that the panel receives the change through the connection made here. With withTransport
// false the panel never gets a transport at all.
void TestParamPanel::makePanel(bool withTransport)
{
    m_panel.reset(new ParamPanel);
    if (!withTransport)
        return;
    m_panel->setTransport(&m_link->transport);
    // The panel is the context object, so Qt drops this connection when the panel is destroyed.
    connect(&m_link->transport, &KvTransport::connectedChanged, m_panel.get(), &ParamPanel::setConnected);
}

// Covers a full read: the first click happens on a closed link and must send nothing, the second
// fills all the boxes. The command list checked later holds one 0x4A and one 0x44, which also
// proves that the first click left no frame behind.
void TestParamPanel::readShowsTheParameterBlock()
{
    m_link->preset(0x3A, floatPayload(100));
    m_link->preset(0x3B, floatPayload(50));
    // The box shows the number as held by the meter, 230.000, without scaling it to volts.
    m_link->preset(0x58, floatPayload(230)); // held as 2.3 V
    m_link->preset(0x59, floatPayload(25));  // held as 0.25 Hz
    m_link->preset(0x5A, floatPayload(400));
    m_link->preset(0x5B, floatPayload(50));
    m_link->preset(0x5C, floatPayload(52));
    m_link->preset(0x36); // 3P3W
    makePanel();
    QSignalSpy rated(m_panel.get(), &ParamPanel::ratedValuesRead);

    QCOMPARE(status(), QStringLiteral("未连接"));
    QTest::mouseClick(button(QStringLiteral("读取全部参数")), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("未连接")); // reads stay silent on a closed link

    QVERIFY(m_link->connect());
    QCOMPARE(status(), QStringLiteral("已连接, 可读取 / 设置参数"));
    QTest::mouseClick(button(QStringLiteral("读取全部参数")), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("正在读取参数 ..."));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("参数读取完成"), ReplyTimeout);

    QStringList shown;
    for (QDoubleSpinBox *spin : m_panel->findChildren<QDoubleSpinBox *>())
        shown << spin->text();
    // Relies on findChildren returning the boxes in panel order, which here matches the preset
    // order from 0x3A to 0x5C.
    QCOMPARE(shown, (QStringList { "100.000", "50.000", "230.000", "25.000", "400.000", "50.000", "52.000" }));
    QCOMPARE(m_link->commands(), (QList<quint8> { 0x4A, 0x44 }));
    QCOMPARE(shownBeside("当前线制"), QStringLiteral("3相3线 (3P3W)"));
    QCOMPARE(rated.count(), 1);
    // The signal carries the rated voltage first and the rated frequency second, the values preset
    // under 0x5A and 0x5B.
    QCOMPARE(rated.at(0).at(0).toDouble(), 400.0);
    QCOMPARE(rated.at(0).at(1).toDouble(), 50.0);

    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    // Closing the link changes the status but keeps the values already read on display.
    QCOMPARE(m_panel->findChildren<QDoubleSpinBox *>().at(0)->text(), QStringLiteral("100.000"));
}

// A meter that ignores 0x4A makes the read fail after the first attempt and two retries, hence
// three identical commands. The failure ends the sequence: 0x44 is not sent and no rated values
// are announced.
void TestParamPanel::readFailureShown()
{
    m_link->meter().setSilent(0x4A);
    makePanel();
    QSignalSpy rated(m_panel.get(), &ParamPanel::ratedValuesRead);
    QVERIFY(m_link->connect());
    m_panel->readParam();
    // Longer than ReplyTimeout because three attempts must each run out before the message
    // appears.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("参数读取失败: 命令 4AH 无响应(已重试 2 次)"), 15000);
    QCOMPARE(rated.count(), 0);
    QCOMPARE(m_link->commands(), (QList<quint8> { 0x4A, 0x4A, 0x4A })); // no wiring read after it
    // The first box still holds 1.0, so a failed read leaves its starting value alone.
    QCOMPARE(m_panel->findChildren<QDoubleSpinBox *>().at(0)->value(), 1.0);
}

void TestParamPanel::writeSendsCommandAndPayload_data()
{
    QTest::addColumn<QString>("control"); // a value row's caption, or a button text
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("done");

    // Builds a row for a value with its own set button. The caption finds the box, while the
    // status texts use a shorter label without symbol or unit, so both are given.
    const auto valueRow = [](const char *name, const char *caption, double value, int command, const char *hex,
                             const char *label, const char *shown) {
        QTest::newRow(name) << QString::fromUtf8(caption) << value << command << QByteArray::fromHex(hex)
                            << QStringLiteral("正在设置 %1 = %2 ...").arg(QString::fromUtf8(label), QLatin1String(shown))
                            << QStringLiteral("%1 设置成功 = %2").arg(QString::fromUtf8(label), QLatin1String(shown));
    };
    // Float payloads are IEEE 754 single precision, low byte first: 100 is 0x42C80000 and travels
    // as 00 00 c8 42.
    valueRow("PT", "电压倍率 PT", 100, 0x3A, "0000c842", "电压倍率", "100");
    valueRow("PT negative", "电压倍率 PT", -1.5, 0x3A, "0000c0bf", "电压倍率", "-1.5");
    // The box keeps three decimals, so 1234.5678 becomes 1234.568, and the payload encodes that
    // rounded number (0x449A522D). The status text shortens it further to six significant digits,
    // 1234.57.
    valueRow("PT rounded to the box", "电压倍率 PT", 1234.5678, 0x3A, "2d529a44", "电压倍率", "1234.57");
    valueRow("CT", "电流倍率 CT", 2.5, 0x3B, "00002040", "电流倍率", "2.5");
    valueRow("U_ST", "电压容差带 U_ST (0.01V)", 230, 0x58, "00006643", "电压容差带", "230");
    valueRow("F_ST", "频率容差带 F_ST (0.01Hz)", 25, 0x59, "0000c841", "频率容差带", "25");
    valueRow("Urr", "额定电压 Urr", 400, 0x5A, "0000c843", "额定电压", "400");
    valueRow("Frr", "额定频率 Frr", 60, 0x5B, "00007042", "额定频率", "60");
    valueRow("Fir", "额定空载频率 Fir", 52.5, 0x5C, "00005242", "额定空载频率", "52.5");
    valueRow("T", "累计时间 T", 15, 0x3C, "0000000f", "电能累计时间", "15");
    // The accumulation time is a 32-bit integer with the high byte first, unlike the floats: 70000
    // is 0x00011170. A value above 65535 shows that more than two bytes are used.
    valueRow("T big-endian", "累计时间 T", 70000, 0x3C, "00011170", "电能累计时间", "70000");

    // Builds a row for a button that sends a bare command with an empty payload. The 0.0 only
    // fills the value column, as such rows have no box to set.
    const auto commandButton = [](const char *text, int command, const char *label) {
        const QString l = QString::fromUtf8(label);
        QTest::newRow(text) << QString::fromUtf8(text) << 0.0 << command << QByteArray()
                            << QStringLiteral("正在执行: %1 ...").arg(l)
                            << QStringLiteral("%1 设置成功 (仪表已回送确认)").arg(l);
    };
    commandButton("启动累计", 0x41, "启动累计电能");
    commandButton("停止累计", 0x40, "停止累计电能");
    commandButton("电能清零", 0x42, "电能清零"); // answered Yes
    commandButton("锁定面板", 0x3D, "仪表锁定");
    commandButton("解除锁定", 0x3E, "解除锁定");
    commandButton("A 相", 0x50, "基准相 A");
    commandButton("B 相", 0x51, "基准相 B");
    commandButton("C 相", 0x52, "基准相 C");
    commandButton("P-P", 0x53, "P-P");
    commandButton("1000 点", 0x54, "1000 点");
    commandButton("2000 点", 0x55, "2000 点");
    commandButton("4000 点", 0x56, "4000 点");
    commandButton("谐波", 0x57, "谐波");
}

// Runs both kinds of row. A control that names a value caption yields a spin box and the button
// beside it; otherwise the button with that text is clicked directly.
void TestParamPanel::writeSendsCommandAndPayload()
{
    QFETCH(QString, control);
    QFETCH(double, value);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QString, busy);
    QFETCH(QString, done);

    makePanel();
    QVERIFY(m_link->connect());
    QPushButton *trigger = button(control);
    auto *spin = besideCaption<QAbstractSpinBox>(m_panel.get(), control);
    if (spin) {
        trigger = besideCaption<QPushButton>(m_panel.get(), control);
        // The accumulation time sits in an integer box, the other values in double boxes, and
        // setValue is not shared by their common base class.
        if (auto *d = qobject_cast<QDoubleSpinBox *>(spin))
            d->setValue(value);
        else
            qobject_cast<QSpinBox *>(spin)->setValue(int(value));
    }
    QVERIFY(trigger);
    // Taken after the box has rounded the value, so the last check compares against what the user
    // would see and catches a write that alters the box.
    const QString typed = spin ? spin->text() : QString();

    QTest::mouseClick(trigger, Qt::LeftButton);
    // No event loop wait here: the busy text has to be set within the click itself.
    QCOMPARE(status(), busy);
    QTRY_COMPARE_WITH_TIMEOUT(status(), done, ReplyTimeout);
    QCOMPARE(m_link->frames.size(), 1); // no read-back follows a write
    QCOMPARE(int(m_link->frames.at(0).command), command);
    QCOMPARE(m_link->frames.at(0).payload.toHex(' '), payload.toHex(' '));
    if (spin)
        QCOMPARE(spin->text(), typed);
}

// The first two rows have the meter obey the button. In the others it ends up in a different
// wiring, and the panel must report what was read back rather than what was asked for.
void TestParamPanel::wiringReadBack_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("meterSwitchesTo"); // command the meter acts on instead; 0: the button's
    QTest::addColumn<QString>("wiring");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("3相4线 confirmed") << QStringLiteral("3相4线") << 0x37 << 0 << QStringLiteral("3相4线 (3P4W)")
                                    << QStringLiteral("参数读取完成");
    QTest::newRow("单相2线 confirmed") << QStringLiteral("单相2线") << 0x35 << 0 << QStringLiteral("单相2线 (1P2W)")
                                     << QStringLiteral("参数读取完成");
    QTest::newRow("3相4线 read back as 3P3W")
        << QStringLiteral("3相4线") << 0x37 << 0x36 << QStringLiteral("3相3线 (3P3W)")
        << QStringLiteral("注意: 本机这条命令实际切到的是“3相3线 (3P3W)”, 与按钮标注不同");
    QTest::newRow("3电压3电流 read back as 1P2W")
        << QStringLiteral("3电压3电流") << 0x38 << 0x35 << QStringLiteral("单相2线 (1P2W)")
        << QStringLiteral("注意: 本机这条命令实际切到的是“单相2线 (1P2W)”, 与按钮标注不同");
}

// Unlike the value writes, a wiring write is followed by a 0x44 read. For 3相4线 with a meter that
// switches to 0x36, the panel sends 0x37, reads back 3P3W and shows the notice in place of the
// plain completion text.
void TestParamPanel::wiringReadBack()
{
    QFETCH(QString, buttonText);
    QFETCH(int, command);
    QFETCH(int, meterSwitchesTo);
    QFETCH(QString, wiring);
    QFETCH(QString, outcome);

    if (meterSwitchesTo) {
        // Right after acknowledging the write the meter ends up elsewhere.
        connect(&m_link->server, &SimPtyServer::frameReceived, this, [this, command, meterSwitchesTo](quint8 c) {
            if (c == command)
                m_link->preset(quint8(meterSwitchesTo));
        });
    }
    makePanel();
    QVERIFY(m_link->connect());
    QTest::mouseClick(button(buttonText), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("正在设置线制: %1 ...").arg(buttonText));
    QTRY_COMPARE_WITH_TIMEOUT(status(), outcome, ReplyTimeout);
    QCOMPARE(shownBeside("当前线制"), wiring);
    QCOMPARE(m_link->commands(), (QList<quint8> { quint8(command), 0x44 }));

    // A plain read never repeats the notice, whatever the wiring.
    QTest::mouseClick(button(QStringLiteral("读取全部参数")), Qt::LeftButton);
    // In the confirmed rows the status already held this text before the click. The wait is still
    // real because the click first replaces it with the reading message.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("参数读取完成"), ReplyTimeout);
    QCOMPARE(shownBeside("当前线制"), wiring);
}

// Answering No must leave no trace: nothing queued on the transport and the status text unchanged.
// The link is open, so only the answer can hold the command back.
void TestParamPanel::energyClearDeclinedSendsNothing()
{
    m_answers.answer = QMessageBox::No;
    makePanel();
    QVERIFY(m_link->connect());
    const QString before = status();
    QTest::mouseClick(button(QStringLiteral("电能清零")), Qt::LeftButton);
    // The recorded entry joins the kind of prompt, its title and its text with bars, so the
    // wording is checked as well.
    QCOMPARE(m_answers.asked,
             QStringList { QStringLiteral("question|确认|确定要把仪表电能清零吗?") });
    QCOMPARE(m_link->transport.pendingCount(), 0);
    QCOMPARE(status(), before);
    QCOMPARE(button(QStringLiteral("电能清零"))->objectName(), QStringLiteral("dangerBtn"));
}

// The stored number is the position of the choice in its group, from zero: C 相 is 2 among the
// phases, 谐波 is 4 among the modes.
void TestParamPanel::choiceRemembered_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("link"); // 0 no transport, 1 closed, 2 open
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("outcome");

    const QString refused = QStringLiteral("未连接, 无法执行");
    QTest::newRow("B 相, link closed") << QStringLiteral("B 相") << 1 << QStringLiteral("当前基准相")
                                      << QStringLiteral("param/ref") << 1 << refused;
    QTest::newRow("C 相, no transport") << QStringLiteral("C 相") << 0 << QStringLiteral("当前基准相")
                                       << QStringLiteral("param/ref") << 2 << refused;
    QTest::newRow("谐波, link closed") << QStringLiteral("谐波") << 1 << QStringLiteral("当前模式")
                                     << QStringLiteral("param/lbmode") << 4 << refused;
    QTest::newRow("4000 点, connected") << QStringLiteral("4000 点") << 2 << QStringLiteral("当前模式")
                                       << QStringLiteral("param/lbmode") << 3
                                       << QStringLiteral("4000 点 设置成功 (仪表已回送确认)");
}

// A choice is displayed and saved even when the command is refused for lack of a connection. Only
// the row with an open link produces a frame.
void TestParamPanel::choiceRemembered()
{
    QFETCH(QString, buttonText);
    QFETCH(int, link);
    QFETCH(QString, caption);
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(QString, outcome);

    makePanel(link > 0);
    if (link == 2)
        QVERIFY(m_link->connect());
    QTest::mouseClick(button(buttonText), Qt::LeftButton);
    // Shown and stored at once, without waiting for the meter.
    QCOMPARE(besideCaption<QLabel>(m_panel.get(), caption)->text(), buttonText);
    // A separate QSettings object sees the panel's value because instances for the same store in
    // one process share their data.
    QCOMPARE(QSettings().value(key).toInt(), stored);
    QTRY_COMPARE_WITH_TIMEOUT(status(), outcome, ReplyTimeout);
    QCOMPARE(m_link->frames.size(), link == 2 ? 1 : 0);
}

// An invalid QVariant stands for a key that is not written. Phases run from 0 to 2 and modes from
// 0 to 4, so 3 and -1 in the last row lie just outside and show "--".
void TestParamPanel::storedChoicesShown_data()
{
    QTest::addColumn<QVariant>("ref");
    QTest::addColumn<QVariant>("mode");
    QTest::addColumn<QString>("refShown");
    QTest::addColumn<QString>("modeShown");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << QStringLiteral("--") << QStringLiteral("--");
    // The two keys are judged separately: an out-of-range mode does not hide the valid phase.
    QTest::newRow("B, mode 7") << QVariant(1) << QVariant(7) << QStringLiteral("B 相") << QStringLiteral("--");
    QTest::newRow("A, P-P") << QVariant(0) << QVariant(0) << QStringLiteral("A 相") << QStringLiteral("P-P");
    QTest::newRow("C, 谐波") << QVariant(2) << QVariant(4) << QStringLiteral("C 相") << QStringLiteral("谐波");
    QTest::newRow("3, -1") << QVariant(3) << QVariant(-1) << QStringLiteral("--") << QStringLiteral("--");
}

void TestParamPanel::storedChoicesShown()
{
    QFETCH(QVariant, ref);
    QFETCH(QVariant, mode);
    QFETCH(QString, refShown);
    QFETCH(QString, modeShown);

    {
        // The block ends the QSettings object's life before the panel is built, so the values are
        // in place when it looks them up.
        QSettings settings;
        if (ref.isValid())
            settings.setValue(QStringLiteral("param/ref"), ref);
        if (mode.isValid())
            settings.setValue(QStringLiteral("param/lbmode"), mode);
    }
    makePanel();
    QCOMPARE(shownBeside("当前基准相"), refShown);
    QCOMPARE(shownBeside("当前模式"), modeShown);
    // Wiring is not restored from these settings; it stays "--" as nothing has been read from the
    // meter.
    QCOMPARE(shownBeside("当前线制"), QStringLiteral("--"));
}

// Supplies main() with the application object that widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestParamPanel)
#include "tst_parampanel.moc"
