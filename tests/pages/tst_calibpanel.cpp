// SPDX-License-Identifier: GPL-3.0-or-later
#include "testpagerig.h"

#include "link/kvcodec.h"
#include "pages/calibpanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const QString Dash = QStringLiteral("—");
const QString RatedHint = QStringLiteral("整定范围要相对额定值折算 —— 请先在参数页读一次参数");
const QString ZeroTip = QStringLiteral("整定极值无效(设备回 0) —— 请确认做过该项整定试验且读取成功");
const char *const VoltageRange = "电压整定范围 上升/下降";
const char *const FrequencyRange = "频率整定范围 上升/下降";
const char *const extremeCards[] = { "整定电压最大值 ZD_Umax", "整定电压最小值 ZD_Umin", "整定频率最大值 ZD_Fmax",
                                     "整定频率最小值 ZD_Fmin" };

// The data field of a 0x74 reply.
QByteArray summaryData(quint8 ref, double umax, double umin, double fmax, double fmin)
{
    QByteArray data(1, char(ref));
    for (double v : { umax, umin, fmax, fmin })
        data += floatPayload(float(v));
    return data;
}

// The data field of a 0x7A setting curve reply: a 32-byte header of zeros,
// then the codes, big-endian.
QByteArray curveData(const QVector<qint16> &codes, int capacity = 200)
{
    QByteArray data(32 + 2 * capacity, '\0');
    for (int i = 0; i < codes.size() && i < capacity; ++i) {
        data[32 + 2 * i] = char(quint16(codes.at(i)) >> 8);
        data[33 + 2 * i] = char(quint16(codes.at(i)) & 0xFF);
    }
    return data;
}

QVector<qint16> codeRamp(int n)
{
    QVector<qint16> codes(n);
    for (int i = 0; i < n; ++i)
        codes[i] = qint16(2300 + 3 * i - (i % 7) * 50);
    return codes;
}

} // namespace

class TestCalibPanel : public QObject, public TestPageRig<CalibPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtEmpty();
    void notConnectedSendsNothing();
    void settingTestAgainstMeter();
    void ranges_data();
    void ranges();
    void ratedValuesAfterSummary();
    void curveRead_data();
    void curveRead();
    void curveCodes();
    void decodeCurveLengths_data();
    void decodeCurveLengths();
    void decodeSummaryLengths();
    void lateCurveKeepsItsName();
    void failures();
    void exportReadBack();
    void exportRefusals();
    void syncButton();
    void settingsRestoreAndSave_data();
    void settingsRestoreAndSave();

private:
    QComboBox *phase() const { return m_panel->findChildren<QComboBox *>().value(0); }
    QComboBox *kind() const { return m_panel->findChildren<QComboBox *>().value(1); }
    void readSummary() { act("读取整定汇总", QStringLiteral("正在读取整定汇总 ...")); }
    void readCurve()
    {
        act("读取曲线", QStringLiteral("正在读取%1%2曲线 ...").arg(phase()->currentText(), kind()->currentText()));
    }
    QStringList extremeTexts() const
    {
        QStringList texts;
        for (const char *name : extremeCards)
            texts << cardText(name);
        return texts;
    }
};

void TestCalibPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
}

void TestCalibPanel::cleanup()
{
    tearDown();
}

void TestCalibPanel::builtEmpty()
{
    makePanel();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QCOMPARE(rowButtons(button("启动电压整定")),
             (QStringList { "启动电压整定", "启动频率整定", "读取整定汇总", "同步到报告" }));
    QCOMPARE(rowButtons(button("读取曲线")), (QStringList { "读取曲线", "导出 Excel" }));
    QCOMPARE(besideCaption<QComboBox>(m_panel.get(), QStringLiteral("整定曲线")), phase());
    const QStringList phases { "A 相", "B 相", "C 相" };
    const QStringList kinds { "电压整定", "频率整定" };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(phase()->itemText(i), phases.at(i));
        QCOMPARE(phase()->itemData(i).toInt(), i);
    }
    QCOMPARE(phase()->count(), 3);
    QCOMPARE(kind()->count(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(kind()->itemText(i), kinds.at(i));
        QCOMPARE(kind()->itemData(i).toInt(), i);
    }

    checkMetricCards(QStringLiteral("整定试验结果"),
                     { "基准相 REF", extremeCards[0], extremeCards[1], extremeCards[2], extremeCards[3], VoltageRange,
                       FrequencyRange },
                     { "", "V", "V", "Hz", "Hz", "%", "%" }, 20);
    auto *grid = qobject_cast<QGridLayout *>(m_panel->findChild<QGroupBox *>()->layout());
    for (int c = 0; c < 3; ++c)
        QCOMPARE(grid->columnStretch(c), 1);
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点 (最多 200 点)"));
    QVERIFY(chart()->series().isEmpty());
    QVERIFY(!m_panel->findChild<QLabel *>(QStringLiteral("infoBar")));
    QVERIFY(!m_panel->hasSummary());
}

void TestCalibPanel::notConnectedSendsNothing()
{
    makePanel();
    checkSendsNothing({ "启动电压整定", "启动频率整定", "读取整定汇总", "读取曲线" });
}

void TestCalibPanel::settingTestAgainstMeter()
{
    makePanel();
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动整定试验"));
    m_panel->setRatedValues(230, 50);

    // Only the voltage setting run so far: the frequency half reads as
    // zeros and has no range.
    act("启动电压整定", QStringLiteral("正在启动电压整定 ..."));
    QCOMPARE(status(), QStringLiteral("电压整定已启动, 整定结束后点“读取整定汇总”"));
    readSummary();
    QVERIFY(QRegularExpression("^整定汇总读取成功 \\(\\d\\d:\\d\\d:\\d\\d\\)$").match(status()).hasMatch());
    SettingSummary s = m_panel->summary();
    QVERIFY(m_panel->hasSummary());
    QVERIFY(s.ZD_Umax > 240 && s.ZD_Umin < 220);
    QCOMPARE(s.ZD_Fmax, 0.0f);
    QCOMPARE(cardText(FrequencyRange), Dash);
    QCOMPARE(card(FrequencyRange)->toolTip(), ZeroTip);
    QCOMPARE(card(VoltageRange)->toolTip(), QString());

    act("启动频率整定", QStringLiteral("正在启动频率整定 ..."));
    QCOMPARE(status(), QStringLiteral("频率整定已启动, 整定结束后点“读取整定汇总”"));
    readSummary();
    QCOMPARE(m_link->commands(), (QList<quint8> { 0x76, 0x74, 0x77, 0x74 }));
    for (const SimMeter::Frame &f : m_link->frames)
        QVERIFY(f.payload.isEmpty());

    const QByteArray frame = m_link->lastLoggedReply(0x74);
    QCOMPARE(frame.size(), 21);
    s = m_panel->summary();
    const float values[] = { s.ZD_Umax, s.ZD_Umin, s.ZD_Fmax, s.ZD_Fmin };
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(values[k], floatAt(frame, Kv::DataStart + 1 + 4 * k));
        QCOMPARE(cardText(extremeCards[k]), QString::number(values[k], 'f', 3));
    }
    QCOMPARE(cardText("基准相 REF"), QStringLiteral("A相"));
    const auto range = [](double max, double min, double rated) {
        return QStringLiteral("+%1 / -%2")
            .arg(QString::number((max - rated) / rated * 100, 'f', 2), QString::number((rated - min) / rated * 100, 'f', 2));
    };
    QCOMPARE(cardText(VoltageRange), range(s.ZD_Umax, s.ZD_Umin, 230));
    QCOMPARE(cardText(FrequencyRange), range(s.ZD_Fmax, s.ZD_Fmin, 50));
    QCOMPARE(card(FrequencyRange)->toolTip(), QString());

    // A disconnect and a combo change keep what is held.
    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    kind()->setCurrentIndex(1);
    QCOMPARE(cardText(VoltageRange), range(s.ZD_Umax, s.ZD_Umin, 230));
    QVERIFY(m_panel->hasSummary());
}

void TestCalibPanel::ranges_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("ratedU");
    QTest::addColumn<double>("ratedF");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QStringList>("extremes");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("voltageTip");
    QTest::addColumn<QString>("frequencyTip");
    const QStringList listed { "241.500", "218.500", "52.500", "47.500" };
    QTest::newRow("listed values") << summaryData(0, 241.5, 218.5, 52.5, 47.5) << 230.0 << 50.0 << "A相" << listed
                                   << "+5.00 / -5.00" << "+5.00 / -5.00" << "" << "";
    QTest::newRow("no rated values") << summaryData(0, 241.5, 218.5, 52.5, 47.5) << 0.0 << 0.0 << "A相" << listed
                                     << Dash << Dash << RatedHint << RatedHint;
    QTest::newRow("rated frequency only") << summaryData(0, 241.5, 218.5, 52.5, 47.5) << 0.0 << 50.0 << "A相"
                                          << listed << Dash << Dash << RatedHint << RatedHint;
    QTest::newRow("rated NaN") << summaryData(0, 241.5, 218.5, 52.5, 47.5) << 230.0 << NaN << "A相" << listed << Dash
                               << Dash << RatedHint << RatedHint;
    // Zeros: that half was not run (it showed "+-100.00 / -100.00").
    QTest::newRow("zeros") << summaryData(0, 0, 0, 0, 0) << 230.0 << 50.0 << "A相"
                           << QStringList { "0.000", "0.000", "0.000", "0.000" } << Dash << Dash << ZeroTip << ZeroTip;
    QTest::newRow("voltage half only") << summaryData(0, 241.5, 218.5, 0, 0) << 230.0 << 50.0 << "A相"
                                       << QStringList { "241.500", "218.500", "0.000", "0.000" } << "+5.00 / -5.00"
                                       << Dash << "" << ZeroTip;
    QTest::newRow("minimum 0") << summaryData(0, 241.5, 0, 52.5, 47.5) << 230.0 << 50.0 << "A相"
                               << QStringList { "241.500", "0.000", "52.500", "47.500" } << Dash << "+5.00 / -5.00"
                               << ZeroTip << "";
    // The signs belong to the pattern: a maximum below the rated value.
    QTest::newRow("maximum below rated") << summaryData(0x52, 229, 218.5, 49.5, 47.5) << 230.0 << 50.0 << "C相"
                                         << QStringList { "229.000", "218.500", "49.500", "47.500" }
                                         << "+-0.43 / -5.00" << "+-1.00 / -5.00" << "" << "";
    QTest::newRow("not finite") << summaryData(7, NaN, 218.5, 52.5, Inf) << 230.0 << 50.0 << "未知 (0X07)"
                                << QStringList { Dash, "218.500", "52.500", Dash } << Dash << Dash << ZeroTip
                                << ZeroTip;
}

void TestCalibPanel::ranges()
{
    QFETCH(QByteArray, data);
    QFETCH(double, ratedU);
    QFETCH(double, ratedF);
    makePanel();
    connectLink();
    m_panel->setRatedValues(ratedU, ratedF);
    m_link->meter().setReplyData(0x74, data);
    readSummary();
    // The success text replaces a hint at once.
    QVERIFY2(status().startsWith(QStringLiteral("整定汇总读取成功 (")), qPrintable(status()));
    QTEST(cardText("基准相 REF"), "ref");
    QTEST(extremeTexts(), "extremes");
    QTEST(cardText(VoltageRange), "voltage");
    QTEST(cardText(FrequencyRange), "frequency");
    QTEST(card(VoltageRange)->toolTip(), "voltageTip");
    QTEST(card(FrequencyRange)->toolTip(), "frequencyTip");
}

void TestCalibPanel::ratedValuesAfterSummary()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50); // nothing held: nothing shown
    QCOMPARE(cardText(VoltageRange), QStringLiteral("--"));
    m_panel->setRatedValues(0, 0);
    m_link->meter().setReplyData(0x74, summaryData(0, 241.5, 218.5, 52.5, 47.5));
    readSummary();
    QCOMPARE(cardText(VoltageRange), Dash);

    const int frames = m_link->frames.size();
    const QString readText = status();
    m_panel->setRatedValues(230, 50);
    QCOMPARE(cardText(VoltageRange), QStringLiteral("+5.00 / -5.00"));
    QCOMPARE(cardText(FrequencyRange), QStringLiteral("+5.00 / -5.00"));
    QCOMPARE(status(), readText);
    QCOMPARE(m_link->frames.size(), frames);

    m_panel->setRatedValues(230, 0);
    QCOMPARE(cardText(VoltageRange), Dash);
    QCOMPARE(status(), RatedHint);
}

void TestCalibPanel::curveRead_data()
{
    QTest::addColumn<int>("phaseIndex");
    QTest::addColumn<int>("kindIndex");
    QTest::addColumn<QString>("name");
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 2; ++k) {
            const QString name = QStringLiteral("%1 相%2整定曲线").arg(QChar('A' + p)).arg(k ? "频率" : "电压");
            QTest::newRow(qPrintable(name)) << p << k << name;
        }
    }
}

void TestCalibPanel::curveRead()
{
    QFETCH(int, phaseIndex);
    QFETCH(int, kindIndex);
    QFETCH(QString, name);
    makePanel();
    connectLink();
    act(kindIndex ? "启动频率整定" : "启动电压整定",
        kindIndex ? QStringLiteral("正在启动频率整定 ...") : QStringLiteral("正在启动电压整定 ..."));
    phase()->setCurrentIndex(phaseIndex);
    kind()->setCurrentIndex(kindIndex);
    readCurve();
    QCOMPARE(status(), QStringLiteral("曲线读取完成, 200 点"));
    QByteArray payload;
    payload.append(char(phaseIndex * 2 + kindIndex)).append("\xFD\x01\xB4", 3);
    QCOMPARE(payloadsOf(0x7A), QList<QByteArray> { payload });

    const QList<CurveSeries> series = chart()->series();
    QCOMPARE(series.size(), 1);
    QCOMPARE(series.at(0).name, name);
    QCOMPARE(series.at(0).unit, QStringLiteral("原始码值"));
    QCOMPARE(series.at(0).color, QColor(30, 111, 255));
    QCOMPARE(chart()->yTitle(), QStringLiteral("仪表原始码值"));
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点 (最多 200 点)"));
    QCOMPARE(chart()->x0(), 1.0);
    QCOMPARE(chart()->xStep(), 1.0);

    // The codes as the meter sent them (the first 14 are in the log), and a
    // sweep of that phase's quantity up and down around its rated point.
    const QByteArray head = m_link->lastLoggedReply(0x7A);
    const QVector<double> points = series.at(0).points;
    QCOMPARE(points.size(), 200);
    for (int i = 0; 35 + 2 * i + 2 <= head.size(); ++i)
        QCOMPARE(points.at(i), double(qint16(u16At(head, 35 + 2 * i))));
    const double rated = kindIndex ? 5000 : 2300; // codes of 0.01 Hz and 0.1 V
    const auto range = std::minmax_element(points.cbegin(), points.cend());
    QVERIFY(*range.second > 1.04 * rated && *range.first < 0.96 * rated);
    QVERIFY(std::abs(points.first() - rated) < 0.01 * rated);
}

void TestCalibPanel::curveCodes()
{
    makePanel();
    connectLink();
    QVector<qint16> codes = codeRamp(200);
    codes[5] = qint16(0xFF38);
    m_link->meter().setReplyData(0x7A, curveData(codes), 0);
    readCurve();
    const QVector<double> points = chart()->series().at(0).points;
    QCOMPARE(points.at(5), -200.0);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(points.at(i), double(codes.at(i)));
}

void TestCalibPanel::decodeCurveLengths_data()
{
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("count");
    QTest::newRow("35 bytes") << 35 << 0;
    QTest::newRow("36 bytes") << 36 << 0;
    QTest::newRow("37 bytes") << 37 << 1;
    QTest::newRow("55 bytes") << 55 << 10;
    QTest::newRow("436 bytes") << 436 << 200;
    QTest::newRow("800 bytes") << 800 << 200;
}

void TestCalibPanel::decodeCurveLengths()
{
    QFETCH(int, frameLength);
    const QByteArray frame = buildFrame(1, 0x7A, curveData(codeRamp(400), 400)).left(frameLength);
    const QVector<qint16> codes = decodeSettingCurve(frame);
    QTEST(codes.size(), "count");
    for (int i = 0; i < codes.size() && 35 + 2 * i + 2 <= frame.size(); ++i)
        QCOMPARE(codes.at(i), codeRamp(400).at(i));
}

void TestCalibPanel::decodeSummaryLengths()
{
    const QByteArray frame = buildFrame(1, 0x74, summaryData(0x51, 241.5, 218.5, 52.5, 47.5));
    QCOMPARE(frame.size(), 21);
    const SettingSummary s = decodeSettingSummary(frame);
    QCOMPARE(s.refPhase, quint8(0x51));
    QCOMPARE(s.ZD_Umax, 241.5f);
    QCOMPARE(s.ZD_Umin, 218.5f);
    QCOMPARE(s.ZD_Fmax, 52.5f);
    QCOMPARE(s.ZD_Fmin, 47.5f);
    const SettingSummary shortOne = decodeSettingSummary(frame.left(20));
    QCOMPARE(shortOne.refPhase, quint8(0));
    QCOMPARE(shortOne.ZD_Umax, 0.0f);
    QCOMPARE(shortOne.ZD_Fmin, 0.0f);
}

// A curve is named after what was asked for, even when the combos change
// while it is on its way.
void TestCalibPanel::lateCurveKeepsItsName()
{
    makePanel();
    connectLink();
    click("读取曲线");
    QCOMPARE(status(), QStringLiteral("正在读取A 相电压整定曲线 ..."));
    phase()->setCurrentIndex(1);
    kind()->setCurrentIndex(1);
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    QCOMPARE(chart()->series().at(0).name, QStringLiteral("A 相电压整定曲线"));
    // A combo change leaves the plot as it is.
    phase()->setCurrentIndex(2);
    QCOMPARE(chart()->series().at(0).points.size(), 200);
}

void TestCalibPanel::failures()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50);
    m_link->meter().setReplyData(0x74, summaryData(0, 241.5, 218.5, 52.5, 47.5));
    readSummary();
    readCurve();
    const QStringList before = extremeTexts() << cardText(VoltageRange);
    const QList<CurveSeries> plot = chart()->series();

    m_link->meter().setSilent(0x74);
    m_link->meter().setSilent(0x7A);
    m_link->meter().setSilent(0x76);
    act("读取整定汇总", QStringLiteral("正在读取整定汇总 ..."), SilentTimeout);
    QVERIFY2(QRegularExpression("^读取失败: .+").match(status()).hasMatch(), qPrintable(status()));
    act("读取曲线", QStringLiteral("正在读取A 相电压整定曲线 ..."), SilentTimeout);
    QVERIFY2(QRegularExpression("^曲线读取失败: .+").match(status()).hasMatch(), qPrintable(status()));
    act("启动电压整定", QStringLiteral("正在启动电压整定 ..."), SilentTimeout);
    QVERIFY2(QRegularExpression("^启动失败: .+").match(status()).hasMatch(), qPrintable(status()));
    QCOMPARE(extremeTexts() << cardText(VoltageRange), before);
    QCOMPARE(chart()->series().at(0).points, plot.at(0).points);
    QCOMPARE(m_panel->summary().ZD_Umax, 241.5f);
}

void TestCalibPanel::exportReadBack()
{
    makePanel();
    connectLink();
    m_link->meter().setReplyData(0x74, summaryData(0x51, 241.123456, 218.5, NaN, 47.5));
    readSummary();

    // Only a summary held: the five-row table.
    exportTo(m_dir.filePath(QStringLiteral("summary.xlsx")), QStringLiteral("导出整定数据"), QStringLiteral("整定试验"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    checkItemSheet(book, { { "基准相 REF", "B相", "" },
                           { "整定电压最大值 ZD_Umax", 241.1235, "V" },
                           { "整定电压最小值 ZD_Umin", 218.5, "V" },
                           { "整定频率最大值 ZD_Fmax", Dash, "Hz" },
                           { "整定频率最小值 ZD_Fmin", 47.5, "Hz" } });

    // With a curve as well: only the curve.
    QVector<qint16> codes = codeRamp(200);
    codes[0] = qint16(0xFF38);
    m_link->meter().setReplyData(0x7A, curveData(codes), 5);
    phase()->setCurrentIndex(2);
    kind()->setCurrentIndex(1);
    readCurve();
    exportTo(m_dir.filePath(QStringLiteral("curve.xlsx")), QStringLiteral("导出整定数据"), QStringLiteral("整定试验"));
    if (QTest::currentTestFailed())
        return;
    book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<QVariantList> rows = sheetRows(book, 3);
    QCOMPARE(rows.size(), 201);
    QVERIFY(sameRow(rows.at(0), { "序号", "C 相频率整定曲线(原始码值)", QVariant() }));
    for (int i = 0; i < 200; ++i)
        QVERIFY2(sameRow(rows.at(i + 1), { double(i + 1), double(codes.at(i)), QVariant() }), qPrintable(rowText(rows.at(i + 1))));
    const QJsonObject widths = sheetWidths(book);
    QCOMPARE(widths.value("A").toDouble(), 10.0);
    QCOMPARE(widths.value("B").toDouble(), 16.0);
}

void TestCalibPanel::exportRefusals()
{
    makePanel();
    checkNothingToExport(QStringLiteral("暂无整定数据"));

    connectLink();
    readSummary();
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
    readCurve();
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
}

void TestCalibPanel::syncButton()
{
    makePanel();
    QSignalSpy spy(m_panel.get(), &CalibPanel::syncRequested);
    click("同步到报告");
    connectLink();
    readSummary();
    click("同步到报告");
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0), (QVariantList { 2, 0 }));
    QCOMPARE(spy.at(1), (QVariantList { 2, 0 }));
    QCOMPARE(m_link->frames.size(), 1);
}

void TestCalibPanel::settingsRestoreAndSave_data()
{
    QTest::addColumn<QVariant>("storedPhase");
    QTest::addColumn<QVariant>("storedKind");
    QTest::addColumn<int>("phaseIndex");
    QTest::addColumn<int>("kindIndex");
    QTest::newRow("absent") << QVariant() << QVariant() << 0 << 0;
    QTest::newRow("C 相 频率整定") << QVariant(2) << QVariant(1) << 2 << 1;
    QTest::newRow("kind 2") << QVariant(1) << QVariant(2) << 1 << 0;
    QTest::newRow("phase 3") << QVariant(3) << QVariant(1) << 0 << 1;
    QTest::newRow("negative") << QVariant(-1) << QVariant(-1) << 0 << 0;
}

void TestCalibPanel::settingsRestoreAndSave()
{
    QFETCH(QVariant, storedPhase);
    QFETCH(QVariant, storedKind);
    {
        QSettings s;
        if (storedPhase.isValid())
            s.setValue("calib/phase", storedPhase);
        if (storedKind.isValid())
            s.setValue("calib/kind", storedKind);
    }
    makePanel();
    m_panel->restoreCalibSettings();
    QTEST(phase()->currentIndex(), "phaseIndex");
    QTEST(kind()->currentIndex(), "kindIndex");
    QCOMPARE(QSettings().value("calib/phase"), storedPhase); // restoring writes nothing
    QCOMPARE(QSettings().value("calib/kind"), storedKind);

    phase()->setCurrentIndex(1);
    QCOMPARE(QSettings().value("calib/phase").toInt(), 1);
    kind()->setCurrentIndex(1);
    QCOMPARE(QSettings().value("calib/kind").toInt(), 1);
    QSettings().clear();
    m_panel->saveCalibSettings();
    QCOMPARE(QSettings().value("calib/phase").toInt(), 1);
    QCOMPARE(QSettings().value("calib/kind").toInt(), 1);
}

QTEST_MAIN(TestCalibPanel)
#include "tst_calibpanel.moc"
