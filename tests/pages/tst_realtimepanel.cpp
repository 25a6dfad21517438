// SPDX-License-Identifier: GPL-3.0-or-later
#include "simlink.h"

#include "data/measurementitem.h"
#include "data/valueformat.h"
#include "pages/realtimepanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for the polling waits below. They return as soon as their condition
// holds, so the value costs time only when something fails to arrive.
const int ReplyTimeout = 5000;

// Cards are looked up by the name they display, and that name can differ between blocks: the
// 10-item block shows 频率F in a band where the full block shows A相频率. Going through the key finds
// the full list's name; an unknown key gives an empty string.
QString fullListName(const QString &key)
{
    for (const MeasurementItem &item : fullItemList()) {
        if (item.key == key)
            return item.name;
    }
    return QString();
}

QLabel *labelIn(QWidget *cell, const char *objectName)
{
    // Searches the cell recursively and gives null when no such label exists. Callers use that
    // null to tell an empty filler cell from a card.
    return cell->findChild<QLabel *>(QLatin1String(objectName));
}

// Every card on screen: item name -> value text.
QHash<QString, QString> cardValues(QWidget *panel)
{
    QHash<QString, QString> values;
    // Fillers carry the same object name as cards but have no name label, so they are skipped. The
    // hash keeps one entry per name, so its size counts distinct names, not cells.
    for (QWidget *cell : panel->findChildren<QWidget *>(QStringLiteral("metricCell"))) {
        if (QLabel *name = labelIn(cell, "metricName"))
            values.insert(name->text(), labelIn(cell, "metricValue")->text());
    }
    return values;
}

// The layout flattened to text, so that one string comparison checks a whole band and a mismatch
// prints readably. "频率角度 5+3" means five cards and three fillers, that is two full rows of four.
struct GridReading {
    QStringList bands;   // "title cards+fillers"
    QStringList details; // "title: name, name, ..."
    QStringList faults;  // anything out of shape
};

// Reads the card grid back from its layout, row by row: a band title
// spanning the four columns, then full rows of cards and trailing empty
// cells, and one last empty cell that takes the spare height.
GridReading readGrid(QWidget *panel)
{
    GridReading out;
    auto *grid = panel->findChild<QWidget *>(QStringLiteral("cardGrid"));
    auto *layout = grid ? qobject_cast<QGridLayout *>(grid->layout()) : nullptr;
    if (!layout) {
        // A missing grid is reported as a fault, so the test fails on its comparison of faults
        // instead of dereferencing null.
        out.faults << QStringLiteral("no card grid");
        return out;
    }
    QString title;
    QStringList names;
    int fillers = 0;
    // Writes out the band collected so far. An empty title means no band is open, as before the
    // first title row. It reads title, names and fillers by reference, so it has to run before
    // they are reset for the next band.
    const auto closeBand = [&] {
        if (title.isEmpty())
            return;
        out.bands << QStringLiteral("%1 %2+%3").arg(title).arg(names.size()).arg(fillers);
        out.details << QStringLiteral("%1: %2").arg(title, names.join(QLatin1String(", ")));
    };
    // A QGridLayout never lowers its row count when items are taken out. Rows left behind by a
    // longer list would therefore be visited here and reported as empty.
    for (int r = 0; r < layout->rowCount(); ++r) {
        QLayoutItem *first = layout->itemAtPosition(r, 0);
        QWidget *w = first ? first->widget() : nullptr;
        if (!w) {
            out.faults << QStringLiteral("row %1 empty").arg(r);
            continue;
        }
        int row, column, rowSpan, columnSpan;
        // The spans can be had only through the item's index. They matter because itemAtPosition()
        // also answers for cells that an item merely spans.
        layout->getItemPosition(layout->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        if (w->objectName() == QLatin1String("cardBand")) {
            closeBand();
            title = qobject_cast<QLabel *>(w)->text();
            names.clear();
            fillers = 0;
            if (columnSpan != 4)
                out.faults << QStringLiteral("band %1 spans %2").arg(title).arg(columnSpan);
            continue;
        }
        // Band titles span four columns as well, so this test works only after the object name has
        // ruled them out.
        if (columnSpan == 4) { // the closing stretch cell
            // The last band has no title after it to close it, so it is written out here. A grid
            // without the closing cell would come back one band short.
            closeBand();
            if (r != layout->rowCount() - 1 || layout->rowStretch(r) != 1)
                out.faults << QStringLiteral("stretch cell at row %1").arg(r);
            title.clear();
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            QLayoutItem *item = layout->itemAtPosition(r, c);
            QWidget *cell = item ? item->widget() : nullptr;
            if (!cell || cell->objectName() != QLatin1String("metricCell")) {
                out.faults << QStringLiteral("row %1 column %2 is no cell").arg(r).arg(c);
                continue;
            }
            if (QLabel *name = labelIn(cell, "metricName")) {
                // The filler count starts again at each band title, not at each row, so a card
                // that follows a filler is caught even when it sits in the next row.
                if (fillers)
                    out.faults << QStringLiteral("card after an empty cell in %1").arg(title);
                names << name->text();
            } else {
                ++fillers;
            }
        }
    }
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts with a fresh link and no
// page. A test calls makePanel() before it uses the accessors below, which dereference m_panel,
// and opens the link afterwards because the page reads as soon as it is connected.
class TestRealtimePanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cardGridBandsTheSource_data();
    void cardGridBandsTheSource();
    void replyFillsTheCards_data();
    void replyFillsTheCards();
    void lateReplyKeepsItsBlock();
    void autoRefreshRunsOnlyWhileConnected();
    void tickSkippedWhileRequestsPileUp_data();
    void tickSkippedWhileRequestsPileUp();
    void failureShownOnTheInfoLine();
    void settingsRestore_data();
    void settingsRestore();

private:
    // Builds the page on the simulated meter as the main window wires it.
    void makePanel();
    void connectLink();
    void waitForUpdate();
    QString info() const { return m_panel->findChild<QLabel *>(QStringLiteral("infoBar"))->text(); }
    // Found by type alone, as are the check box and the spin box below. A second control of the
    // same type on the page could make these return the wrong one.
    QComboBox *source() const { return m_panel->findChild<QComboBox *>(); }
    QCheckBox *autoBox() const { return m_panel->findChild<QCheckBox *>(); }
    QSpinBox *interval() const { return m_panel->findChild<QSpinBox *>(); }
    // Restricted to direct children so that timers owned by the page's child widgets are not
    // picked up.
    QTimer *timer() const { return m_panel->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly); }
    QPushButton *button(const char *text) const;

    std::unique_ptr<SimLink> m_link;
    // Declared after m_link and so destroyed before it: the page holds a pointer to the link's
    // transport.
    std::unique_ptr<RealtimePanel> m_panel;
};

void TestRealtimePanel::init()
{
    // Settings outlive a test, so values stored by an earlier row would otherwise change the
    // source, interval or auto refresh of this one.
    QSettings().clear();
    m_link.reset(new SimLink);
    QVERIFY2(m_link->start(), qPrintable(m_link->server.errorString()));
}

void TestRealtimePanel::cleanup()
{
    // The page goes first because it still points at the transport inside m_link.
    m_panel.reset();
    m_link.reset();
}

void TestRealtimePanel::makePanel()
{
    m_panel.reset(new RealtimePanel);
    m_panel->setTransport(&m_link->transport);
    // The page is the receiver, so Qt drops this connection when the page is deleted. The link is
    // still closed at this point, which leaves room to restore settings or choose a source before
    // the first read.
    connect(&m_link->transport, &KvTransport::connectedChanged, m_panel.get(), &RealtimePanel::setConnected);
}

void TestRealtimePanel::connectLink()
{
    QVERIFY(m_link->connect());
}

void TestRealtimePanel::waitForUpdate()
{
    // Both halves are needed. The prefix may still be there from an earlier update while a read is
    // under way, and an empty queue alone does not show that a reply was displayed.
    QTRY_VERIFY_WITH_TIMEOUT(info().startsWith(QStringLiteral("数据源")) && m_link->transport.pendingCount() == 0,
                             ReplyTimeout);
}

QPushButton *TestRealtimePanel::button(const char *text) const
{
    // The text must match exactly. The literal is taken as UTF-8, and null comes back when no
    // button carries it.
    for (QPushButton *b : m_panel->findChildren<QPushButton *>()) {
        if (b->text() == QString::fromUtf8(text))
            return b;
    }
    return nullptr;
}

void TestRealtimePanel::cardGridBandsTheSource_data()
{
    QTest::addColumn<int>("sourceIndex");
    QTest::addColumn<QStringList>("bands");
    QTest::addColumn<QStringList>("details");

    // Cards plus fillers make a multiple of four in each band. The cards of this row add up to
    // 8+16+5+3+1+5+5+5+6+5+7 = 66, three fewer than the block's 69 items, because hidden items get
    // no card.
    QTest::newRow("full block")
        << 0
        << QStringList { "电压电流 8+0", "功率 16+0", "频率角度 5+3", "电能 3+1", "状态 1+3", "波动 5+3",
                         "突加 5+3", "突卸 5+3", "整定 6+2", "录波 5+3", "设置量 7+1" }
        << QStringList { "频率角度: A相频率, A相角度, B相角度, C相角度, 总角度ΣDeg",
                         "电能: 有功电能, 累计时间, 无功电能" };
    QTest::newRow("partial 53")
        << 1
        << QStringList { "电压电流 8+0", "功率 16+0", "频率角度 5+3", "电能 2+2", "状态 1+3", "波动 5+3",
                         "突加 5+3", "突卸 5+3", "整定 3+1" }
        << QStringList { "整定: 整定Umax, 整定Umin, 整定U时间" };
    QTest::newRow("partial 10")
        << 2 << QStringList { "电压电流 6+2", "功率 3+1", "频率角度 1+3" }
        << QStringList { "电压电流: A相电压, A相电流, B相电压, B相电流, C相电压, C相电流",
                         "功率: A相有功, B相有功, C相有功", "频率角度: 频率F" };
}

void TestRealtimePanel::cardGridBandsTheSource()
{
    QFETCH(int, sourceIndex);
    QFETCH(QStringList, bands);
    QFETCH(QStringList, details);

    makePanel();
    // Away and back, so every row also exercises a rebuild.
    source()->setCurrentIndex(sourceIndex == 0 ? 2 : 0);
    // setCurrentIndex() signals only a real change. A fresh page starts at index 0, which is why
    // that row has to go by way of index 2.
    source()->setCurrentIndex(sourceIndex);

    const GridReading grid = readGrid(m_panel.get());
    // Compared first, so that a broken shape is named directly instead of showing up as a puzzling
    // band count.
    QCOMPARE(grid.faults, QStringList());
    QCOMPARE(grid.bands, bands);
    // Only the bands listed in the row are checked by name, but for those the order of the cards
    // counts too.
    for (const QString &detail : details)
        QVERIFY2(grid.details.contains(detail), qPrintable(grid.details.join(QLatin1Char('\n'))));
    for (const QString &value : cardValues(m_panel.get()))
        QCOMPARE(value, QStringLiteral("--"));
}

void TestRealtimePanel::replyFillsTheCards_data()
{
    QTest::addColumn<int>("sourceIndex");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("infoStart");

    // Source indexes 0, 1 and 2 stand for commands 0x9A, 0x99 and 0x98. The clock time that ends
    // the info line is matched separately by pattern.
    QTest::newRow("full block") << 0 << 0x9A << QStringLiteral("数据源 9AH · 69 项 · 更新于 ");
    QTest::newRow("partial 53") << 1 << 0x99 << QStringLiteral("数据源 99H · 53 项 · 更新于 ");
    QTest::newRow("partial 10") << 2 << 0x98 << QStringLiteral("数据源 98H · 10 项 · 更新于 ");
}

void TestRealtimePanel::replyFillsTheCards()
{
    QFETCH(int, sourceIndex);
    QFETCH(int, command);
    QFETCH(QString, infoStart);
    const QList<MeasurementItem> items = itemListForCommand(quint8(command));

    // The settings block at the end of the full list is the meter's state,
    // so those cards have known values; the rest is live and noisy.
    m_link->preset(0x3A, floatPayload(100));
    // Both presets have to be in place before connectLink(), since connecting triggers the read
    // whose values are checked.
    m_link->preset(0x5A, floatPayload(400));
    makePanel();
    source()->setCurrentIndex(sourceIndex);
    connectLink(); // a connection reads at once

    waitForUpdate();
    // Exactly one command: connecting reads once, with the source chosen beforehand.
    QCOMPARE(m_link->commands(), QList<quint8> { quint8(command) });
    QVERIFY2(QRegularExpression(QRegularExpression::escape(infoStart) + QStringLiteral("\\d\\d:\\d\\d:\\d\\d$"))
                 .match(info())
                 .hasMatch(),
             qPrintable(info()));

    const QByteArray reply = m_link->lastLoggedReply();
    const QHash<QString, QString> shown = cardValues(m_panel.get());
    int checked = 0;
    for (int i = 0; i < items.size(); ++i) {
        const MeasurementItem &item = items.at(i);
        // A hidden item has no card but still takes its four bytes in the reply, so the index
        // keeps counting and the offsets of later items stay right.
        if (isHiddenItem(item.key))
            continue;
        const int at = Kv::DataStart + 4 * i;
        if (at + 4 <= reply.size()) {
            QCOMPARE(shown.value(item.name), formatValue(item.key, floatAt(reply, at)));
            ++checked;
        }
    }
    // Fifteen values take 60 bytes; a sixteenth would fill all 64 and leave no room for the bytes
    // before the data. The 10-item block gives 10. Hidden items among these first values would
    // lower the count.
    QCOMPARE(checked, qMin(15, items.size())); // what 64 logged bytes hold
    // These items lie beyond the logged bytes, so they are checked against known meter state. The
    // first two are the presets from above.
    if (items.size() == 69) {
        QCOMPARE(shown.value(QStringLiteral("电压倍率")), QStringLiteral("100.00"));
        QCOMPARE(shown.value(QStringLiteral("额定电压")), QStringLiteral("400.00"));
        QCOMPARE(shown.value(QStringLiteral("电压容差带")), QStringLiteral("2.300"));
    }

    const QString before = info();
    QTest::mouseClick(button("清空显示"), Qt::LeftButton);
    for (const QString &value : cardValues(m_panel.get()))
        QCOMPARE(value, QStringLiteral("--"));
    // Clearing empties the cards only; the info line keeps describing the last read.
    QCOMPARE(info(), before);
}

void TestRealtimePanel::lateReplyKeepsItsBlock()
{
    makePanel();
    source()->setCurrentIndex(2);
    connectLink();
    // The read triggered by connecting must be finished, or the pending count after the click
    // would not be exactly 1.
    waitForUpdate();

    QTest::mouseClick(button("读取一次"), Qt::LeftButton);
    QCOMPARE(m_link->transport.pendingCount(), 1);
    source()->setCurrentIndex(0); // before the 0x98 reply is in
    QCOMPARE(m_link->transport.pendingCount(), 1); // choosing a source reads nothing

    QTRY_VERIFY_WITH_TIMEOUT(m_link->transport.pendingCount() == 0, ReplyTimeout);
    // The info line names the block that was requested, not the source now selected.
    QVERIFY2(info().startsWith(QStringLiteral("数据源 98H · 10 项 · ")), qPrintable(info()));

    // Decoded in the 10-item order; cards of the full list that block does
    // not carry stay empty.
    const QByteArray reply = m_link->lastLoggedReply();
    // Ten values of four bytes plus four bytes of framing. This is under the 64 logged bytes, so
    // all ten values can be compared.
    QCOMPARE(reply.size(), 44);
    const QList<MeasurementItem> partial = partialItemList10();
    const QHash<QString, QString> shown = cardValues(m_panel.get());
    QCOMPARE(shown.size(), 66);
    QStringList filled;
    for (const MeasurementItem &item : fullItemList()) {
        // Hidden items are not in the hash; the default makes them count as empty.
        if (shown.value(item.name, QStringLiteral("--")) != QLatin1String("--"))
            filled << item.key;
    }
    // The keys come out in the order of the full list, because that is the list the loop walks.
    QCOMPARE(filled, (QStringList { "U1", "U2", "U3", "I1", "I2", "I3", "P1", "P2", "P3", "F1" }));
    for (int i = 0; i < partial.size(); ++i) {
        const QString key = partial.at(i).key;
        // The offset follows the 10-item order while the card is found by its name in the full
        // list. Decoding with the wrong list would put values on the wrong cards.
        QCOMPARE(shown.value(fullListName(key)), formatValue(key, floatAt(reply, Kv::DataStart + 4 * i)));
    }
}

void TestRealtimePanel::autoRefreshRunsOnlyWhileConnected()
{
    {
        // The scope ends the writing object, which flushes the values before the page restores
        // them.
        QSettings settings;
        settings.setValue(QStringLiteral("realtime/auto"), true);
        settings.setValue(QStringLiteral("realtime/interval"), 200);
    }
    makePanel();
    m_panel->restoreRealtimeSettings();
    QVERIFY(autoBox()->isChecked());
    QVERIFY(!autoBox()->isEnabled());
    QVERIFY(!button("读取一次")->isEnabled());
    QVERIFY(!timer()->isActive());
    // Longer than the 200 ms interval, so a timer running without a connection would have fired by
    // now.
    QTest::qWait(300);
    QCOMPARE(m_link->frames.size(), 0);

    connectLink();
    QCOMPARE(m_link->transport.pendingCount(), 1); // the first read goes out at once
    QVERIFY(timer()->isActive());
    QCOMPARE(timer()->interval(), 200);
    QVERIFY(autoBox()->isEnabled());
    // One read from connecting plus at least two timer ticks.
    QTRY_VERIFY_WITH_TIMEOUT(m_link->framesOf(0x9A) >= 3, ReplyTimeout);

    interval()->setValue(300); // a running timer restarts with the new interval
    QVERIFY(timer()->isActive());
    QCOMPARE(timer()->interval(), 300);

    autoBox()->setChecked(false);
    QVERIFY(!timer()->isActive());
    interval()->setValue(400); // while off only the box changes
    QVERIFY(!timer()->isActive());

    autoBox()->setChecked(true);
    QVERIFY(timer()->isActive());
    // The interval chosen while the timer was off takes effect when it starts again.
    QCOMPARE(timer()->interval(), 400);
    waitForUpdate();

    m_link->transport.close();
    QVERIFY(!timer()->isActive());
    QCOMPARE(info(), QStringLiteral("未连接"));
    QVERIFY(!autoBox()->isEnabled());
    QVERIFY(source()->isEnabled() && interval()->isEnabled() && button("清空显示")->isEnabled());
    // Disconnecting leaves the last values on the cards.
    QVERIFY(cardValues(m_panel.get()).value(QStringLiteral("A相电压")) != QLatin1String("--"));
}

void TestRealtimePanel::tickSkippedWhileRequestsPileUp_data()
{
    QTest::addColumn<bool>("autoOn");
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("sent");

    // The limit applies to timer ticks only. With three requests pending a tick is dropped, with
    // two it still goes out and makes three, and the button sends regardless.
    QTest::newRow("timer tick, 3 pending") << true << 3 << false;
    QTest::newRow("timer tick, 2 pending") << true << 2 << true;
    QTest::newRow("read button, auto off, 3 pending") << false << 3 << true;
}

void TestRealtimePanel::tickSkippedWhileRequestsPileUp()
{
    QFETCH(bool, autoOn);
    QFETCH(int, queued);
    QFETCH(bool, sent);

    makePanel();
    interval()->setValue(10000); // ticks come only from the test
    connectLink();
    autoBox()->setChecked(autoOn);
    waitForUpdate();
    const QString before = info();
    // Taken once the reads caused by connecting have settled, so the later difference counts only
    // what the tick or the click sent.
    const int readsBefore = m_link->framesOf(0x9A);

    for (int i = 0; i < queued; ++i)
        m_link->transport.request(0x4A, QByteArray(), nullptr, nullptr);
    QCOMPARE(m_link->transport.pendingCount(), queued);

    // Raises the timer's signal directly, without waiting ten seconds for the interval.
    if (autoOn)
        QVERIFY(QMetaObject::invokeMethod(timer(), "timeout"));
    else
        QTest::mouseClick(button("读取一次"), Qt::LeftButton);
    QCOMPARE(m_link->transport.pendingCount(), queued + (sent ? 1 : 0));

    QTRY_COMPARE_WITH_TIMEOUT(m_link->transport.pendingCount(), 0, ReplyTimeout);
    QCOMPARE(m_link->framesOf(0x4A), queued);
    QCOMPARE(m_link->framesOf(0x9A) - readsBefore, sent ? 1 : 0);
    // A skipped tick must not even touch the time shown on the info line.
    if (!sent)
        QCOMPARE(info(), before);
}

void TestRealtimePanel::failureShownOnTheInfoLine()
{
    // Silenced before connecting, so the automatic first read is the one that fails. It takes
    // about 3 × 2.7 = 8.1 s, well within the 15 s limit.
    m_link->meter().setSilent(0x9A);
    makePanel();
    connectLink();
    // Three transmissions of about 2.7 s each.
    QTRY_COMPARE_WITH_TIMEOUT(info(), QStringLiteral("读取失败: 命令 9AH 无响应(已重试 2 次)"), 15000);
    QCOMPARE(m_link->framesOf(0x9A), 3);
}

void TestRealtimePanel::settingsRestore_data()
{
    // The stored columns are QVariant so that an invalid one can mean "key not present", which
    // differs from a stored zero or false.
    QTest::addColumn<QVariant>("storedSource");
    QTest::addColumn<QVariant>("storedInterval");
    QTest::addColumn<QVariant>("storedAuto");
    QTest::addColumn<int>("sourceIndex");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("autoOn");
    QTest::addColumn<int>("cards");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << 0 << 500 << false << 66;
    QTest::newRow("source 5 ignored, interval 50 raised")
        << QVariant(5) << QVariant(50) << QVariant(false) << 0 << 100 << false << 66;
    QTest::newRow("source -1 ignored") << QVariant(-1) << QVariant(700) << QVariant(true) << 0 << 700 << true << 66;
    // The interval is held to 100..10000 ms, so 20000 becomes 10000. Ten cards show that the grid
    // was rebuilt for the restored source.
    QTest::newRow("source 2, interval capped")
        << QVariant(2) << QVariant(20000) << QVariant(true) << 2 << 10000 << true << 10;
}

void TestRealtimePanel::settingsRestore()
{
    QFETCH(QVariant, storedSource);
    QFETCH(QVariant, storedInterval);
    QFETCH(QVariant, storedAuto);
    QFETCH(int, sourceIndex);
    QFETCH(int, intervalMs);
    QFETCH(bool, autoOn);
    QFETCH(int, cards);

    const QStringList keys { "realtime/source", "realtime/interval", "realtime/auto" };
    const QVariantList stored { storedSource, storedInterval, storedAuto };
    {
        QSettings settings;
        for (int i = 0; i < keys.size(); ++i) {
            if (stored.at(i).isValid())
                settings.setValue(keys.at(i), stored.at(i));
        }
    }

    makePanel();
    m_panel->restoreRealtimeSettings();
    QCOMPARE(source()->currentIndex(), sourceIndex);
    QCOMPARE(interval()->value(), intervalMs);
    QCOMPARE(autoBox()->isChecked(), autoOn);
    QCOMPARE(cardValues(m_panel.get()).size(), cards);

    // Restoring writes nothing back, not even the corrected values.
    {
        QSettings settings;
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(settings.contains(keys.at(i)), stored.at(i).isValid());
            // Compared as text because a settings back end may return numbers as strings. An
            // absent key gives an empty string on both sides.
            QCOMPARE(settings.value(keys.at(i)).toString(), stored.at(i).toString());
        }
    }

    // The next change by the user stores all three as shown.
    interval()->setValue(1200);
    QSettings settings;
    // The corrected values are what gets stored now: in the row with source 5, the key changes to
    // 0.
    QCOMPARE(settings.value(keys.at(0)).toInt(), sourceIndex);
    QCOMPARE(settings.value(keys.at(1)).toInt(), 1200);
    QCOMPARE(settings.value(keys.at(2)).toBool(), autoOn);
}

QTEST_MAIN(TestRealtimePanel)
#include "tst_realtimepanel.moc"
