// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagerig.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "pages/recordheader.h"
#include "pages/recordpanel.h"
#include "plot/curvewidget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// The record at 19200 bit/s through a pseudo-terminal that is not paced
// takes well under a second; a loaded machine gets plenty more.
const int ReadTimeout = 20000;
// A fast line for the time-outs: three transmissions of 3.5 s each.
const int FastBaud = 921600;
// Three transmissions of 3.5 s make 10.5 s; the rest is reserve for a loaded machine.
const int SilentTimeout = 40000;

// The payload that goes with command 0x7A. meterRecord() sends it straight to the meter, and
// startAndReadThroughButtons() checks that the page puts the same four bytes on the line.
const QByteArray RecordRead = QByteArray::fromHex("0710EA84");
// 32 header bytes and 30000 samples of two bytes; four bytes of framing make up the 60036.
const int FullData = 60032; // data field of the 60036-byte reply

// What a canned record reply should contain. With the default Uk of 250 a code of 4000 is 4000 ×
// 250 / 10000 = 100 V. lbNum may be set to contradict the samples, to test how the page settles on
// a count.
struct Record
{
    quint8 ref = 0;
    quint8 mode = 1;
    qint16 uk = 250;
    qint32 pt = 1;
    int lbNum = -1; // -1: the number of samples
    QVector<qint16> samples;
};

// The data field of a record reply: the header, then the samples, zeros up
// to the full length. Umax and Umin are the samples' extremes.
QByteArray recordData(const Record &r)
{
    QByteArray data(FullData, '\0');
    const auto put16 = [&data](int at, quint16 v) {
        data[at] = char(v >> 8);
        data[at + 1] = char(v & 0xFF);
    };
    data[0] = char(r.ref);
    data[1] = char(r.mode);
    put16(2, quint16(r.uk));
    // PT spans 32 bits, high word first. The cast to unsigned makes the split work on the plain
    // bit pattern, for negative values too.
    put16(4, quint16(quint32(r.pt) >> 16));
    put16(6, quint16(quint32(r.pt) & 0xFFFF));
    // Stays 0 for an empty record. The zero padding is not part of the search, so the extremes
    // describe the given samples only.
    qint16 high = 0, low = 0;
    if (!r.samples.isEmpty()) {
        high = *std::max_element(r.samples.cbegin(), r.samples.cend());
        low = *std::min_element(r.samples.cbegin(), r.samples.cend());
    }
    put16(8, quint16(high));
    put16(10, quint16(low));
    put16(12, quint16(r.lbNum < 0 ? r.samples.size() : r.lbNum));
    // The bound stops at the end of the data field, so samples after the 30000th are dropped.
    for (int i = 0; i < r.samples.size() && 32 + 2 * i + 1 < FullData; ++i)
        put16(32 + 2 * i, quint16(r.samples.at(i)));
    return data;
}

// Codes 0, 1, 2, ...: a drawn point shows which sample it is.
QVector<qint16> ramp(int count)
{
    // Counts up to 30000 are used, so the largest code, 29999, still fits into 16 signed bits.
    QVector<qint16> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = qint16(i);
    return v;
}

// The range is zero-based and excludes its end, while the page's boxes count from 1 and include
// theirs: boxes 1 to 2000 correspond to from 0, to 2000. A Uk of 0 means raw codes.
QVector<double> expectedPoints(const QVector<qint16> &codes, int from, int to, double uk)
{
    QVector<double> v;
    for (int i = from; i < to; ++i)
        v << (uk != 0 ? codes.at(i) * uk / 10000.0 : double(codes.at(i)));
    return v;
}

} // namespace

// QObject has to be the first base for moc. PageRig supplies the link, the page, the recorded
// dialog answers and the helpers used without a declaration here, among them status(), button()
// and exportTo().
class TestRecordPanel : public QObject, public PageRig<RecordPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtAsLaidOut();
    void buttonsFollowTheLink();
    void readBeforeStartIsEmpty();
    void startAndReadThroughButtons_data();
    void startAndReadThroughButtons();
    void modesAndCounts_data();
    void modesAndCounts();
    void voltsOrCodes_data();
    void voltsOrCodes();
    void rangeBoxes_data();
    void rangeBoxes();
    void rangeBoxesNeverBounce();
    void exportWholeRecord();
    void exportRefusals();
    void failedReadKeepsTheRecord();
    void disconnectEndsTheBusyRead();

private:
    void connectLink(int baud = 19200) { QVERIFY(m_link->transport.open(m_link->server.devicePath(), baud)); }
    // Goes through a real mouse event, so a disabled button does nothing, as it would for the
    // user.
    void click(const char *text) { QTest::mouseClick(button(text), Qt::LeftButton); }
    void startRecord();
    // Clicks "读取录波数据" and waits for the page to be idle again.
    void readRecord(int timeoutMs = ReadTimeout);
    // Replaces the meter's answer to 0x7A until clearReplyData() is called. It has to come before
    // the read that should receive it.
    void serve(const Record &r) { m_link->meter().setReplyData(0x7A, recordData(r), 7); }
    // The record as the meter sends it now, asked of the meter in process.
    RecordReply meterRecord();

    QString card(const QString &name) const;
    QCheckBox *voltsBox() const { return m_panel->findChild<QCheckBox *>(); }
    // The page has two spin boxes, so each is found by the caption in front of it instead of by
    // type.
    QSpinBox *startSpin() const { return fieldAfterCaption<QSpinBox>(m_panel.get(), QStringLiteral("显示区间")); }
    QSpinBox *endSpin() const { return fieldAfterCaption<QSpinBox>(m_panel.get(), QStringLiteral("~")); }
    QProgressBar *busyBar() const { return m_panel->findChild<QProgressBar *>(); }
    CurveWidget *chart() const { return m_panel->findChild<CurveWidget *>(); }
    QVector<double> drawn() const;
    void setRange(const QString &actions, bool typed);

    // Receives the exported workbooks and is removed together with the test object.
    QTemporaryDir m_dir;
};

void TestRecordPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
}

void TestRecordPanel::cleanup()
{
    tearDown();
}

void TestRecordPanel::startRecord()
{
    click("启动录波试验");
    // The progress text is set within the click itself, so it can be checked before events are
    // processed. The result text comes only once the reply is in.
    QCOMPARE(status(), QStringLiteral("正在启动录波试验 ..."));
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, ReadTimeout));
    QCOMPARE(status(), QStringLiteral("录波已启动, 录波完成后点“读取录波数据”"));
}

void TestRecordPanel::readRecord(int timeoutMs)
{
    click("读取录波数据");
    QCOMPARE(status(), QStringLiteral("正在读取录波数据, 19200bps 下约需 31 秒, 请等待进度条结束 ..."));
    // The bar must be seen first, otherwise the wait below could succeed before the read had
    // begun. isVisibleTo() asks relative to the page, so the page's own window need not be on
    // screen.
    QVERIFY(busyBar()->isVisibleTo(m_panel.get()));
    // The bar disappears on failure as well as on success. This waits for the end of the read
    // only, and callers check the outcome.
    QVERIFY(waitFor([this] { return !busyBar()->isVisibleTo(m_panel.get()); }, timeoutMs));
}

RecordReply TestRecordPanel::meterRecord()
{
    // Bypasses the serial line, which makes it quick. Tests compare the result with what the page
    // read earlier, so it relies on the meter repeating the same record until something changes
    // it.
    const QList<SimMeter::Exchange> out = m_link->meter().feed(buildFrame(SimMeter::Address, 0x7A, RecordRead));
    return out.isEmpty() ? RecordReply() : decodeRecordReply(out.first().reply);
}

QString TestRecordPanel::card(const QString &name) const
{
    for (QWidget *cell : m_panel->findChildren<QWidget *>(QStringLiteral("metricCell"))) {
        if (cell->findChild<QLabel *>(QStringLiteral("metricName"))->text() == name)
            return cell->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
    }
    // A missing card gives a text that no card shows, so the comparison fails and prints the name
    // looked for.
    return QStringLiteral("(no card %1)").arg(name);
}

QVector<double> TestRecordPanel::drawn() const
{
    const QList<CurveSeries> series = chart()->series();
    // The page draws at most one series, and none while there is nothing to show; that case gives
    // an empty list.
    return series.isEmpty() ? QVector<double>() : series.first().points;
}

// actions: "start=5000 end=3000 all" applied in order, through setValue
// or typed into the box and confirmed with Enter.
void TestRecordPanel::setRange(const QString &actions, bool typed)
{
    for (const QString &action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (action == QLatin1String("all")) {
            click("全览");
            continue;
        }
        // Any action that is neither "all" nor starts with "start=" goes to the end box.
        QSpinBox *spin = action.startsWith(QLatin1String("start=")) ? startSpin() : endSpin();
        const int value = action.section(QLatin1Char('='), 1).toInt();
        if (typed) {
            // Selecting the old number makes the typed digits replace it instead of being added to
            // it.
            spin->selectAll();
            QTest::keyClicks(spin, QString::number(value));
            QTest::keyClick(spin, Qt::Key_Return);
        } else {
            spin->setValue(value);
        }
    }
}

void TestRecordPanel::builtAsLaidOut()
{
    // Builds the page without a transport, the state in which nothing can be asked of a meter.
    makePanel(false);
    QCOMPARE(status(), QStringLiteral("未连接"));

    // The control row, left to right.
    QHBoxLayout *row = nullptr;
    // The row has no name of its own, so it is identified by the start button it contains.
    for (QHBoxLayout *l : m_panel->findChildren<QHBoxLayout *>()) {
        if (l->indexOf(button("启动录波试验")) >= 0)
            row = l;
    }
    QVERIFY(row);
    QStringList items;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        // QAbstractButton also covers the check box, which is why its caption appears in the list
        // below. Items without a widget fall through to the spacer case.
        if (auto *b = qobject_cast<QAbstractButton *>(item->widget()))
            items << b->text();
        else if (auto *l = qobject_cast<QLabel *>(item->widget()))
            items << l->text();
        else if (qobject_cast<QSpinBox *>(item->widget()))
            items << QStringLiteral("[spin]");
        else if (qobject_cast<QProgressBar *>(item->widget()))
            items << QStringLiteral("[busy]");
        else if (item->spacerItem())
            items << (item->spacerItem()->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed
                          ? QStringLiteral("[%1]").arg(item->spacerItem()->sizeHint().width())
                          : QStringLiteral("[stretch]"));
    }
    // "[12]" is a fixed gap of 12 pixels; "[stretch]" takes up the spare width at the end of the
    // row.
    QCOMPARE(items, (QStringList { "启动录波试验", "读取录波数据", "导出 Excel", "换算成电压 (V)", "[12]", "显示区间",
                                   "[spin]", "~", "[spin]", "全览", "[busy]", "[stretch]" }));

    QVERIFY(voltsBox()->isChecked());
    QCOMPARE(voltsBox()->toolTip().split(QLatin1Char('\n')),
             (QStringList { "录波波形以仪表原始码值回送。勾选后按“电压 = 码值 × Uk ÷ 10000”换算为电压显示,",
                            "Uk 为本次回送的电压系数。取消勾选则显示原始码值。",
                            "注意: 录波值为二次侧电压, 不含电压倍率 PT。" }));
    QCOMPARE(button("全览")->toolTip(), QStringLiteral("显示全部已录波数据"));
    for (QSpinBox *spin : { startSpin(), endSpin() }) {
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 30000);
        QCOMPARE(spin->prefix(), QStringLiteral("第 "));
        QCOMPARE(spin->suffix(), QStringLiteral(" 点"));
    }
    QCOMPARE(startSpin()->value(), 1);
    QCOMPARE(endSpin()->value(), 2000);
    QCOMPARE(startSpin()->toolTip(), QStringLiteral("从第几个采样点开始显示"));
    QCOMPARE(endSpin()->toolTip(), QStringLiteral("显示到第几个采样点"));
    // Minimum and maximum both 0 turn a QProgressBar into a busy indicator without a percentage.
    QCOMPARE(busyBar()->minimum(), 0);
    QCOMPARE(busyBar()->maximum(), 0);
    QCOMPARE(busyBar()->minimumWidth(), 150);
    QCOMPARE(busyBar()->maximumWidth(), 150);
    QVERIFY(busyBar()->isHidden());

    // No transport: nothing to ask and nothing to export.
    for (const char *text : { "启动录波试验", "读取录波数据", "导出 Excel" })
        QVERIFY2(!button(text)->isEnabled(), text);
    QVERIFY(button("全览")->isEnabled());

    // Compact cards, three to a row.
    auto *group = m_panel->findChild<QGroupBox *>();
    QCOMPARE(group->title(), QStringLiteral("录波信息"));
    auto *grid = qobject_cast<QGridLayout *>(group->layout());
    QVERIFY(grid);
    const char *const names[] = { "基准相 REF", "录波模式 LB_Mode", "电压系数 Uk", "电压倍率 PT",
                                  "电压正峰值 Umax", "电压负峰值 Umin", "已录波点数 LB_Num" };
    for (int k = 0; k < 7; ++k) {
        // Cards fill the grid row by row: k = 5 lands in row 1, column 2, and the seventh card
        // starts row 2.
        QWidget *cell = grid->itemAtPosition(k / 3, k % 3)->widget();
        QCOMPARE(cell->objectName(), QStringLiteral("metricCell"));
        QCOMPARE(cell->findChild<QLabel *>(QStringLiteral("metricName"))->text(), QString::fromUtf8(names[k]));
        QCOMPARE(cell->findChild<QLabel *>(QStringLiteral("metricValue"))->text(), QStringLiteral("--"));
        QVERIFY(!cell->findChild<QLabel *>(QStringLiteral("metricUnit")));
    }
    for (int column = 0; column < 3; ++column)
        QCOMPARE(grid->columnStretch(column), 1);

    QCOMPARE(chart()->xTitle(), QStringLiteral("录波点数"));
    QVERIFY(chart()->series().isEmpty());
    auto *info = m_panel->findChild<QLabel *>(QStringLiteral("infoBar"));
    QVERIFY(info->wordWrap());
    QCOMPARE(info->text().split(QLatin1Char('\n')),
             (QStringList { "操作顺序: 1) 先在“参数设置”页选择录波模式 (决定录波长度与采样率) 2) 点“启动录波试验” "
                            "3) 在发电机上施加要记录的工况 4) 录完后点“读取录波数据”。",
                            "注意: 一次回送约 60000 字节, 读取过程约需 30~40 秒, 期间请勿断开串口。",
                            "横轴按录波模式折算为时间; 纵轴为仪表接入端电压, 未乘电压倍率 PT。" }));

    // A range change before any read draws the empty record.
    startSpin()->setValue(10);
    // The empty record has Uk 0, so the axis is labelled in raw codes although the voltage box is
    // ticked. Redrawing refreshes the two peak cards, while the other cards wait for a real reply
    // and keep "--".
    QCOMPARE(chart()->xTitle(), QStringLiteral("采样点 (全段共 0 点)"));
    QCOMPARE(chart()->yTitle(), QStringLiteral("仪表原始码值"));
    QVERIFY(chart()->series().isEmpty());
    QCOMPARE(card("电压正峰值 Umax"), QStringLiteral("0.000"));
    QCOMPARE(card("电压负峰值 Umin"), QStringLiteral("0.000"));
    QCOMPARE(card("基准相 REF"), QStringLiteral("--"));
}

void TestRecordPanel::buttonsFollowTheLink()
{
    makePanel();
    for (const char *text : { "启动录波试验", "读取录波数据", "导出 Excel" })
        QVERIFY2(!button(text)->isEnabled(), text);
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动/读取录波"));
    QVERIFY(button("启动录波试验")->isEnabled());
    QVERIFY(button("读取录波数据")->isEnabled());
    // Export depends on holding a record, not on the link, so connecting alone does not enable it.
    QVERIFY(!button("导出 Excel")->isEnabled());

    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(!button("启动录波试验")->isEnabled());
    QVERIFY(!button("读取录波数据")->isEnabled());
    // Connecting sends nothing on this page; a record is read only on request.
    QVERIFY(m_link->frames.isEmpty());

    // The slots guard themselves too.
    QMetaObject::invokeMethod(m_panel.get(), "onRead");
    QCOMPARE(status(), QStringLiteral("未连接"));
    QMetaObject::invokeMethod(m_panel.get(), "onStart");
    QCOMPARE(status(), QStringLiteral("未连接"));
    // The condition never holds, so this simply lets events run for 100 ms.
    waitFor([] { return false; }, 100); // time for anything sent to arrive
    QVERIFY(m_link->frames.isEmpty());
}

void TestRecordPanel::readBeforeStartIsEmpty()
{
    // A meter that recorded nothing sends LB_Num 0 and zero samples: every
    // sample is taken and the chart says there is nothing to see.
    makePanel();
    connectLink();
    readRecord();
    // The duration cannot be predicted, so it is matched by pattern only.
    QVERIFY2(QRegularExpression(QStringLiteral("^录波读取完成: 30000 点, 耗时 \\d+\\.\\d 秒$")).match(status()).hasMatch(),
             qPrintable(status()));
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("0"));
    QCOMPARE(card("电压正峰值 Umax"), QStringLiteral("0.000"));
    // The boxes still show 1 to 2000, so that many of the 30000 samples are drawn.
    QCOMPARE(drawn().size(), 2000);
    QVERIFY(CurveWidget::isAllZero(chart()->series()));
    QVERIFY(button("导出 Excel")->isEnabled());
}

void TestRecordPanel::startAndReadThroughButtons_data()
{
    QTest::addColumn<int>("modeCommand");
    QTest::addColumn<QString>("modeName");
    QTest::addColumn<double>("rate"); // 0: the axis counts samples
    QTest::newRow("P-P") << 0x53 << "P-P" << 0.0;
    QTest::newRow("1000") << 0x54 << "1000" << 1000.0;
    QTest::newRow("2000") << 0x55 << "2000" << 2000.0;
    QTest::newRow("4000") << 0x56 << "4000" << 4000.0;
    QTest::newRow("HAR") << 0x57 << "HAR" << 0.0;
}

void TestRecordPanel::startAndReadThroughButtons()
{
    QFETCH(int, modeCommand);
    QFETCH(QString, modeName);
    QFETCH(double, rate);
    makePanel();
    connectLink();
    // The record mode as the parameter page sets it, and reference phase B.
    m_link->preset(quint8(modeCommand));
    // The mode and the phase are set in the meter before recording starts, so the record that is
    // read back carries them. The cards show this as the mode's name and B相.
    m_link->preset(0x51);

    startRecord();
    readRecord();
    QVERIFY2(QRegularExpression(QStringLiteral("^录波读取完成: 30000 点, 耗时 \\d+\\.\\d 秒$")).match(status()).hasMatch(),
             qPrintable(status()));
    // What went over the line, as the meter received it.
    QCOMPARE(m_link->frames.size(), 2);
    // The presets do not count as frames: just the start command without a payload, then the read.
    QCOMPARE(int(m_link->frames.at(0).command), 0x78);
    QVERIFY(m_link->frames.at(0).payload.isEmpty());
    QCOMPARE(int(m_link->frames.at(1).command), 0x7A);
    QCOMPARE(m_link->frames.at(1).payload.toHex(' '), QByteArray("07 10 ea 84"));

    // Fetched after the frame checks, as the reference for the cards and the curve below.
    const RecordReply sent = meterRecord();
    QCOMPARE(sent.samples.size(), 30000);
    QCOMPARE(card("基准相 REF"), QStringLiteral("B相"));
    QCOMPARE(card("录波模式 LB_Mode"), modeName);
    QCOMPARE(card("电压系数 Uk"), QStringLiteral("250"));
    QCOMPARE(card("电压倍率 PT"), QStringLiteral("1"));
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("30000"));
    QCOMPARE(card("电压正峰值 Umax"), QString::number(sent.header.Umax * 250 / 10000.0, 'f', 3));
    QCOMPARE(card("电压负峰值 Umin"), QString::number(sent.header.Umin * 250 / 10000.0, 'f', 3));
    const double peak = sent.header.Umax * 250 / 10000.0;
    // A sine of 230 V effective peaks at 230 × √2, about 325 V. The bounds leave room for noise
    // but would catch a wrong scale.
    QVERIFY2(peak > 300 && peak < 350, qPrintable(QString::number(peak))); // a 230 V set

    QCOMPARE(startSpin()->maximum(), 30000);
    QCOMPARE(startSpin()->value(), 1);
    QCOMPARE(endSpin()->value(), 2000);
    const QList<CurveSeries> series = chart()->series();
    QCOMPARE(series.size(), 1);
    QCOMPARE(series.first().name, QStringLiteral("录波电压"));
    QCOMPARE(series.first().unit, QStringLiteral("V"));
    QCOMPARE(series.first().color, QColor(30, 111, 255));
    QCOMPARE(series.first().points, expectedPoints(sent.samples, 0, 2000, 250));
    QCOMPARE(chart()->yTitle(), QStringLiteral("电压 (V)"));
    if (rate > 0) {
        // With a known rate the axis is time from 0 s in steps of 1 / rate: at 4000 per second
        // 0.00025 s, and 30000 samples last 7.50 s. Without one it counts sample numbers, which
        // start at 1.
        QCOMPARE(chart()->x0(), 0.0);
        QCOMPARE(chart()->xStep(), 1 / rate);
        QCOMPARE(chart()->xTitle(), QStringLiteral("时间 (s)   ·   采样率 %1 点/秒   ·   全段 %2 秒")
                                        .arg(rate, 0, 'f', 0)
                                        .arg(30000 / rate, 0, 'f', 2));
    } else {
        QCOMPARE(chart()->x0(), 1.0);
        QCOMPARE(chart()->xStep(), 1.0);
        QCOMPARE(chart()->xTitle(), QStringLiteral("采样点 (全段共 30000 点)"));
    }
    QVERIFY(button("导出 Excel")->isEnabled());
    QVERIFY(button("读取录波数据")->isEnabled());
}

void TestRecordPanel::modesAndCounts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("samples"); // in the reply, the rest zeros
    QTest::addColumn<int>("lbNum");   // -1: the number of samples
    QTest::addColumn<int>("count");   // held
    QTest::addColumn<QString>("modeName");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<double>("step");
    QTest::newRow("2000, 30000 points") << 2 << 30000 << -1 << 30000 << "2000"
                                        << "时间 (s)   ·   采样率 2000 点/秒   ·   全段 15.00 秒" << 0.0005;
    QTest::newRow("0x55, 12000 points") << 0x55 << 12000 << -1 << 12000 << "2000"
                                        << "时间 (s)   ·   采样率 2000 点/秒   ·   全段 6.00 秒" << 0.0005;
    // LB_Num 0 is no usable count, so the whole reply is taken: 12000 ramp codes followed by 18000
    // zeros, 30 s at 1000 per second.
    QTest::newRow("1000, LB_Num 0: every sample") << 1 << 12000 << 0 << 30000 << "1000"
                                                  << "时间 (s)   ·   采样率 1000 点/秒   ·   全段 30.00 秒" << 0.001;
    // 40000 exceeds what a record can hold, so 30000 samples are kept, while the card shows the
    // field as a signed number, -25536.
    QTest::newRow("0x56, LB_Num 40000") << 0x56 << 30000 << 40000 << 30000 << "4000"
                                        << "时间 (s)   ·   采样率 4000 点/秒   ·   全段 7.50 秒" << 0.00025;
    QTest::newRow("P-P, 1500 points") << 0 << 1500 << -1 << 1500 << "P-P" << "采样点 (全段共 1500 点)" << 1.0;
    QTest::newRow("HAR 0x57, 12000") << 0x57 << 12000 << -1 << 12000 << "HAR" << "采样点 (全段共 12000 点)" << 1.0;
    // A mode outside both codings is shown by its code and gets no time axis. A single sample is
    // the smallest record that can be drawn.
    QTest::newRow("unknown 9, one point") << 9 << 1 << -1 << 1 << "未知 (0X09)" << "采样点 (全段共 1 点)" << 1.0;
}

void TestRecordPanel::modesAndCounts()
{
    QFETCH(int, mode);
    QFETCH(int, samples);
    QFETCH(int, lbNum);
    QFETCH(int, count);
    QFETCH(QString, modeName);
    QFETCH(QString, xTitle);
    QFETCH(double, step);
    Record r;
    r.mode = quint8(mode);
    r.lbNum = lbNum;
    r.samples = ramp(samples);
    serve(r);
    makePanel();
    connectLink();
    readRecord();

    QVERIFY2(status().startsWith(QStringLiteral("录波读取完成: %1 点, 耗时 ").arg(count)), qPrintable(status()));
    // None of these replies may raise a warning, not even those whose LB_Num disagrees with the
    // samples held.
    QVERIFY(!status().contains(QStringLiteral("⚠")));
    QCOMPARE(card("录波模式 LB_Mode"), modeName);
    QCOMPARE(card("已录波点数 LB_Num"), QString::number(qint16(quint16(lbNum < 0 ? samples : lbNum))));
    const int last = std::max(count, 1);
    // The maximum follows the record, so a range cannot reach past its last sample.
    QCOMPARE(startSpin()->maximum(), last);
    QCOMPARE(endSpin()->maximum(), last);
    QCOMPARE(endSpin()->value(), std::min(count, 2000));

    QVector<qint16> codes = ramp(count);
    for (int i = samples; i < count; ++i)
        codes[i] = 0; // the zeros that followed in the reply
    QCOMPARE(drawn(), expectedPoints(codes, 0, std::min(count, 2000), 250));
    QCOMPARE(chart()->xTitle(), xTitle);
    QCOMPARE(chart()->xStep(), step);
    // A step below 1 tells a time axis, starting at 0, from a count of samples, starting at 1.
    QCOMPARE(chart()->x0(), step < 1 ? 0.0 : 1.0);

    click("全览");
    QCOMPARE(startSpin()->value(), 1);
    QCOMPARE(endSpin()->value(), count);
    QCOMPARE(drawn().size(), count);
    QCOMPARE(chart()->xTitle(), xTitle);
}

void TestRecordPanel::voltsOrCodes_data()
{
    QTest::addColumn<int>("uk");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("yTitle");
    QTest::addColumn<QString>("umax");
    QTest::addColumn<QString>("umin");
    QTest::addColumn<double>("first"); // the drawn value of code 4000
    // Code 5000 at Uk 2500 is 5000 × 2500 / 10000 = 1250 V, and -4000 is -1000 V.
    QTest::newRow("Uk 2500, volts") << 2500 << true << "录波电压" << "V" << "电压 (V)" << "1250.000" << "-1000.000"
                                    << 1000.0;
    QTest::newRow("Uk 2500, codes") << 2500 << false << "录波码值" << "" << "仪表原始码值" << "5000.000" << "-4000.000"
                                    << 4000.0;
    // Scaling with Uk 0 would flatten the curve to zero, so the page falls back to raw codes
    // although the box is ticked.
    QTest::newRow("Uk 0, ticked: codes") << 0 << true << "录波码值" << "" << "仪表原始码值" << "5000.000"
                                         << "-4000.000" << 4000.0;
    // A negative Uk flips the curve. The peak cards are scaled as they are and not swapped, so the
    // positive peak reads -1250.
    QTest::newRow("Uk -2500, volts") << -2500 << true << "录波电压" << "V" << "电压 (V)" << "-1250.000" << "1000.000"
                                     << -1000.0;
}

void TestRecordPanel::voltsOrCodes()
{
    QFETCH(int, uk);
    QFETCH(bool, ticked);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, yTitle);
    QFETCH(QString, umax);
    QFETCH(QString, umin);
    QFETCH(double, first);
    Record r;
    r.uk = qint16(uk);
    r.samples = { 4000, 5000, -4000, 0 };
    serve(r);
    makePanel();
    connectLink();
    readRecord();
    // The box may be changed before or after the read: either way it draws.
    voltsBox()->setChecked(ticked);
    QCOMPARE(chart()->series().first().name, name);
    QCOMPARE(chart()->series().first().unit, unit);
    QCOMPARE(chart()->yTitle(), yTitle);
    QCOMPARE(card("电压系数 Uk"), QString::number(uk));
    QCOMPARE(card("电压正峰值 Umax"), umax);
    QCOMPARE(card("电压负峰值 Umin"), umin);
    // The reply is padded to full length with zeros, but LB_Num is 4, so only the four samples
    // count.
    QCOMPARE(drawn().size(), 4);
    QCOMPARE(drawn().first(), first);

    // Back to the other display and again: the record itself never changes.
    voltsBox()->setChecked(!ticked);
    voltsBox()->setChecked(ticked);
    QCOMPARE(drawn().first(), first);
    QCOMPARE(card("电压正峰值 Umax"), umax);
}

void TestRecordPanel::rangeBoxes_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<double>("x0"); // at 2000 points per second

    QTest::newRow("start inside the range") << "start=101" << 101 << 2000 << 0.05;
    // A start that reaches or passes the end moves the end to start + 2000, limited by the record:
    // 29000 would give 31000 and ends at 30000. The time at the left edge is (start - 1) / 2000,
    // here 4999 / 2000 = 2.4995 s.
    QTest::newRow("start 5000 pushes the end to 7000") << "start=5000" << 5000 << 7000 << 2.4995;
    QTest::newRow("start equal to the end pushes it") << "start=2000" << 2000 << 4000 << 0.9995;
    QTest::newRow("start near the end: end at the maximum") << "start=29000" << 29000 << 30000 << 14.4995;
    // The end is set first on purpose. With the end still at 2000, a start of 4001 would push it
    // to 6001.
    QTest::newRow("4001 to 6000 starts at 2.000 s") << "end=6000 start=4001" << 4001 << 6000 << 2.0;
    // Mended: the end box used to go below the start and leave one point.
    QTest::newRow("end below the start pulls the start") << "start=5000 end=3000" << 1000 << 3000 << 0.4995;
    // An end below the start moves the start to end - 2000, but not below 1: 1500 - 2000 is
    // negative, so the start becomes 1.
    QTest::newRow("end below 2000 pulls the start to 1") << "start=5000 end=1500" << 1 << 1500 << 0.0;
    // Equality is treated differently by the two boxes: an end equal to the start is accepted and
    // leaves one point, while a start equal to the end pushes the end away.
    QTest::newRow("end equal to the start: one point") << "start=5000 end=5000" << 5000 << 5000 << 2.4995;
    QTest::newRow("whole record") << "start=5000 all" << 1 << 30000 << 0.0;
    QTest::newRow("whole record, then a window") << "all start=20000 end=25000" << 20000 << 25000 << 9.9995;
}

void TestRecordPanel::rangeBoxes()
{
    QFETCH(QString, actions);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(double, x0);
    Record r;
    r.mode = 2;
    r.uk = 10000; // volts equal codes: a drawn value is its sample's index
    r.samples = ramp(30000);
    serve(r);
    makePanel();
    connectLink();
    readRecord();

    // Each case runs twice, since setValue() and typing reach the page by different routes and
    // must end in the same range.
    for (bool typed : { false, true }) {
        const QString how = typed ? QStringLiteral("typed") : QStringLiteral("set");
        // Back to the initial range before each pass. A start of 1 cannot pass the end, so setting
        // it first moves nothing else.
        startSpin()->setValue(1);
        endSpin()->setValue(2000);
        setRange(actions, typed);
        QVERIFY2(startSpin()->value() <= endSpin()->value(), qPrintable(how));
        QCOMPARE(startSpin()->value(), start);
        QCOMPARE(endSpin()->value(), end);
        const QVector<double> points = drawn();
        // Both ends are included, hence the + 1. Box values count from 1 and codes from 0, so the
        // first drawn value is start - 1.
        QCOMPARE(points.size(), end - start + 1);
        QCOMPARE(points.first(), double(start - 1));
        QCOMPARE(points.last(), double(end - 1));
        QVERIFY2(std::abs(chart()->x0() - x0) < 1e-9, qPrintable(QString::number(chart()->x0(), 'f', 6)));
        QCOMPARE(chart()->xStep(), 0.0005);
    }
}

void TestRecordPanel::rangeBoxesNeverBounce()
{
    // A box that follows the other one does so quietly: one change, one
    // value signal, one draw.
    Record r;
    r.samples = ramp(30000);
    serve(r);
    makePanel();
    connectLink();
    readRecord();
    // QOverload selects the int version of the signal, which some Qt versions also offer with a
    // string argument.
    QSignalSpy starts(startSpin(), QOverload<int>::of(&QSpinBox::valueChanged));
    QSignalSpy ends(endSpin(), QOverload<int>::of(&QSpinBox::valueChanged));
    startSpin()->setValue(5000);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(ends.size(), 0);
    // The end box did move to 7000, yet its spy stayed at 0: the page changed it without letting
    // it signal.
    QCOMPARE(endSpin()->value(), 7000);
    endSpin()->setValue(3000);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(startSpin()->value(), 1000);
    click("全览");
    QCOMPARE(starts.size(), 1);
    QCOMPARE(ends.size(), 1);
    // Although neither box signalled, the curve was redrawn for the whole record.
    QCOMPARE(drawn().size(), 30000);

    // Typing a number into a box acts once it is confirmed, not per digit:
    // "6500" typed into the end box must not drag the start on "6", "65".
    startSpin()->setValue(5000);
    endSpin()->selectAll();
    QTest::keyClicks(endSpin(), QStringLiteral("6500"));
    // The digits are in the box but not confirmed. Acting on "6" would already have pulled the
    // start to 1.
    QCOMPARE(startSpin()->value(), 5000);
    QTest::keyClick(endSpin(), Qt::Key_Return);
    QCOMPARE(startSpin()->value(), 5000);
    QCOMPARE(endSpin()->value(), 6500);
    // 5000 to 6500 with both ends included.
    QCOMPARE(drawn().size(), 1501);
}

void TestRecordPanel::exportWholeRecord()
{
    makePanel();
    connectLink();
    m_link->preset(0x55);
    startRecord();
    readRecord();
    const RecordReply sent = meterRecord();
    startSpin()->setValue(4001);
    // A narrow range is shown on purpose, so that an export limited to the visible part would
    // fail. The start of 4001 has just pushed the end to 6001, so the end is set afterwards.
    endSpin()->setValue(6000);
    QCOMPARE(drawn().size(), 2000);

    // One pass per display choice. A uk of 0 stands for raw codes in the expected values; it is
    // not the meter's Uk.
    struct Case {
        bool volts;
        const char *file;
        const char *header;
        double uk;
    };
    for (const Case &c : { Case { true, "volts.xlsx", "录波电压(V)", 250 }, Case { false, "codes.xlsx", "录波码值", 0 } }) {
        voltsBox()->setChecked(c.volts);
        exportTo(m_dir.filePath(QLatin1String(c.file)), QStringLiteral("导出录波数据"), QStringLiteral("录波数据"),
                 QStringLiteral("已导出整段 30000 点: %1"));
        // A check that fails inside exportTo() returns from that helper only. Without this test
        // the loop would go on to read a workbook that may not exist.
        if (QTest::currentTestFailed())
            return;
        QString error;
        const QJsonObject book = readWorkbook(m_answers.savePath, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto value = [&book](const char *column, int row) {
            return workbookValue(workbookCell(book, QLatin1String(column) + QString::number(row)));
        };
        QCOMPARE(value("A", 1).toString(), QStringLiteral("序号"));
        QCOMPARE(value("B", 1).toString(), QString::fromUtf8(c.header));
        QVERIFY(workbookCell(book, QStringLiteral("C1")).isEmpty());
        // Every sample, whatever range is shown, with six decimals.
        for (int i = 0; i < 30000; ++i) {
            // Sample i stands in row i + 2, because row 1 is the heading, and is numbered i + 1.
            const double v = c.uk != 0 ? sent.samples.at(i) * c.uk / 10000.0 : double(sent.samples.at(i));
            QVERIFY2(sameValue(value("A", i + 2), QVariant(double(i + 1))), qPrintable(QString::number(i)));
            // The expected value is rounded to six decimals through text and back, to match a cell
            // written with that precision.
            QVERIFY2(sameValue(value("B", i + 2), QVariant(QString::number(v, 'f', 6).toDouble())),
                     qPrintable(QString::number(i)));
        }
        // The heading and 30000 samples end at row 30001, so the next row has to be empty.
        QVERIFY(workbookCell(book, QStringLiteral("A30002")).isEmpty());
        const QJsonObject widths =
            book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("widths")).toObject();
        QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 10.0);
        QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 16.0);
    }
    // The displayed range stays as it was.
    QCOMPARE(startSpin()->value(), 4001);
    QCOMPARE(drawn().size(), 2000);
}

void TestRecordPanel::exportRefusals()
{
    makePanel();
    m_answers.savePath = m_dir.filePath(QStringLiteral("never.xlsx"));
    // Calls the slot by name because the export button is disabled while no record is held.
    QMetaObject::invokeMethod(m_panel.get(), "onExport");
    // Dialogs are recorded as kind, title and text, so this also proves that no file dialog was
    // opened.
    QCOMPARE(m_answers.asked, QStringList { QStringLiteral("information|提示|暂无录波数据") });
    QVERIFY(!QFile::exists(m_answers.savePath));

    Record r;
    r.samples = ramp(100);
    serve(r);
    connectLink();
    readRecord();
    // The target is a directory, which cannot be opened for writing as a file, so the export has
    // to report a failure.
    checkExportRefused(m_dir.path(), QStringLiteral("写入失败: %1"));
}

void TestRecordPanel::failedReadKeepsTheRecord()
{
    Record r;
    r.mode = 1;
    r.samples = ramp(12000);
    serve(r);
    makePanel();
    // The waiting time includes the transfer time of a full reply, so the fast line keeps the
    // three time-outs short.
    connectLink(FastBaud);
    readRecord();
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("12000"));
    // Moves away from the initial range, so that a reset by the failed read would be noticed.
    startSpin()->setValue(3001);

    m_link->meter().setSilent(0x7A);
    readRecord(SilentTimeout);
    // The seconds are captured for the check below; the parentheses of the message itself are
    // escaped.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^读取失败\\((\\d+\\.\\d) 秒后\\): 命令 7AH 无响应\\(已重试 2 次\\)  —  "
                                          "需先启动录波试验, 且中途不能断串口$"))
            .match(status());
    QVERIFY2(m.hasMatch(), qPrintable(status()));
    // Three transmissions of (651 × 3 / 2 + 2500) ms at this rate.
    QVERIFY2(m.captured(1).toDouble() >= 10.4, qPrintable(m.captured(1)));
    // One frame from the successful read and three from the one that got no answer.
    QCOMPARE(m_link->framesOf(0x7A), 4);

    // The record read before stays, as does the range shown.
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("12000"));
    QCOMPARE(startSpin()->value(), 3001);
    // The start box is at 3001, so the first point is the sample with code 3000, which is 75 V.
    QCOMPARE(drawn().first(), 3000 * 250 / 10000.0);
    QVERIFY(button("导出 Excel")->isEnabled());
    QVERIFY(button("读取录波数据")->isEnabled());
}

void TestRecordPanel::disconnectEndsTheBusyRead()
{
    // At the real line rate the record takes half a minute: long enough to
    // look at the page in the middle of it.
    Record r;
    r.samples = ramp(500);
    serve(r);
    makePanel();
    connectLink();
    readRecord();
    // Pacing starts only now, so the first read was quick. At 19200 bit/s, 60036 bytes of 10 bits
    // take about 31 s.
    m_link->server.setPaced(true);
    // The meter now answers with its own record, which is empty as none was started. Had the
    // abandoned read been accepted, the LB_Num card would change from 500 to 0.
    m_link->meter().clearReplyData();

    click("读取录波数据");
    QVERIFY(busyBar()->isVisibleTo(m_panel.get()));
    for (const char *text : { "启动录波试验", "读取录波数据", "导出 Excel" })
        QVERIFY2(!button(text)->isEnabled(), text);
    QVERIFY(button("全览")->isEnabled());
    QVERIFY(voltsBox()->isEnabled());
    QVERIFY(startSpin()->isEnabled() && endSpin()->isEnabled());
    // The held record can still be looked at meanwhile.
    endSpin()->setValue(300);
    QCOMPARE(drawn().size(), 300);
    // Waits until the second request has reached the meter, so that the link is closed during the
    // reply and not before the request is out.
    QVERIFY(waitFor([this] { return m_link->framesOf(0x7A) == 2; }, ReadTimeout));

    m_link->transport.close();
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(busyBar()->isHidden());
    QVERIFY(!button("读取录波数据")->isEnabled());
    // The earlier record is still held, so it can be exported without a link.
    QVERIFY(button("导出 Excel")->isEnabled());
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("500"));

    // Back on the line: ready again, and nothing of the abandoned read
    // turns up later.
    m_link->server.setPaced(false);
    connectLink();
    QCOMPARE(status(), QStringLiteral("已连接, 可以启动/读取录波"));
    QVERIFY(button("读取录波数据")->isEnabled());
    // Waits for something that must not happen: the status has to stay unchanged for the full 1.5
    // s.
    QVERIFY(!waitFor([this] { return status() != QStringLiteral("已连接, 可以启动/读取录波"); }, 1500));
    QCOMPARE(card("已录波点数 LB_Num"), QStringLiteral("500"));
}

QTEST_MAIN(TestRecordPanel)
#include "tst_recordpanel.moc"
