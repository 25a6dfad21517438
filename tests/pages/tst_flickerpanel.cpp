// SPDX-License-Identifier: GPL-3.0-or-later
#include "testpagerig.h"

#include "link/kvcodec.h"
#include "pages/flickerpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Drives the flicker page against a simulated meter and compares what its cards, status line,
// export and sync button then show. Replies are either the simulated meter's own or a data field
// built by extremes and installed with setReplyData, which has to happen before read fetches it.
// The derived-value tests pin when the two computed cards give a number and which tooltip explains
// a dash. The decoder is also called directly with whole frames built by reply, to test its length
// limit without a panel.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const QString Dash = QStringLiteral("—");

// The order is that of the four floats in a 0x61 reply, so one index k serves the card, the
// decoded value and its offset in the frame.
const char *const valueCards[] = { "电压波动最大值 BD_Umax", "电压波动最小值 BD_Umin", "频率波动最大值 BD_Fmax",
                                   "频率波动最小值 BD_Fmin" };

const QString DeltaUTip = QStringLiteral("波动电压极值无效(设备回 0) —— 请确认做过波动试验且召测成功");
const QString NoFrequencyTip = QStringLiteral("设备没记录到频率极值(回 0), 算不出稳态频率带");
const QString NoRatedTip = QStringLiteral("需要额定频率才能算, 请先在参数页读一次参数");

// The data field of a 0x61 reply.
QByteArray extremes(quint8 ref, double umax, double umin, double fmax, double fmin)
{
    // The reference code takes one byte and each extreme a 4-byte float, so the field is 1 + 4 * 4
    // = 17 bytes long. The doubles are narrowed here, which is why the expected values elsewhere
    // are floats or rounded texts.
    QByteArray data(1, char(ref));
    for (double v : { umax, umin, fmax, fmin })
        data += floatPayload(float(v));
    return data;
}

QByteArray reply(const QByteArray &data)
{
    // Adds the framing that decodeFlickerReply expects around the data field. setReplyData takes
    // the bare field instead, so the panel tests don't go through here.
    return buildFrame(1, 0x61, data);
}

} // namespace

// QObject has to stay the first base, because moc requires it of a class with Q_OBJECT. Qt Test
// runs the private slots as tests, apart from init, cleanup and the _data slots that supply rows.
class TestFlickerPanel : public QObject, public TestPageRig<FlickerPanel>
{
    Q_OBJECT

private slots:
    // Runs before every test function and again for every data row, so each row starts with its
    // own set-up and no reply override has to be undone by hand.
    void init();
    void cleanup();

    void builtEmpty();
    void notConnectedSendsNothing();
    void startAndReadAgainstMeter();
    void derivedValues_data();
    void derivedValues();
    void ratedValuesAfterRead();
    void decodeLengths_data();
    void decodeLengths();
    void failures();
    void exportReadBack_data();
    void exportReadBack();
    void exportRefusals();
    void syncButton();

private:
    void read() { act("召测波动数据", QStringLiteral("正在召测波动数据 ...")); }
    QLabel *deltaU() const { return card(QStringLiteral("电压调制 δu")); }
    QLabel *betaF() const { return card(QStringLiteral("稳态频率带 βf")); }
};

void TestFlickerPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
}

void TestFlickerPanel::cleanup()
{
    tearDown();
}

void TestFlickerPanel::builtEmpty()
{
    makePanel();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QCOMPARE(rowButtons(button("启动波动试验")), (QStringList { "启动波动试验", "召测波动数据", "导出 Excel", "同步到报告" }));

    // Captions and units are paired by position: the reference phase has no unit and the two
    // derived values are in percent.
    checkMetricCards(QStringLiteral("波动试验结果"),
                     { "基准相 REF", "电压波动最大值 BD_Umax", "电压波动最小值 BD_Umin", "频率波动最大值 BD_Fmax",
                       "频率波动最小值 BD_Fmin", "电压调制 δu", "稳态频率带 βf" },
                     { "", "V", "V", "Hz", "Hz", "%", "%" }, 26);
    auto *grid = m_panel->findChild<QGroupBox *>()->layout();
    // Only the stretch factors are compared: column 2 takes spare width while column 0 takes none.
    QCOMPARE(qobject_cast<QGridLayout *>(grid)->columnStretch(2), 1);
    QCOMPARE(qobject_cast<QGridLayout *>(grid)->columnStretch(0), 0);

    QLabel *info = m_panel->findChild<QLabel *>(QStringLiteral("infoBar"));
    QVERIFY(info->wordWrap());
    QCOMPARE(info->text(),
             QStringLiteral("操作流程: 先在仪表上把发电机组调到波动工况, 点“启动波动试验”, 试验结束后点“召测波动数据”。\n"
                            "波动试验记录的是基准相电压有效值的最大值 / 最小值和频率的最大值 / 最小值。"));
    QVERIFY(!m_panel->hasResult());
}

void TestFlickerPanel::notConnectedSendsNothing()
{
    // Two ways of being offline are covered: a panel without a transport, and then one whose
    // transport exists but has a closed port.
    makePanel(false);
    checkSendsNothing({ "启动波动试验", "召测波动数据" });
    m_panel->setTransport(&m_link->transport); // a transport with its port closed
    checkSendsNothing({ "召测波动数据" });
    QVERIFY(!m_panel->hasResult());
}

void TestFlickerPanel::startAndReadAgainstMeter()
{
    makePanel();
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动波动试验"));
    // The rated frequency is given before the first read, so the dash on βf below can only come
    // from the zero extremes and not from a missing rated value.
    m_panel->setRatedValues(230, 50);

    // Before the test the meter reports zeros: shown, and flagged.
    read();
    QVERIFY(QRegularExpression("^波动数据读取成功 \\(\\d\\d:\\d\\d:\\d\\d\\)$").match(status()).hasMatch());
    QVERIFY(m_panel->hasResult());
    QCOMPARE(cardText("基准相 REF"), QStringLiteral("A相"));
    for (const char *name : valueCards)
        QCOMPARE(cardText(name), QStringLiteral("0.000"));
    // With both voltages 0 the formula for δu would divide 0 by 0, so the card has to show a dash
    // and give its reason in the tooltip.
    QCOMPARE(deltaU()->text(), Dash);
    QCOMPARE(deltaU()->toolTip(), DeltaUTip);
    QCOMPARE(betaF()->toolTip(), NoFrequencyTip);

    m_link->preset(0x52); // reference phase C
    act("启动波动试验", QStringLiteral("正在启动波动试验 ..."));
    QCOMPARE(status(), QStringLiteral("波动试验已启动, 按工况试验结束后点“召测波动数据”"));
    read();

    // The first read, the start and the second read, in that order. A retry or an extra request
    // from the page would lengthen this list.
    QCOMPARE(m_link->commands(), (QList<quint8> { 0x61, 0x60, 0x61 }));
    for (const SimMeter::Frame &f : m_link->frames)
        QVERIFY(f.payload.isEmpty());

    // The cards show what the meter sent.
    const QByteArray frame = m_link->lastLoggedReply(0x61);
    // 17 bytes of data and 4 of framing. The exact size also shows that the log kept the whole
    // reply, so all four floats can be read from it below.
    QCOMPARE(frame.size(), 21);
    const FlickerResult r = m_panel->result();
    // The meter reports 2 after the preset of 0x52, and the card shows phase C. The export test
    // gets the same name from 0x52 itself, so both forms must stay recognised.
    QCOMPARE(r.refPhase, quint8(2));
    QCOMPARE(cardText("基准相 REF"), QStringLiteral("C相"));
    const float values[] = { r.BD_Umax, r.BD_Umin, r.BD_Fmax, r.BD_Fmin };
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(values[k], floatAt(frame, Kv::DataStart + 1 + 4 * k));
        QCOMPARE(cardText(valueCards[k]), QString::number(values[k], 'f', 3));
    }
    // A generator near 230 V / 50 Hz: small, computable extremes.
    const double du = 2.0 * (r.BD_Umax - r.BD_Umin) / (double(r.BD_Umax) + r.BD_Umin) * 100;
    // The frequency band is the spread over the rated frequency, not over the mean as for the
    // voltage: 50.2 and 49.9 Hz at 50 Hz give 0.3 / 50 * 100 = 0.600.
    const double bf = (double(r.BD_Fmax) - r.BD_Fmin) / 50 * 100;
    QVERIFY(du > 0.1 && du < 2);
    QCOMPARE(deltaU()->text(), QString::number(du, 'f', 3));
    QCOMPARE(betaF()->text(), QString::number(bf, 'f', 3));
    // The first read left tooltips on both cards. A value that can be computed again must clear
    // them.
    QCOMPARE(deltaU()->toolTip(), QString());
    QCOMPARE(betaF()->toolTip(), QString());

    // A disconnect changes the status line only.
    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QCOMPARE(deltaU()->text(), QString::number(du, 'f', 3));
    QVERIFY(m_panel->hasResult());
}

void TestFlickerPanel::derivedValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("ratedFrequency");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QStringList>("values"); // the four extreme cards
    QTest::addColumn<QString>("deltaU");
    QTest::addColumn<QString>("deltaUTip");
    QTest::addColumn<QString>("betaF");
    QTest::addColumn<QString>("betaFTip");

    const QStringList listed { "230.000", "228.000", "50.200", "49.900" };
    // δu is twice the spread over the sum: 2 * (230 - 228) / (230 + 228) * 100 = 0.873. βf is
    // (50.2 - 49.9) / 50 * 100 = 0.600.
    QTest::newRow("listed values") << extremes(0, 230, 228, 50.2, 49.9) << 50.0 << "A相" << listed << "0.873" << ""
                                   << "0.600" << "";
    QTest::newRow("rated frequency missing") << extremes(0, 230, 228, 50.2, 49.9) << 0.0 << "A相" << listed
                                             << "0.873" << "" << Dash << NoRatedTip;
    // A rated frequency of 0.1 is still treated as missing, so a check against exactly zero would
    // not be enough. The formula itself would have given 300 %.
    QTest::newRow("rated frequency 0.1") << extremes(0, 230, 228, 50.2, 49.9) << 0.1 << "A相" << listed << "0.873"
                                         << "" << Dash << NoRatedTip;
    // The sum is 230, so the formula would work and give 200 %. One zero extreme is nevertheless
    // enough to make δu invalid.
    QTest::newRow("Umin 0") << extremes(0, 230, 0, 50.2, 49.9) << 50.0 << "A相"
                            << QStringList { "230.000", "0.000", "50.200", "49.900" } << Dash << DeltaUTip << "0.600"
                            << "";
    // Neither voltage is zero and the formula would give a plausible 0 %. The row pins that so
    // small a sum counts as no measurement.
    QTest::newRow("sum 0.08") << extremes(0, 0.04, 0.04, 50.2, 49.9) << 50.0 << "A相"
                              << QStringList { "0.040", "0.040", "50.200", "49.900" } << Dash << DeltaUTip << "0.600"
                              << "";
    QTest::newRow("Fmin 0") << extremes(0, 230, 228, 50.2, 0) << 50.0 << "A相"
                            << QStringList { "230.000", "228.000", "50.200", "0.000" } << "0.873" << "" << Dash
                            << NoFrequencyTip;
    // Two reasons for a dash apply at once, and the one about the extremes wins over the missing
    // rated frequency.
    QTest::newRow("Fmax negative, rated missing") << extremes(0, 230, 228, -1, 49.9) << 0.0 << "A相"
                                                  << QStringList { "230.000", "228.000", "-1.000", "49.900" }
                                                  << "0.873" << "" << Dash << NoFrequencyTip;
    // Comparisons with NaN are false, so a plain test for values at or below zero lets it through.
    // The voltage side fails alone here; βf keeps its 0.600.
    QTest::newRow("Umax NaN") << extremes(0, NaN, 228, 50.2, 49.9) << 50.0 << "A相"
                              << QStringList { Dash, "228.000", "50.200", "49.900" } << Dash << DeltaUTip << "0.600"
                              << "";
    QTest::newRow("Umin infinite") << extremes(0, 230, Inf, 50.2, 49.9) << 50.0 << "A相"
                                   << QStringList { "230.000", Dash, "50.200", "49.900" } << Dash << DeltaUTip
                                   << "0.600" << "";
    QTest::newRow("Fmax infinite") << extremes(0, 230, 228, Inf, 49.9) << 50.0 << "A相"
                                   << QStringList { "230.000", "228.000", Dash, "49.900" } << "0.873" << "" << Dash
                                   << NoFrequencyTip;
    QTest::newRow("Fmin -inf") << extremes(0, 230, 228, 50.2, -Inf) << 50.0 << "A相"
                               << QStringList { "230.000", "228.000", "50.200", Dash } << "0.873" << "" << Dash
                               << NoFrequencyTip;
    QTest::newRow("rated NaN") << extremes(0, 230, 228, 50.2, 49.9) << NaN << "A相" << listed << "0.873" << ""
                               << Dash << NoRatedTip;
    QTest::newRow("ref 0x51") << extremes(0x51, 230, 228, 50.2, 49.9) << 50.0 << "B相" << listed << "0.873" << ""
                              << "0.600" << "";
    // An unknown reference code is shown in hex and does not stop the other cards from being
    // filled.
    QTest::newRow("ref 7") << extremes(7, 230, 228, 50.2, 49.9) << 50.0 << "未知 (0X07)" << listed << "0.873" << ""
                           << "0.600" << "";
    QTest::newRow("zeros") << extremes(0, 0, 0, 0, 0) << 50.0 << "A相"
                           << QStringList { "0.000", "0.000", "0.000", "0.000" } << Dash << DeltaUTip << Dash
                           << NoFrequencyTip;
}

void TestFlickerPanel::derivedValues()
{
    QFETCH(QByteArray, data);
    QFETCH(double, ratedFrequency);
    QFETCH(QString, ref);
    QFETCH(QStringList, values);
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, ratedFrequency);
    m_link->meter().setReplyData(0x61, data);
    read();
    QVERIFY(status().startsWith(QStringLiteral("波动数据读取成功 (")));
    QCOMPARE(cardText("基准相 REF"), ref);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(cardText(valueCards[k]), values.at(k));
    // QTEST fetches the expected value from the named column of the current row, which is why
    // these four columns have no QFETCH above.
    QTEST(deltaU()->text(), "deltaU");
    QTEST(deltaU()->toolTip(), "deltaUTip");
    QTEST(betaF()->text(), "betaF");
    QTEST(betaF()->toolTip(), "betaFTip");
}

void TestFlickerPanel::ratedValuesAfterRead()
{
    makePanel();
    connectLink();
    m_link->meter().setReplyData(0x61, extremes(0, 230, 228, 50.2, 49.9));
    m_panel->setRatedValues(0, 0); // nothing held yet: nothing shown
    // Two hyphens mean that nothing has been read yet. After a read, a value that cannot be
    // computed is the em dash instead.
    QCOMPARE(betaF()->text(), QStringLiteral("--"));
    read();
    const QString readText = status();
    QCOMPARE(betaF()->text(), Dash);
    QCOMPARE(betaF()->toolTip(), NoRatedTip);

    // The rated values of a later parameter read: βf without a new read.
    const int frames = m_link->frames.size();
    m_panel->setRatedValues(230, 50);
    QCOMPARE(betaF()->text(), QStringLiteral("0.600"));
    QCOMPARE(betaF()->toolTip(), QString());
    QCOMPARE(deltaU()->text(), QStringLiteral("0.873"));
    QCOMPARE(status(), readText); // rendering leaves the status line alone
    // The frame count is unchanged, so βf was recomputed from the extremes the panel already
    // holds.
    QCOMPARE(m_link->frames.size(), frames);

    // Taking the rated frequency away must bring the dash and its tooltip back, not leave the old
    // 0.600 standing.
    m_panel->setRatedValues(230, 0);
    QCOMPARE(betaF()->text(), Dash);
    QCOMPARE(betaF()->toolTip(), NoRatedTip);
}

void TestFlickerPanel::decodeLengths_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("decoded");
    const QByteArray full = reply(extremes(0x51, 230, 228, 50.2, 49.9));
    QTest::newRow("empty") << QByteArray() << false;
    // One byte short of a whole frame: all four floats are still present, yet nothing may be
    // decoded.
    QTest::newRow("20 bytes") << full.left(20) << false;
    QTest::newRow("21 bytes") << full << true;
    // Bytes after the 21st are ignored, so the length check is a minimum and not an equality.
    QTest::newRow("longer") << full + QByteArray(8, '\x7F') << true;
}

void TestFlickerPanel::decodeLengths()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, decoded);
    const FlickerResult r = decodeFlickerReply(frame);
    // The decoder hands the code over as received, 0x51 and not 1; naming the phase is left to the
    // page. A refused frame leaves every field at zero.
    QCOMPARE(r.refPhase, quint8(decoded ? 0x51 : 0));
    QCOMPARE(r.BD_Umax, decoded ? 230.0f : 0.0f);
    QCOMPARE(r.BD_Umin, decoded ? 228.0f : 0.0f);
    QCOMPARE(r.BD_Fmax, decoded ? 50.2f : 0.0f);
    QCOMPARE(r.BD_Fmin, decoded ? 49.9f : 0.0f);
}

void TestFlickerPanel::failures()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50);
    m_link->meter().setReplyData(0x61, extremes(0, 230, 228, 50.2, 49.9));
    read();
    const QStringList before = { cardText("基准相 REF"), deltaU()->text(), betaF()->text() };

    m_link->meter().setSilent(0x60);
    m_link->meter().setSilent(0x61);
    act("启动波动试验", QStringLiteral("正在启动波动试验 ..."), SilentTimeout);
    // The prefix is 6 characters long, counting the colon and the space, so a longer text proves
    // that a reason follows it.
    QVERIFY2(status().startsWith(QStringLiteral("启动失败: ")) && status().size() > 6, qPrintable(status()));
    act("召测波动数据", QStringLiteral("正在召测波动数据 ..."), SilentTimeout);
    QVERIFY2(status().startsWith(QStringLiteral("召测失败: ")) && status().size() > 6, qPrintable(status()));
    // A failed read must leave the earlier result on the page, derived values included.
    QCOMPARE((QStringList { cardText("基准相 REF"), deltaU()->text(), betaF()->text() }), before);
    QCOMPARE(m_panel->result().BD_Umax, 230.0f);
}

void TestFlickerPanel::exportReadBack_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariantList>("values"); // 数值 of the five rows
    // The workbook keeps four decimals where the cards show three: 230.123456 is expected as
    // 230.1235.
    QTest::newRow("four decimals") << extremes(0x52, 230.123456, 228.5, 50.2, 49.9)
                                   << QVariantList { "C相", 230.1235, 228.5, 50.2, 49.9 };
    // The em dash, not "nan" or "inf", for what is not a number.
    QTest::newRow("not finite") << extremes(7, NaN, Inf, -Inf, 0)
                                << QVariantList { "未知 (0X07)", Dash, Dash, Dash, 0.0 };
}

void TestFlickerPanel::exportReadBack()
{
    QFETCH(QByteArray, data);
    QFETCH(QVariantList, values);
    makePanel();
    connectLink();
    m_link->meter().setReplyData(0x61, data);
    read();
    exportTo(m_dir.filePath(QStringLiteral("flicker.xlsx")), QStringLiteral("导出波动数据"), QStringLiteral("波动试验"));
    // A failed check inside a helper returns from that helper only. Without this test the code
    // would go on to read a workbook that may not exist.
    if (QTest::currentTestFailed())
        return;

    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Only the reference and the four extremes are expected as rows; δu and βf are not among them.
    checkItemSheet(book, { { "基准相 REF", values.at(0), "" },
                           { "电压波动最大值 BD_Umax", values.at(1), "V" },
                           { "电压波动最小值 BD_Umin", values.at(2), "V" },
                           { "频率波动最大值 BD_Fmax", values.at(3), "Hz" },
                           { "频率波动最小值 BD_Fmin", values.at(4), "Hz" } });
}

void TestFlickerPanel::exportRefusals()
{
    makePanel();
    checkNothingToExport(QStringLiteral("暂无波动数据"));

    connectLink();
    // A result must be held first, or the export would stop at the message for no data. The target
    // is then an existing folder, which cannot be written as a file.
    read();
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
}

void TestFlickerPanel::syncButton()
{
    makePanel(false);
    QSignalSpy spy(m_panel.get(), &FlickerPanel::syncRequested);
    click("同步到报告");
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0), (QVariantList { 0, 0 }));

    m_panel->setSyncTarget(QStringLiteral("75% 负载"));
    // The caption carries the target, so the button has to be looked up by its new text from here
    // on.
    QVERIFY(button("同步到报告 (75% 负载)"));
    click("同步到报告 (75% 负载)");
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1), (QVariantList { 0, 0 }));
    m_panel->setSyncTarget(QString());
    QVERIFY(button("同步到报告"));
    QVERIFY(m_link->frames.isEmpty()); // the report reads the page, not the meter
}

// Generates main, which creates the application object that widgets need. The moc file is included
// after it because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFlickerPanel)
#include "tst_flickerpanel.moc"
