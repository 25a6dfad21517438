// SPDX-License-Identifier: GPL-3.0-or-later
#include "testpagerig.h"

#include "link/kvcodec.h"
#include "pages/steppanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// NaN compares unequal even to itself, so tests look for it with std::isnan or through the text
// the panel shows, not by comparing with this constant.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
// Shown in a card, in the deviation line and in the exported workbook where a value is NaN or
// infinite. The deviation line also uses it for a minimum of 0.
const QString Dash = QStringLiteral("—");
// Takes the place of the deviation line when a rated value is missing or unusable, since a
// percentage needs both rated voltage and rated frequency.
const QString RatedHint = QStringLiteral("曲线已读取 —— 要算瞬态偏差百分数, 请先在参数页读一次参数");

// The order matters: it is the reply order (phase, ten floats, sample count) and also the order of
// the cards in the grid. cardTexts() and builtEmpty() index by it, and the strings must equal the
// card captions exactly.
const char *const cardNames[] = { "基准相 REF",         "电压容差带 U_ST",   "频率容差带 F_ST",    "电压倍率 PT",
                                  "电流倍率 CT",        "U 恢复时间 TJ_Utime", "F 恢复时间 TJ_Ftime", "U 最小值 TJ_Umin",
                                  "F 最小值 TJ_Fmin",   "I 最大值 TJ_Imax",  "试验时间 TJ_Time",   "采样点数 TJ_ADNum" };

// The values of a step reply: the ten header floats in reply order, then
// TJ_ADNum and the curve.
struct StepData
{
    // Phase byte at the start of the data field. The tests see 0x51 shown as B相.
    quint8 ref = 0;
    // Tests overwrite entries by index: 0 U_ST, 1 F_ST, 2 PT, 3 CT, 4 TJ_Utime, 5 TJ_Ftime, 6
    // TJ_Umin, 7 TJ_Fmin, 8 TJ_Imax, 9 TJ_Time. Against a rating of 230 V and 50 Hz the defaults
    // give (195.5 - 230) / 230 = -15 % and (47.6 - 50) / 50 = -4.8 %.
    double header[10] = { 2.3, 0.25, 1, 1, 1.2, 2.5, 195.5, 47.6, 55.2, 4.0 };
    double adNum = 800;
    // Parentheses make 800 points of 230.0; braces would make a list of the two numbers 800 and
    // 230. Together with the 4.0 s above this is a rate of 200 points per second.
    QVector<double> curve = QVector<double>(800, 230.0);
};

// The data field of a 0x7A step reply, full length (1500 curve slots).
QByteArray stepData(const StepData &d)
{
    // 6045 = 1 phase byte + 10 * 4 header bytes + 4 bytes of sample count + 1500 * 4 curve bytes.
    // Curve slots that are not filled below stay zero, so a short curve still makes a full-length
    // reply.
    QByteArray data(6045, '\0');
    data[0] = char(d.ref);
    // Float k starts at byte 1 + 4 * k, so the last one (k = 9) fills bytes 37 to 40 and the
    // sample count follows at 41.
    for (int k = 0; k < 10; ++k)
        data.replace(1 + 4 * k, 4, floatPayload(float(d.header[k])));
    data.replace(41, 4, floatPayload(float(d.adNum)));
    // Points beyond 1500 are dropped, because replacing bytes past the end would change the
    // length. The last slot, i = 1499, fills bytes 6041 to 6044.
    for (int i = 0; i < d.curve.size() && i < 1500; ++i)
        data.replace(45 + 4 * i, 4, floatPayload(float(d.curve.at(i))));
    return data;
}

// Gives sampleCount() a whole frame to cut short or lengthen and hand straight to
// decodeStepReply(), with no panel or link involved.
QByteArray frameOf(const QByteArray &data)
{
    return buildFrame(1, 0x7A, data);
}

// With from = 1 and step = 1 the value at index i is i + 1, so a curve decoded from a wrong offset
// shows up at once. Step 0 gives a flat curve.
QVector<double> ramp(int n, double from, double step)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = from + i * step;
    return v;
}

// Takes ints so that hex constants and int variables can be mixed in one list without narrowing
// errors; each value is cut to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

// QObject has to be the first base, because moc requires it. The rig supplies the panel, the
// simulated meter and the dialog answers that the tests share. Qt Test runs init() and cleanup()
// around each data row too, so no row sees the panel or replies of the one before.
class TestStepPanel : public QObject, public TestPageRig<StepPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtEmpty();
    void notConnectedSendsNothing();
    void testAgainstMeter_data();
    void testAgainstMeter();
    void deviationLine_data();
    void deviationLine();
    void ratedValuesAfterRead();
    void timeAxis_data();
    void timeAxis();
    void sampleCount_data();
    void sampleCount();
    void nonFiniteValues();
    void lateReplyKeepsItsLabels();
    void selectionChangeResetsDisplay();
    void readFailure();
    void exportReadBack();
    void exportRefusals();
    void syncFollowsHeldResult();
    void settingsRestoreAndSave_data();
    void settingsRestoreAndSave();

private:
    QRadioButton *radio(const char *text) const { return buttonNamed<QRadioButton>(m_panel.get(), QString::fromUtf8(text)); }
    QComboBox *quantity() const { return m_panel->findChild<QComboBox *>(); }
    // Goes through the widgets so that the panel's own change handling runs. Setting a button or
    // index that is already current emits no change signal, and then nothing is reset.
    void select(bool down, int quantityIndex)
    {
        radio(down ? "突卸试验" : "突加试验")->setChecked(true);
        quantity()->setCurrentIndex(quantityIndex);
    }
    // The second argument is the status expected while the read is under way. When this returns,
    // tests look at the outcome directly.
    void read() { act("读取曲线", QStringLiteral("正在读取试验曲线 ...")); }
    // Texts come in the order of cardNames, so an expected list is compared position by position
    // and one QCOMPARE covers all twelve cards.
    QStringList cardTexts() const
    {
        QStringList texts;
        for (const char *name : cardNames)
            texts << cardText(name);
        return texts;
    }
    // Empty both when the chart has no series and when its series has lost its points. A test that
    // needs to tell these apart must look at chart()->series() itself.
    QVector<double> points() const
    {
        const QList<CurveSeries> s = chart()->series();
        return s.isEmpty() ? QVector<double>() : s.at(0).points;
    }
    // The exported workbook (read back into *book) holds one curve under
    // `header`, every value with 6 decimals.
    void checkCurveBook(const QString &header, const QVector<float> &curve, QJsonObject *book)
    {
        QString error;
        *book = readWorkbook(m_answers.savePath, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Three columns are read although two are written, so that the invalid QVariant in each
        // expected row proves the third one empty.
        const QList<QVariantList> rows = sheetRows(*book, 3);
        QCOMPARE(rows.size(), curve.size() + 1);
        QVERIFY(sameRow(rows.at(0), { "序号", header, QVariant() }));
        for (int i = 0; i < curve.size(); ++i) {
            // Row numbers start at 1. The value goes through a six-decimal text and back because
            // the workbook holds the rounded number: 0.1f is 0.10000000149 as a double, but 0.1 is
            // expected here.
            const QVariantList expected { double(i + 1), QString::number(curve.at(i), 'f', 6).toDouble(), QVariant() };
            QVERIFY2(sameRow(rows.at(i + 1), expected), qPrintable(rowText(rows.at(i + 1))));
        }
    }
};

// When a check fails in init(), Qt Test does not run the test function, so no test works with a
// rig that failed to set up.
void TestStepPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
}

void TestStepPanel::cleanup()
{
    tearDown();
}

void TestStepPanel::builtEmpty()
{
    makePanel();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(radio("突加试验")->isChecked());
    QVERIFY(!radio("突卸试验")->isChecked());
    QCOMPARE(m_panel->directionCode(), quint8(0x62));
    // Compares the whole row in order, so a button that is added, renamed or moved fails here.
    QCOMPARE(rowButtons(radio("突加试验")),
             (QStringList { "突加试验", "突卸试验", "启动试验", "读取曲线", "导出 Excel", "同步到报告" }));
    QCOMPARE(quantity()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(quantity()->itemText(i), QString::fromUtf8((const char *[]) { "电压", "频率", "电流" }[i]));
        // The item data is the quantity code that goes out in the 0x7A request, so it has to stay
        // 0, 1, 2 for voltage, frequency and current.
        QCOMPARE(quantity()->itemData(i).toInt(), i);
    }
    QCOMPARE(quantity()->currentIndex(), 0);
    QCOMPARE(besideCaption<QComboBox>(m_panel.get(), QStringLiteral("被测量")), quantity());

    auto *grid = qobject_cast<QGridLayout *>(m_panel->findChild<QGroupBox *>()->layout());
    QCOMPARE(m_panel->findChild<QGroupBox *>()->title(), QStringLiteral("试验参数"));
    // In the order of cardNames; the phase, the two ratios and nothing else have an empty unit.
    const char *const units[] = { "", "V", "Hz", "", "", "s", "s", "V", "Hz", "A", "s", "点" };
    for (int i = 0; i < 12; ++i) {
        QLabel *value = card(QString::fromUtf8(cardNames[i]));
        // Stops with the card's name when a caption is not found, before the pointer is used
        // below.
        QVERIFY2(value, cardNames[i]);
        QCOMPARE(value->text(), QStringLiteral("--"));
        // Cards fill the grid row by row, three to a row: index 7 (U 最小值) sits in row 2, column 1.
        // The grid holds the card, which is the parent of the value label.
        QCOMPARE(grid->itemAtPosition(i / 3, i % 3)->widget(), value->parentWidget());
        QCOMPARE(value->parentWidget()->findChild<QLabel *>(QStringLiteral("metricUnit"))->text(),
                 QString::fromUtf8(units[i]));
    }
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点"));
    QVERIFY(chart()->series().isEmpty());
    QLabel *info = m_panel->findChild<QLabel *>(QStringLiteral("infoBar"));
    QVERIFY(info->wordWrap());
    QCOMPARE(info->text(), QStringLiteral("操作流程: 选定突加 / 突卸与被测量 -> 点“启动试验”让仪表开始捕捉 -> "
                                          "在发电机上做突加 / 突卸动作 -> 待动作稳定后点“读取曲线”。"
                                          "曲线点数以仪表实际采样为准, 见上方“采样点数”。"));
    QVERIFY(!m_panel->hasResult());
}

void TestStepPanel::notConnectedSendsNothing()
{
    makePanel();
    checkSendsNothing({ "启动试验", "读取曲线" });
}

// Each direction and quantity through the real buttons: the bytes the
// meter received, the status texts, and a curve that is the quantity asked
// for (its extreme is the one the meter reports for that quantity).
void TestStepPanel::testAgainstMeter_data()
{
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("extremeCard"); // the card that holds the curve's extreme
    QTest::addColumn<bool>("extremeIsMin");
    // For a load increase, voltage and frequency dip and current peaks, so the cards hold minimum,
    // minimum and maximum.
    QTest::newRow("突加 电压") << false << 0 << "电压" << "V" << "U 最小值 TJ_Umin" << true;
    QTest::newRow("突加 频率") << false << 1 << "频率" << "Hz" << "F 最小值 TJ_Fmin" << true;
    QTest::newRow("突加 电流") << false << 2 << "电流" << "A" << "I 最大值 TJ_Imax" << false;
    // For a load rejection the extremes swap while the captions stay: the card called U 最小值 then
    // holds the highest voltage of the curve, and I 最大值 the lowest current.
    QTest::newRow("突卸 电压") << true << 0 << "电压" << "V" << "U 最小值 TJ_Umin" << false;
    QTest::newRow("突卸 频率") << true << 1 << "频率" << "Hz" << "F 最小值 TJ_Fmin" << false;
    QTest::newRow("突卸 电流") << true << 2 << "电流" << "A" << "I 最大值 TJ_Imax" << true;
}

void TestStepPanel::testAgainstMeter()
{
    QFETCH(bool, down);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, extremeCard);
    QFETCH(bool, extremeIsMin);
    makePanel();
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动突加 / 突卸试验"));
    // Set before the read, so that the second status line shows the deviations and not RatedHint.
    m_panel->setRatedValues(230, 50);
    select(down, code);
    // The direction is the start command itself. The same code comes back as the first byte of the
    // read request and as the direction of the held result.
    const int command = down ? 0x63 : 0x62;
    const QString word = down ? QStringLiteral("突卸") : QStringLiteral("突加");

    act("启动试验", QStringLiteral("正在启动%1试验 (%2H) ...").arg(word).arg(command, 0, 16));
    QCOMPARE(status(), QStringLiteral("%1试验已启动, 现在在发电机上做%1动作, 稳定后点“读取曲线”").arg(word));
    read();
    QCOMPARE(m_link->commands(), (QList<quint8> { quint8(command), 0x7A }));
    QVERIFY(m_link->frames.at(0).payload.isEmpty());
    // The first byte repeats the direction and the third is the quantity code, so a read names the
    // curve it wants and does not lean on the start command alone.
    QCOMPARE(payloadsOf(0x7A), QList<QByteArray> { bytes({ command, 0x01, code, 0x00 }) });

    // The reply as the meter sent it (its first 64 bytes in the log).
    const QByteArray head = m_link->lastLoggedReply(0x7A);
    // The log keeps 64 bytes, which covers the header and the first four curve points; later
    // points can't be compared with the raw bytes.
    QCOMPARE(head.size(), 64);
    const StepResult r = m_panel->result();
    QCOMPARE(r.direction, quint8(command));
    QCOMPARE(r.quantity, quint8(code));
    // Listed in reply order, so that entry k matches the float at offset 1 + 4 * k of the data
    // field.
    const float header[] = { r.U_ST, r.F_ST, r.PT, r.CT, r.TJ_Utime, r.TJ_Ftime, r.TJ_Umin, r.TJ_Fmin, r.TJ_Imax, r.TJ_Time };
    for (int k = 0; k < 10; ++k)
        QCOMPARE(header[k], floatAt(head, Kv::DataStart + 1 + 4 * k));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(r.curve.at(i), floatAt(head, Kv::DataStart + 45 + 4 * i));
    const int n = r.curve.size();
    QCOMPARE(n, int(std::lround(r.TJ_ADNum)));
    // Guards the loops and the extreme check below, which would prove little on an empty or very
    // short curve.
    QVERIFY(n > 100);

    // Number formats differ by card: four decimals for the two recovery times, three for the other
    // measured values, and a plain integer for the sample count.
    QCOMPARE(cardTexts(),
             (QStringList { "A相", QString::number(r.U_ST, 'f', 3), QString::number(r.F_ST, 'f', 3),
                            QString::number(r.PT, 'f', 3), QString::number(r.CT, 'f', 3),
                            QString::number(r.TJ_Utime, 'f', 4), QString::number(r.TJ_Ftime, 'f', 4),
                            QString::number(r.TJ_Umin, 'f', 3), QString::number(r.TJ_Fmin, 'f', 3),
                            QString::number(r.TJ_Imax, 'f', 3), QString::number(r.TJ_Time, 'f', 3),
                            QString::number(n) }));

    // The completion, and on a second line the deviations: the test's
    // main result stays in view after the read.
    const QStringList lines = status().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^曲线读取完成, %1 点 \\(\\d\\d:\\d\\d:\\d\\d\\)$").arg(n))
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    // The deviation is signed and computed from the U 最小值 and F 最小值 fields in both directions, so
    // it comes out positive where a load rejection makes the value rise above its rating.
    QCOMPARE(lines.at(1), QStringLiteral("%1 瞬态偏差:  电压 %2%    频率 %3%    (U 恢复 %4 s, F 恢复 %5 s)")
                              .arg(word, QString::number((r.TJ_Umin - 230.0) / 230 * 100, 'f', 2),
                                   QString::number((r.TJ_Fmin - 50.0) / 50 * 100, 'f', 2),
                                   QString::number(r.TJ_Utime, 'f', 3), QString::number(r.TJ_Ftime, 'f', 3)));

    const QList<CurveSeries> series = chart()->series();
    QCOMPARE(series.size(), 1);
    QCOMPARE(series.at(0).name, name + QStringLiteral("曲线"));
    QCOMPARE(series.at(0).unit, unit);
    QCOMPARE(series.at(0).color, QColor(30, 111, 255));
    QCOMPARE(chart()->yTitle(), QStringLiteral("%1 (%2)").arg(name, unit));
    const QVector<double> pts = points();
    QCOMPARE(pts.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(pts.at(i), double(r.curve.at(i)));
    const auto range = std::minmax_element(pts.cbegin(), pts.cend());
    // Both sides are rounded to three decimals before comparing, so this ties the curve to its
    // card without asking for equal bits.
    const double extreme = extremeIsMin ? *range.first : *range.second;
    QCOMPARE(card(extremeCard)->text(), QString::number(extreme, 'f', 3));
    // The meter's plausible rate: its samples over its test time.
    const double rate = n / double(r.TJ_Time);
    QCOMPARE(chart()->x0(), 0.0);
    QCOMPARE(chart()->xStep(), 1 / rate);
    QCOMPARE(chart()->xTitle(), QStringLiteral("时间 (s)   ·   %1 点/秒   ·   共 %2 秒")
                                    .arg(QString::number(rate, 'f', 0), QString::number(r.TJ_Time, 'f', 2)));
}

void TestStepPanel::deviationLine_data()
{
    QTest::addColumn<double>("umin");
    QTest::addColumn<double>("fmin");
    QTest::addColumn<double>("utime");
    QTest::addColumn<double>("ratedU");
    QTest::addColumn<double>("ratedF");
    QTest::addColumn<QString>("line");
    // Only voltage, frequency and U recovery vary by row. The F recovery of 2.500 s is the default
    // header value, which no row changes.
    const QString pattern = QStringLiteral("突加 瞬态偏差:  电压 %1%    频率 %2%    (U 恢复 %3 s, F 恢复 2.500 s)");
    QTest::newRow("listed values") << 195.5 << 47.6 << 1.2 << 230.0 << 50.0 << pattern.arg("-15.00", "-4.80", "1.200");
    // One unusable rating replaces the whole line, even if the other is good. A measured value
    // that is not finite costs just its own place in the line, as the Umin, Fmin and recovery rows
    // show.
    QTest::newRow("rated voltage missing") << 195.5 << 47.6 << 1.2 << 0.0 << 50.0 << RatedHint;
    // A rating has to be more than merely positive: 0.1 counts as not read, which keeps a
    // near-zero divisor out of the percentage.
    QTest::newRow("rated frequency 0.1") << 195.5 << 47.6 << 1.2 << 230.0 << 0.1 << RatedHint;
    QTest::newRow("rated NaN") << 195.5 << 47.6 << 1.2 << NaN << 50.0 << RatedHint;
    QTest::newRow("Umin NaN") << NaN << 47.6 << 1.2 << 230.0 << 50.0 << pattern.arg(Dash, "-4.80", "1.200");
    QTest::newRow("Fmin infinite") << 195.5 << Inf << 1.2 << 230.0 << 50.0 << pattern.arg("-15.00", Dash, "1.200");
    QTest::newRow("recovery NaN") << 195.5 << 47.6 << NaN << 230.0 << 50.0 << pattern.arg("-15.00", "-4.80", Dash);
    // A quantity the meter reports as 0 was not captured: no -100 %.
    QTest::newRow("Fmin 0") << 195.5 << 0.0 << 1.2 << 230.0 << 50.0 << pattern.arg("-15.00", Dash, "1.200");
}

void TestStepPanel::deviationLine()
{
    QFETCH(double, umin);
    QFETCH(double, fmin);
    QFETCH(double, utime);
    QFETCH(double, ratedU);
    QFETCH(double, ratedF);
    makePanel();
    connectLink();
    m_panel->setRatedValues(ratedU, ratedF);
    StepData d;
    d.header[6] = umin;
    d.header[7] = fmin;
    d.header[4] = utime;
    m_link->meter().setReplyData(0x7A, stepData(d), 0x62);
    read();
    // Takes what follows the first line break, because the first line holds the completion message
    // with the time of day.
    QTEST(status().section(QLatin1Char('\n'), 1), "line");
}

void TestStepPanel::ratedValuesAfterRead()
{
    makePanel();
    connectLink();
    m_link->meter().setReplyData(0x7A, stepData(StepData()), 0x62);
    read();
    QVERIFY(status().startsWith(QStringLiteral("曲线读取完成, 800 点 (")));
    QCOMPARE(status().section(QLatin1Char('\n'), 1), RatedHint);

    // Counting frames around the call shows that new ratings are applied to the held result
    // without another request to the meter.
    const int frames = m_link->frames.size();
    m_panel->setRatedValues(230, 50);
    // The deviation line now stands alone; the completion line belongs to the read and is not
    // repeated.
    QCOMPARE(status(), QStringLiteral("突加 瞬态偏差:  电压 -15.00%    频率 -4.80%    (U 恢复 1.200 s, F 恢复 2.500 s)"));
    QCOMPARE(m_link->frames.size(), frames);
    m_panel->setRatedValues(0, 50);
    QCOMPARE(status(), RatedHint);
}

void TestStepPanel::timeAxis_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lastLabel");
    // Rate is 800 / 4 = 200 points per second, the step 1 / 200 = 0.005 s. The first point is at
    // 0, so the last is at 799 * 0.005 = 3.995, not 4.
    QTest::newRow("4 s, 800 points") << 4.0 << 800 << 0.0 << 0.005 << "时间 (s)   ·   200 点/秒   ·   共 4.00 秒"
                                     << "3.995";
    QTest::newRow("no time") << 0.0 << 800 << 1.0 << 1.0 << "采样点 (共 800 点)" << "800";
    // 800 / 0.01 would be 80000 points per second. Such a rate is rejected like a missing time,
    // and the axis falls back to sample numbers, which start at 1 and end at the count.
    QTest::newRow("0.01 s") << 0.01 << 800 << 1.0 << 1.0 << "采样点 (共 800 点)" << "800";
    // The other end of the range: 10 points in 100 s is 0.1 per second, also rejected.
    QTest::newRow("rate 0.1") << 100.0 << 10 << 1.0 << 1.0 << "采样点 (共 10 点)" << "10";
    QTest::newRow("time NaN") << NaN << 800 << 1.0 << 1.0 << "采样点 (共 800 点)" << "800";
    QTest::newRow("time infinite") << Inf << 800 << 1.0 << 1.0 << "采样点 (共 800 点)" << "800";
    QTest::newRow("60 s, 1500 points") << 60.0 << 1500 << 0.0 << 0.04 << "时间 (s)   ·   25 点/秒   ·   共 60.00 秒"
                                       << "59.96";
}

void TestStepPanel::timeAxis()
{
    QFETCH(double, seconds);
    QFETCH(int, count);
    makePanel();
    connectLink();
    StepData d;
    d.header[9] = seconds;
    d.adNum = count;
    d.curve = ramp(count, 220, 0.01);
    m_link->meter().setReplyData(0x7A, stepData(d), 0x62);
    read();
    QCOMPARE(points().size(), count);
    QTEST(chart()->x0(), "x0");
    QFETCH(double, step);
    // The step is the result of divisions, so it is compared with a tolerance; the message prints
    // 17 digits to make a tiny difference visible.
    QVERIFY2(std::abs(chart()->xStep() - step) < 1e-12, qPrintable(QString::number(chart()->xStep(), 'g', 17)));
    QTEST(chart()->xTitle(), "title");
    QTEST(chart()->xTickLabels().last(), "lastLabel");
}

// TJ_ADNum decides the count only when, rounded, it lies below the points
// the frame carries; NaN and huge values never reach an integer.
void TestStepPanel::sampleCount_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("count");
    // The curve fills all 1500 slots with i + 1, so the declared number is the one thing that can
    // shorten the result.
    const auto full = [](double adNum) {
        StepData d;
        d.adNum = adNum;
        d.curve = ramp(1500, 1, 1);
        return frameOf(stepData(d));
    };
    QTest::newRow("800.4") << full(800.4) << 800;
    QTest::newRow("799.5") << full(799.5) << 800;
    QTest::newRow("0") << full(0) << 1500;
    // 0.4 rounds to 0, which counts as no declaration, so all 1500 points are kept. 0.5 rounds up
    // to 1 and does limit the curve.
    QTest::newRow("0.4") << full(0.4) << 1500;
    QTest::newRow("0.5") << full(0.5) << 1;
    QTest::newRow("1499.4") << full(1499.4) << 1499;
    // Rounds to 1500, which is not below the number carried, so nothing is cut; 1499.4 in the row
    // above rounds to 1499 and drops one point.
    QTest::newRow("1499.5") << full(1499.5) << 1500;
    QTest::newRow("1500") << full(1500) << 1500;
    QTest::newRow("negative") << full(-3) << 1500;
    QTest::newRow("NaN") << full(NaN) << 1500;
    QTest::newRow("infinite") << full(Inf) << 1500;
    QTest::newRow("1e30") << full(1e30) << 1500;
    QTest::newRow("-1e30") << full(-1e30) << 1500;
    // Neither of these two frames has room for a first curve point. They differ in the header: at
    // 48 bytes it stays zero, at 49 it is decoded, as sampleCount() checks.
    QTest::newRow("48 bytes") << full(800).left(48) << 0;
    QTest::newRow("49 bytes") << full(800).left(49) << 0;
    QTest::newRow("10 points, 20 declared") << [] {
        StepData d;
        d.adNum = 20;
        d.curve = ramp(10, 1, 1);
        // Cut off after ten points, so the frame carries fewer than the 20 declared. The points
        // present win and no missing ones are made up.
        return frameOf(stepData(d)).left(49 + 40);
    }() << 10;
    // The declared 0 sets no limit, so this shows that extra bytes at the end are not taken for
    // points beyond slot 1500.
    QTest::newRow("longer frame") << full(0) + QByteArray(400, '\x11') << 1500;
}

void TestStepPanel::sampleCount()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, count);
    const StepResult r = decodeStepReply(frame);
    QCOMPARE(r.curve.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(r.curve.at(i), float(i + 1));
    if (frame.size() <= 48) {
        QCOMPARE(r.TJ_Time, 0.0f);
        QCOMPARE(r.U_ST, 0.0f);
        QCOMPARE(r.refPhase, quint8(0));
    } else {
        QCOMPARE(r.U_ST, 2.3f);
        QCOMPARE(r.TJ_Time, 4.0f);
    }
    // The reply data has no field for the direction, so the decoder leaves it 0. In the panel's
    // own result it is filled in, which testAgainstMeter() checks.
    QCOMPARE(r.direction, quint8(0));
}

void TestStepPanel::nonFiniteValues()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50);
    StepData d;
    d.ref = 0x51;
    d.header[0] = NaN;
    d.header[5] = Inf;
    d.header[8] = -Inf;
    // Without a usable count the card shows the dash, yet the curve keeps all 1500 points.
    d.adNum = NaN;
    d.curve = ramp(1500, 230, 0);
    d.curve[3] = NaN;
    m_link->meter().setReplyData(0x7A, stepData(d), 0x62);
    read();
    QCOMPARE(cardTexts(), (QStringList { "B相", Dash, "0.250", "1.000", "1.000", "1.2000", Dash, "195.500", "47.600",
                                         Dash, "4.000", Dash }));
    // The NaN stays in the curve as a point of its own. Dropping it would shift every later sample
    // along the time axis.
    QCOMPARE(points().size(), 1500);
    QVERIFY(std::isnan(points().at(3)));
    QCOMPARE(status().section(QLatin1Char('\n'), 1),
             QStringLiteral("突加 瞬态偏差:  电压 -15.00%    频率 -4.80%    (U 恢复 1.200 s, F 恢复 %1 s)").arg(Dash));

    // The export writes the em dash where the curve holds NaN.
    exportTo(m_dir.filePath(QStringLiteral("nan.xlsx")), QStringLiteral("导出试验曲线"), QStringLiteral("突加曲线"));
    // A failed check inside a helper returns from the helper only. Without this test the function
    // would go on and read a workbook that may not exist.
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Row 1 is the header, so point i is in row i + 2: B4 is index 2 (230) and B5 is index 3, the
    // NaN.
    QVERIFY(sameValue(workbookValue(workbookCell(book, "B4")), 230.0));
    QVERIFY(sameValue(workbookValue(workbookCell(book, "B5")), Dash));
}

// The fault mended here: a reply rendered after the user switched the
// selection was shown, exported and sent to the report under the new one.
void TestStepPanel::lateReplyKeepsItsLabels()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50);
    act("启动试验", QStringLiteral("正在启动突加试验 (62H) ..."));
    QSignalSpy sync(m_panel.get(), &StepPanel::syncRequested);

    // Uses click() and not read(), because the selection has to change while the reply is still
    // pending.
    click("读取曲线");
    QCOMPARE(status(), QStringLiteral("正在读取试验曲线 ..."));
    select(true, 1); // while the voltage curve of the load increase is on its way
    QCOMPARE(m_link->transport.pendingCount(), 1);
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
    // The request still names load increase and voltage, so the reply must be labelled from what
    // was asked and not from the widgets at the time it arrives.
    QCOMPARE(payloadsOf(0x7A), QList<QByteArray> { bytes({ 0x62, 0x01, 0x00, 0x00 }) });

    QCOMPARE(chart()->series().at(0).name, QStringLiteral("电压曲线"));
    QCOMPARE(chart()->series().at(0).unit, QStringLiteral("V"));
    QCOMPARE(chart()->yTitle(), QStringLiteral("电压 (V)"));
    QVERIFY(status().section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("突加 瞬态偏差:  电压 ")));
    const StepResult r = m_panel->result();
    QCOMPARE(r.direction, quint8(0x62)); // for the report page
    QCOMPARE(r.quantity, quint8(0));
    QCOMPARE(cardText("U 最小值 TJ_Umin"), QString::number(r.TJ_Umin, 'f', 3));
    QVERIFY(r.TJ_Umin < 220); // a dip: the load increase's voltage

    exportTo(m_dir.filePath(QStringLiteral("late.xlsx")), QStringLiteral("导出试验曲线"), QStringLiteral("突加曲线"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    const QJsonObject book = readWorkbook(m_answers.savePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(sameValue(workbookValue(workbookCell(book, "B1")), QStringLiteral("电压曲线(V)")));

    click("同步到报告");
    QCOMPARE(sync.size(), 1);
    QCOMPARE(sync.at(0), (QVariantList { 1, 0 })); // the held load increase, though 突卸 is selected
}

void TestStepPanel::selectionChangeResetsDisplay()
{
    makePanel();
    connectLink();
    m_panel->setRatedValues(230, 50);
    act("启动试验", QStringLiteral("正在启动突加试验 (62H) ..."));
    read();
    // Kept for comparison: the selection changes below clear the display but must leave the held
    // result as it is.
    const StepResult held = m_panel->result();
    const QString legend = chart()->series().at(0).name;

    quantity()->setCurrentIndex(2);
    QCOMPARE(cardTexts(), QVector<QString>(12, QStringLiteral("--")).toList());
    QCOMPARE(chart()->series().size(), 1); // the legend stays, the points go
    QCOMPARE(chart()->series().at(0).name, legend);
    QVERIFY(points().isEmpty());
    QVERIFY(m_panel->hasResult());
    QCOMPARE(m_panel->result().curve, held.curve);

    // With the points gone the export still writes the held curve, named
    // as it was read; so it does after a change of direction.
    for (const char *change : { "quantity", "direction" }) {
        // The quantity was already changed above, so the first pass exports as things stand and
        // the second switches the direction first.
        if (QByteArray(change) == "direction")
            radio("突卸试验")->setChecked(true);
        QVERIFY(points().isEmpty());
        exportTo(m_dir.filePath(QStringLiteral("held-%1.xlsx").arg(change)), QStringLiteral("导出试验曲线"),
                 QStringLiteral("突加曲线"));
        if (QTest::currentTestFailed())
            return;
        QJsonObject book;
        checkCurveBook(QStringLiteral("电压曲线(V)"), held.curve, &book);
        if (QTest::currentTestFailed())
            return;
    }
    // Goes back to 突加 so that checking 突卸 further down is a real change. Checking a button that is
    // already checked emits nothing, and the reset would go untested.
    radio("突加试验")->setChecked(true);

    // A parameter read brings the held result back, labelled as it was read.
    m_panel->setRatedValues(230, 50);
    QCOMPARE(points().size(), held.curve.size());
    QCOMPARE(chart()->series().at(0).name, QStringLiteral("电压曲线"));
    QCOMPARE(cardText("采样点数 TJ_ADNum"), QString::number(held.curve.size()));

    // Start resets too, before anything is sent; radio changes reset.
    radio("突卸试验")->setChecked(true);
    QVERIFY(points().isEmpty());
    // Brings the points back, so that their absence after the click below is the work of the start
    // button and not left over from the direction change.
    m_panel->setRatedValues(230, 50);
    click("启动试验");
    QCOMPARE(status(), QStringLiteral("正在启动突卸试验 (63H) ..."));
    QVERIFY(points().isEmpty());
    QCOMPARE(cardText("基准相 REF"), QStringLiteral("--"));
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReplyTimeout));
}

void TestStepPanel::readFailure()
{
    makePanel();
    connectLink();
    m_link->meter().setReplyData(0x7A, stepData(StepData()), 0x62);
    read();
    const QStringList cards = cardTexts();
    const QVector<double> pts = points();
    m_link->meter().setSilent(0x7A);
    // Needs the longer timeout because the failure is reported only after all transmissions have
    // gone unanswered.
    act("读取曲线", QStringLiteral("正在读取试验曲线 ..."), SilentTimeout);
    QVERIFY2(QRegularExpression(QStringLiteral("^读取失败: .+  \\(需先启动试验\\)$")).match(status()).hasMatch(),
             qPrintable(status()));
    // A failed read leaves the last good cards and curve on display; only the status tells of the
    // failure.
    QCOMPARE(cardTexts(), cards);
    QCOMPARE(points(), pts);
    QCOMPARE(payloadsOf(0x7A).size(), 1 + 3); // the first read, then three transmissions

    m_link->meter().setSilent(0x7A, false);
    m_link->meter().setSilent(0x62);
    act("启动试验", QStringLiteral("正在启动突加试验 (62H) ..."), SilentTimeout);
    QVERIFY2(status().startsWith(QStringLiteral("启动失败: ")), qPrintable(status()));
    QCOMPARE(cardText("基准相 REF"), QStringLiteral("--")); // reset before sending
}

void TestStepPanel::exportReadBack()
{
    makePanel();
    connectLink();
    select(true, 1);
    act("启动试验", QStringLiteral("正在启动突卸试验 (63H) ..."));
    read();
    // Taken from the panel before the export, so the workbook is checked against the held result.
    const QVector<float> curve = m_panel->result().curve;
    exportTo(m_dir.filePath(QStringLiteral("step.xlsx")), QStringLiteral("导出试验曲线"), QStringLiteral("突卸曲线"));
    if (QTest::currentTestFailed())
        return;
    QJsonObject book;
    checkCurveBook(QStringLiteral("频率曲线(Hz)"), curve, &book);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject widths = sheetWidths(book);
    QCOMPARE(widths.value("A").toDouble(), 10.0);
    QCOMPARE(widths.value("B").toDouble(), 16.0);
}

void TestStepPanel::exportRefusals()
{
    makePanel();
    // Runs before any read, when no result is held; the refusal has its own message and does not
    // depend on a connection.
    checkNothingToExport(QStringLiteral("暂无试验曲线"));

    connectLink();
    act("启动试验", QStringLiteral("正在启动突加试验 (62H) ..."));
    read();
    // The target is a directory, which can't be opened as a file, so the write fails after the
    // user has picked a path.
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
}

void TestStepPanel::syncFollowsHeldResult()
{
    makePanel();
    QSignalSpy spy(m_panel.get(), &StepPanel::syncRequested);
    click("同步到报告");
    radio("突卸试验")->setChecked(true);
    click("同步到报告"); // nothing held: the selection decides
    QCOMPARE(spy.size(), 2);
    // The second argument is the direction: 0 for 突加, 1 for 突卸.
    QCOMPARE(spy.at(0), (QVariantList { 1, 0 }));
    QCOMPARE(spy.at(1), (QVariantList { 1, 1 }));

    connectLink();
    act("启动试验", QStringLiteral("正在启动突卸试验 (63H) ..."));
    read();
    radio("突加试验")->setChecked(true);
    click("同步到报告");
    // Once a result is held, its direction is sent, although 突加 is selected at this point.
    QCOMPARE(spy.at(2), (QVariantList { 1, 1 }));
    QCOMPARE(m_link->frames.size(), 2); // the report reads the page, not the meter
}

void TestStepPanel::settingsRestoreAndSave_data()
{
    QTest::addColumn<QVariant>("down");
    QTest::addColumn<QVariant>("quantityIndex");
    QTest::addColumn<bool>("downSelected");
    QTest::addColumn<int>("selected");
    // An invalid QVariant stands for a key that is not stored. Reading a missing key gives an
    // invalid one as well, so the same column serves for the check after restoring.
    QTest::newRow("absent") << QVariant() << QVariant() << false << 0;
    QTest::newRow("突卸 电流") << QVariant(true) << QVariant(2) << true << 2;
    QTest::newRow("突加 频率") << QVariant(false) << QVariant(1) << false << 1;
    // A quantity outside 0 to 2, or one that is no number, falls back to voltage. The stored
    // direction is still restored, so one bad key does not spoil the other.
    QTest::newRow("quantity 5") << QVariant(true) << QVariant(5) << true << 0;
    QTest::newRow("quantity -1") << QVariant(false) << QVariant(-1) << false << 0;
    QTest::newRow("quantity text") << QVariant(true) << QVariant("x") << true << 0;
}

void TestStepPanel::settingsRestoreAndSave()
{
    QFETCH(QVariant, down);
    QFETCH(QVariant, quantityIndex);
    {
        QSettings s;
        if (down.isValid())
            s.setValue("step/down", down);
        if (quantityIndex.isValid())
            s.setValue("step/quantity", quantityIndex);
    }
    makePanel();
    m_panel->restoreStepSettings();
    // Checked on 突卸 alone, since the two radio buttons exclude each other.
    QTEST(radio("突卸试验")->isChecked(), "downSelected");
    QTEST(quantity()->currentIndex(), "selected");
    // Restoring writes nothing back, even where its own changes would.
    QCOMPARE(QSettings().value("step/down"), down);
    QCOMPARE(QSettings().value("step/quantity"), quantityIndex);

    radio("突卸试验")->setChecked(true);
    quantity()->setCurrentIndex(1);
    QCOMPARE(QSettings().value("step/down").toBool(), true);
    QCOMPARE(QSettings().value("step/quantity").toInt(), 1);
    radio("突加试验")->setChecked(true);
    QCOMPARE(QSettings().value("step/down").toBool(), false);
    // Empties the store first, so that the values read below can come only from
    // saveStepSettings(), which has to write both keys and not just changed ones.
    QSettings().clear();
    m_panel->saveStepSettings();
    QCOMPARE(QSettings().value("step/down").toBool(), false);
    QCOMPARE(QSettings().value("step/quantity").toInt(), 1);
}

// Builds a QApplication, which the widgets need. The moc file is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestStepPanel)
#include "tst_steppanel.moc"
