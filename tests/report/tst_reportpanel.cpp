// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagerig.h"
#include "reportgrid.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "prompt/modaldialog.h"
#include "link/kvcodec.h"
#include "pages/harmonicpanel.h"
#include "report/htmlsink.h"
#include "report/reportpanel.h"
#include "report/reportpreviewdialog.h"
#include "report/testinfodialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <cstring>
#include <limits>

namespace {

// Drives the report page through its widgets, as a person would, against a simulated meter.
// makeReport builds the page and wires a real harmonic page to it, connectLink opens the
// connection, and importInto presets the meter's reply, double-clicks a row and waits for the read
// to end; they are to be called in that order. The tests then compare the table, the status line,
// the stored ReportData and the report as preview, workbook or PDF. Message boxes and save prompts
// are answered from m_answers, and modal dialogs mostly by a handler set through onNextDialog.
const int ReplyTimeout = 5000;
// For the test in which the meter never answers: the page reports a failure only after the
// transport has given up, which may take longer than ReplyTimeout.
const int SilentTimeout = 15000;
const QString Dash = QStringLiteral("—");
// The command whose reply the tests preset, silence or count. One import sends it once.
constexpr quint8 DataBlock = 0x9A;

// A full data block reply's data field with the given floats at their data
// offsets (item order of the full list: U1 0, U2 4, U3 8, SU 12, I1 16,
// I2 20, I3 24, SP 44, SPF 92, F1 96), everything else 0.
QByteArray dataBlock(const QMap<int, float> &values)
{
    // 276 bytes hold 69 floats, so the last usable offset is 272. The replacement is done in
    // place: four bytes go out and four come in, which keeps the later offsets valid.
    QByteArray data(276, '\0');
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        data.replace(it.key(), 4, floatPayload(it.value()));
    return data;
}

QByteArray liveBlock(float u, float i, float power, float pf, float f)
{
    // The phases are spread evenly around the given values so that a mixed-up phase shows, while
    // the mean stays exact: u = 228 gives 228.5, 228 and 227.5, and i = 66.5 gives 66.5, 66.75 and
    // 66.25.
    return dataBlock({ { 0, u + 0.5f }, { 4, u }, { 8, u - 0.5f }, { 12, u }, { 16, i }, { 20, i + 0.25f },
                       { 24, i - 0.25f }, { 44, power }, { 92, pf }, { 96, f } });
}

// The field beside a form label of a dialog.
template <typename T>
T *formField(QWidget *dialog, const QString &label)
{
    // The label text must match exactly, and the field is reached through the label's buddy. The
    // result is null if no label matches or the field is of another type than T; callers use it
    // unchecked, so a renamed label has to be changed in the tests too.
    for (QLabel *l : dialog->findChildren<QLabel *>()) {
        if (l->text() == label)
            return qobject_cast<T *>(l->buddy());
    }
    return nullptr;
}

// Used for the tail of a table row: the label plus dashes(13) is a complete row without data.
QStringList dashes(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << Dash;
    return list;
}

// Gives the labels in the order of the form's rows. A row whose label is some other widget gives
// an empty text, so it still counts in the comparison.
QStringList formLabels(QWidget *dialog)
{
    QStringList labels;
    QFormLayout *form = dialog->findChild<QFormLayout *>();
    for (int r = 0; r < form->rowCount(); ++r) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        labels << (label ? label->text() : QString());
    }
    return labels;
}

} // namespace

// Members used here but not declared, such as m_panel, m_link and m_answers, come from the rig.
// The harmonic page is the one source page that is wired up, so at most one of the four kinds of
// result can be synced in these tests.
class TestReportPanel : public QObject, public PageRig<ReportPanel>
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtEmpty();
    void importLiveValues();
    void importFromTheSimulatedSet();
    void importRefused();
    void importFails();
    void nonFiniteLiveValues();
    void syncTarget();
    void harmonicSyncThroughButtons();
    void harmonicSyncRefused();
    void syncAllAndClear();
    void informationDialog();
    void previewDialog();
    void previewPdfAndPrint();
    void exportWorkbook();
    void exportRefused();

private:
    void makeReport();
    void connectLink();
    QTableWidget *table() const { return m_panel->findChild<QTableWidget *>(); }
    QStringList rowTexts(int row) const;
    void click(const char *text) { QTest::mouseClick(button(text), Qt::LeftButton); }
    // Imports the fixed live block into the row, through a double click.
    void importInto(int row, const QByteArray &data);
    // Waits for two things, an empty request queue and a status line that no longer ends in "
    // ...", because the page may still be showing its reading text when the last request has left
    // the queue. A failure here returns from this helper alone; the calling test goes on.
    void waitIdle(int timeoutMs = ReplyTimeout)
    {
        QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0 && !status().endsWith(" ..."); },
                        timeoutMs));
    }
    // Starts the harmonic analysis and reads it, through the harmonic page.
    void readHarmonics();
    // Runs the next modal dialog through `handler`.
    void onNextDialog(std::function<int(QDialog &)> handler);

    // Belongs to the test, not to the report page, which just gets a plain pointer through
    // setSourcePages.
    std::unique_ptr<HarmonicPanel> m_harmonic;
    // Counts the dialogs that went through the handler, so that a test can tell that one really
    // opened.
    int m_dialogs = 0;
    // A new folder for each test; replacing the pointer deletes the previous one with the files
    // written there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReportPanel::init()
{
    QVERIFY2(setUp(), qPrintable(m_link->server.errorString()));
    m_dialogs = 0;
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestReportPanel::cleanup()
{
    // The handler captures this and often locals of the test by reference, so it must not stay in
    // place after the test has ended.
    ModalDialog::setHandler(nullptr);
    // The harmonic page holds a pointer to the link's transport, so it goes before tearDown()
    // takes the rig apart.
    m_harmonic.reset();
    tearDown();
}

void TestReportPanel::makeReport()
{
    // Does what the main window would do for these two pages. The connections are made before the
    // link is opened, so the harmonic page hears of the connection through connectedChanged.
    makePanel();
    m_harmonic.reset(new HarmonicPanel);
    m_harmonic->setTransport(&m_link->transport);
    QObject::connect(&m_link->transport, &KvTransport::connectedChanged, m_harmonic.get(), &HarmonicPanel::setConnected);
    // The harmonic page is the fourth source; the other three are absent and must be treated as
    // having no data.
    m_panel->setSourcePages(nullptr, nullptr, nullptr, m_harmonic.get());
    // Without this connection the harmonic page's 同步到报告 button would have no effect on the report.
    QObject::connect(m_harmonic.get(), &HarmonicPanel::syncRequested, m_panel.get(), &ReportPanel::syncFrom);
    // Shown, so that a double click lands on the row a person would see.
    m_panel->resize(1300, 600);
    m_panel->show();
    // Clicks are aimed at positions computed from the table's layout, which is settled once the
    // window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestReportPanel::connectLink()
{
    // Needs the page from makeReport: the status text checked next is the page's own answer to the
    // connection.
    QVERIFY(m_link->connect());
    QCOMPARE(status(), QStringLiteral("已连接 · 加负载后选中该档, 点「导入到选中档」(双击那一行也行)"));
}

QStringList TestReportPanel::rowTexts(int row) const
{
    QStringList texts;
    for (int c = 0; c < table()->columnCount(); ++c)
        texts << table()->item(row, c)->text();
    return texts;
}

void TestReportPanel::importInto(int row, const QByteArray &data)
{
    // The reply has to be in place before the click, because the click starts the read. It stays
    // set, so later reads in the same test get the same block unless it is replaced.
    m_link->meter().setReplyData(DataBlock, data);
    QTableWidget *t = table();
    const QPoint cell = t->visualItemRect(t->item(row, 3)).center();
    // A double click as the window system delivers it: press and release,
    // then the second press as a double click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    // Checked before the event loop runs again: the read must be under way and not yet answered.
    // waitIdle then lets the reply arrive.
    QCOMPARE(status(), QStringLiteral("正在读取当前数据 ..."));
    waitIdle();
}

void TestReportPanel::readHarmonics()
{
    // The analysis has to be started before it can be read. The second wait also looks at the
    // page's own message, since an empty queue does not tell that the page has finished with the
    // data.
    QTest::mouseClick(buttonNamed<QPushButton>(m_harmonic.get(), QStringLiteral("启动谐波分析")), Qt::LeftButton);
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }));
    QTest::mouseClick(buttonNamed<QPushButton>(m_harmonic.get(), QStringLiteral("读取谐波和波形")), Qt::LeftButton);
    QVERIFY(waitFor([this] {
        return m_link->transport.pendingCount() == 0
            && m_harmonic->findChild<QLabel *>(QStringLiteral("infoBar"))->text().startsWith(QStringLiteral("谐波 + 波形读取完成"));
    }));
}

void TestReportPanel::onNextDialog(std::function<int(QDialog &)> handler)
{
    // Despite the name, the handler stays in place for the dialogs that follow, until it is
    // replaced or cleared. Its return value stands for the dialog's result, so a handler has to
    // close the dialog and return a matching code.
    ModalDialog::setHandler([this, handler](QDialog &dialog) {
        ++m_dialogs;
        return handler(dialog);
    });
}

void TestReportPanel::builtEmpty()
{
    makePanel();
    // Set up before the event loop gets to run, or the first notice would be missed.
    QSignalSpy target(m_panel.get(), &ReportPanel::syncTargetChanged);
    QCOMPARE(status(), QStringLiteral("未连接"));
    const char *const buttons[] = { "导入到选中档", "填写试验信息", "生成报告 (Excel)",
                                    "预览报告",     "全部同步",     "清空记录" };
    QHBoxLayout *row = nullptr;
    // Finds the layout that holds the button and checks its index there. The six buttons must
    // therefore come first in their row, in this order and with nothing between them.
    for (int i = 0; i < 6; ++i) {
        QPushButton *b = button(buttons[i]);
        QVERIFY2(b, buttons[i]);
        for (QHBoxLayout *r : m_panel->findChildren<QHBoxLayout *>()) {
            if (r->indexOf(b) >= 0)
                row = r;
        }
        QCOMPARE(row->indexOf(b), i);
    }
    QCOMPARE(button("导入到选中档")->toolTip(), QStringLiteral("把当前实时值导入选中的档位行 (双击表格那一行也可以)"));

    QTableWidget *t = table();
    QCOMPARE(t->rowCount(), 11);
    QCOMPARE(t->columnCount(), 14);
    // The page shows power in W, whereas the printed report has kW; the other headings are the
    // same in both.
    const QStringList headers = { "负载",  "功率(W)", "UA(V)",  "UB(V)",  "UC(V)",    "IA(A)",    "IB(A)",
                                  "IC(A)", "功率因数", "频率(Hz)", "ΔU0(%)", "Δf0(%)", "δu(%)", "βf(%)" };
    const QStringList tips = { "负载",
                               "有功功率",
                               "电压 A",
                               "电压 B",
                               "电压 C",
                               "电流 A",
                               "电流 B",
                               "电流 C",
                               "稳态功率因数",
                               "稳态频率",
                               "相对空载电压的偏差(过程数据; 标准定义的稳态电压偏差 δUst 是整机一个值, 见下方汇总行)",
                               "相对空载频率的偏差(过程数据)",
                               "电压调制 δu (本档波动试验)",
                               "稳态频率带 βf (本档波动试验)" };
    // Starting widths. Columns may grow from here to fit their values but not shrink below them,
    // which importLiveValues checks with the same list.
    const int widths[] = { 78, 92, 72, 72, 72, 72, 72, 72, 112, 106, 84, 84, 78, 78 };
    for (int c = 0; c < 14; ++c) {
        QCOMPARE(t->horizontalHeaderItem(c)->text(), headers.at(c));
        QCOMPARE(t->horizontalHeaderItem(c)->toolTip(), tips.at(c));
        QCOMPARE(t->columnWidth(c), widths[c]);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive);
    }
    QVERIFY(t->verticalHeader()->isHidden());
    QCOMPARE(t->verticalHeader()->defaultSectionSize(), 26);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
    const QStringList labels = { "空载", "25%", "50%", "75%", "100%", "110%", "100%", "75%", "50%", "25%", "空载" };
    for (int r = 0; r < 11; ++r)
        QCOMPARE(rowTexts(r), QStringList{ labels.at(r) } + dashes(13));
    QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(t->selectionModel()->selectedRows().at(0).row(), 0);

    // The first notice comes from the event loop, once the signal is wired.
    QVERIFY(target.isEmpty());
    QVERIFY(target.wait(1000));
    QCOMPARE(target.takeFirst().at(0).toString(), QStringLiteral("空载"));
    // Building the page must not open a message box.
    QVERIFY(m_answers.asked.isEmpty());
}

void TestReportPanel::importLiveValues()
{
    makeReport();
    connectLink();
    // 110 %: button on the selected row.
    m_link->meter().setReplyData(DataBlock, liveBlock(228.0f, 66.5f, 45678.9f, 0.85f, 49.75f));
    // Row 5 is the 110 % step. Selecting it decides where the button puts the values.
    table()->selectRow(5);
    click("导入到选中档");
    QCOMPARE(status(), QStringLiteral("正在读取当前数据 ..."));
    waitIdle();
    // The three voltages are given one by one, the current as one figure: the mean of 66.5, 66.75
    // and 66.25 is 66.5.
    QCOMPARE(status(), QStringLiteral("已导入「110%」档:  U 228.50 / 228.00 / 227.50 V  ·  I 66.5000 A  ·  "
                                      "P 45678.90 W  ·  F 49.750 Hz"));
    // No no-load row yet: no deviations.
    QCOMPARE(rowTexts(5), (QStringList{ "110%", "45678.90", "228.50", "228.00", "227.50", "66.5000", "66.7500",
                                        "66.2500", "0.850", "49.750", Dash, Dash, Dash, Dash }));

    // The last no-load row, by double click; it becomes the reference.
    importInto(10, liveBlock(240.0f, 0.5f, 12.0f, 1.0f, 51.0f));
    QCOMPARE(table()->selectionModel()->selectedRows().at(0).row(), 10);
    // From column 9 on: the frequency, then the deviations. The reference row is measured against
    // itself, hence zeros and not "—".
    QCOMPARE(rowTexts(10).mid(9), (QStringList{ "51.000", "0.00", "0.0000", Dash, Dash }));
    // Rows imported earlier are worked out again when a reference turns up: (228 - 240) / 240 = -5
    // % and (49.75 - 51) / 51 = -2.4510 %.
    QCOMPARE(rowTexts(5).mid(10, 2), (QStringList{ "-5.00", "-2.4510" }));
    // The first no-load row takes over as reference once it has data.
    importInto(0, liveBlock(228.0f, 0.5f, 12.0f, 1.0f, 49.75f));
    QCOMPARE(rowTexts(5).mid(10, 2), (QStringList{ "0.00", "0.0000" }));
    // Row 10 loses its place as reference and gets real deviations: (240 - 228) / 228 = 5.26 % and
    // (51 - 49.75) / 49.75 = 2.5126 %.
    QCOMPARE(rowTexts(10).mid(10, 2), (QStringList{ "5.26", "2.5126" }));

    const ReportData &data = m_panel->reportData();
    // The meter sends floats. 45678.9 has no exact float, so the expected value must take the same
    // detour; 66.75 is exact and can be written plainly.
    QCOMPARE(data.loadRows.at(5).power, double(45678.9f));
    QCOMPARE(data.loadRows.at(5).ib, 66.75);
    QVERIFY(!data.loadRows.at(4).hasData);
    // Three imports, three reads: the single click that comes before a double click must not start
    // a read of its own.
    QCOMPARE(m_link->framesOf(DataBlock), 3);

    // Every value can be read whole: columns grow to fit, never shrink.
    importInto(6, liveBlock(230.0f, 1234567.5f, 41000.0f, 0.8f, 50.0f));
    QCOMPARE(table()->item(6, 5)->text(), QStringLiteral("1234567.5000"));
    // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, so it is
    // called through the base class.
    const QAbstractItemView *view = table();
    const int initial[] = { 78, 92, 72, 72, 72, 72, 72, 72, 112, 106, 84, 84, 78, 78 };
    for (int c = 0; c < 14; ++c) {
        QVERIFY2(table()->columnWidth(c) >= view->sizeHintForColumn(c), qPrintable(QString::number(c)));
        QVERIFY(table()->columnWidth(c) >= initial[c]);
    }
    // The labels fit the starting width, so this column must not have moved while others grew.
    QCOMPARE(table()->columnWidth(0), 78);

    // Importing again replaces the live values.
    importInto(5, liveBlock(230.0f, 60.0f, 41000.0f, 0.8f, 50.0f));
    QCOMPARE(rowTexts(5).mid(1, 2), (QStringList{ "41000.00", "230.50" }));
}

void TestReportPanel::importFromTheSimulatedSet()
{
    makeReport();
    connectLink();
    // No reply is preset here, so the values come from the simulator itself and can be checked by
    // range only.
    table()->selectRow(4);
    click("导入到选中档");
    waitIdle();
    QVERIFY2(status().startsWith(QStringLiteral("已导入「100%」档:  U ")), qPrintable(status()));
    const LoadRow &row = m_panel->reportData().loadRows.at(4);
    QVERIFY(row.hasData);
    // The simulated set runs at about 230 V and 50 Hz.
    QVERIFY2(row.uAvg > 200 && row.uAvg < 260, qPrintable(QString::number(row.uAvg)));
    QVERIFY2(row.frequency > 45 && row.frequency < 55, qPrintable(QString::number(row.frequency)));
    // Column 2 is UA, which differs from the average tested above; it is printed with two
    // decimals.
    QCOMPARE(table()->item(4, 2)->text(), QString::number(row.ua, 'f', 2));
}

void TestReportPanel::importRefused()
{
    makeReport();
    // Not connected: a box, nothing sent.
    click("导入到选中档");
    // The rig records a message box as kind, title and text, joined by "|".
    QCOMPARE(m_answers.asked, QStringList{ "information|提示|未连接, 无法读取仪表数据" });
    QTableWidget *t = table();
    const QPoint cell = t->visualItemRect(t->item(2, 1)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    // The double click is refused in the same way as the button, with one box and not one per
    // click.
    QCOMPARE(m_answers.asked.size(), 2);
    QVERIFY(m_link->frames.isEmpty());
    QCOMPARE(status(), QStringLiteral("未连接"));

    connectLink();
    // Clears the current row so that the button has no target. A row is selected from the start,
    // so this state has to be forced.
    t->setCurrentItem(nullptr);
    click("导入到选中档");
    QCOMPARE(status(), QStringLiteral("请先在档位表里点选一个档位行 (双击那一行也可以)"));
    // Connecting may send frames of its own. Once the queue is empty, an import request would have
    // been counted too, so the 0 below is final.
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }));
    QCOMPARE(m_link->framesOf(DataBlock), 0);
}

void TestReportPanel::importFails()
{
    makeReport();
    connectLink();
    importInto(2, liveBlock(230, 10, 5000, 0.9f, 50));
    m_link->meter().setSilent(DataBlock);
    // Row 2 is still selected from the double click, so the failing read is aimed at the row that
    // already has values.
    click("导入到选中档");
    waitIdle(SilentTimeout);
    // The reason after the prefix is the transport's and is left open, but it must not be empty.
    QVERIFY2(QRegularExpression(QStringLiteral("^读取失败: .+")).match(status()).hasMatch(), qPrintable(status()));
    // The row keeps what it had.
    QVERIFY(m_panel->reportData().loadRows.at(2).hasData);
    QCOMPARE(table()->item(2, 2)->text(), QStringLiteral("230.50"));
}

// A NaN or infinity in the meter's reply never shows as "nan" or "inf":
// not on the page, not in the status line, not in the preview or workbook.
void TestReportPanel::nonFiniteLiveValues()
{
    makeReport();
    connectLink();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Phase A voltage, phase B current and the frequency are unusable; the average voltage at
    // offset 12 stays 230.
    importInto(0, dataBlock({ { 0, nan }, { 4, 230 }, { 8, 230 }, { 12, 230 }, { 16, 1 }, { 20, inf },
                              { 24, 1 }, { 44, 100 }, { 92, 1 }, { 96, inf } }));
    // I1 is a finite 1 A, yet the current is missing: the figure is taken over the phases, and one
    // infinite phase spoils it.
    QCOMPARE(status(), QStringLiteral("已导入「空载」档:  U — / 230.00 / 230.00 V  ·  I — A  ·  P 100.00 W  ·  F — Hz"));
    // ΔU0 is 0.00 because the row is its own voltage reference, while Δf0 has no frequency to work
    // with. One bad item must not take the rest of the row with it.
    QCOMPARE(rowTexts(0), (QStringList{ "空载", "100.00", Dash, "230.00", "230.00", "1.0000", Dash, "1.0000", "1.000",
                                        Dash, "0.00", Dash, Dash, Dash }));

    HtmlSink html;
    m_panel->writeReport(html);
    QCOMPARE(html.cell(24, 2).text, Dash);
    QCOMPARE(html.cell(24, 9).text, Dash);
    QVERIFY(!html.toHtml().contains(QStringLiteral("nan"), Qt::CaseInsensitive));
    QVERIFY(!html.toHtml().contains(QStringLiteral("inf"), Qt::CaseInsensitive));

    const QString path = m_dir->filePath(QStringLiteral("nonfinite.xlsx"));
    QVERIFY(m_panel->exportReportTo(path));
    QString error;
    const QJsonObject book = readWorkbook(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Workbook cells count from 1: row 24, column 2 of the sink is C25, column 9 is J25, and row
    // 36, column 5 is F37.
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("C25"))), QVariant(Dash));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("J25"))), QVariant(Dash));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("D25"))), QVariant(230.0));
    // δfst has no usable no-load frequency.
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("F37"))), QVariant(Dash));
}

void TestReportPanel::syncTarget()
{
    makeReport();
    QSignalSpy target(m_panel.get(), &ReportPanel::syncTargetChanged);
    // Row 0 is selected when the page is built, so it is a target even without data.
    QCOMPARE(m_panel->syncTargetRow(), 0);

    table()->selectRow(3);
    QCOMPARE(target.size(), 1);
    QCOMPARE(target.takeFirst().at(0).toString(), QStringLiteral("75%"));

    // Nothing selected and no data: no target.
    table()->clearSelection();
    // -1 means no target, and the signal then carries an empty text in place of a label.
    QCOMPARE(m_panel->syncTargetRow(), -1);
    QCOMPARE(target.takeLast().at(0).toString(), QString());

    // Nothing selected: the highest row with data.
    connectLink();
    importInto(2, liveBlock(230, 10, 5000, 0.9f, 50));
    importInto(5, liveBlock(230, 10, 5000, 0.9f, 50));
    table()->clearSelection();
    // Rows 2 and 5 have data; the higher row number is taken, not the row imported first.
    QCOMPARE(m_panel->syncTargetRow(), 5);
    QCOMPARE(target.takeLast().at(0).toString(), QStringLiteral("110%"));

    // Showing the page tells again.
    m_panel->hide();
    // Hiding may or may not send a notice; the count starts after it, so the one expected comes
    // from show().
    target.clear();
    m_panel->show();
    QCOMPARE(target.size(), 1);
    QCOMPARE(target.takeLast().at(0).toString(), QStringLiteral("110%"));
}

void TestReportPanel::harmonicSyncThroughButtons()
{
    makeReport();
    connectLink();
    readHarmonics();
    // The first entry of each list is the distortion rate that the report takes over as thdU or
    // thdI.
    const double u = m_harmonic->voltageHarmonics().at(0);
    const double i = m_harmonic->currentHarmonics().at(0);
    QVERIFY(u > 0 && i > 0);

    // Goes the whole way: the button emits syncRequested, syncFrom asks the harmonic page for its
    // figures, and ReportData stores them.
    QTest::mouseClick(buttonNamed<QPushButton>(m_harmonic.get(), QStringLiteral("同步到报告")), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("已同步: 波形畸变率"));
    const ReportData &data = m_panel->reportData();
    QVERIFY(data.thdValid);
    QCOMPARE(data.thdU, u);
    QCOMPARE(data.thdI, i);
    QCOMPARE(data.syncTexts[ReportData::Harmonics], QStringLiteral("波形正弦性畸变率   U %1 %   I %2 %")
                                                        .arg(QString::number(u, 'f', 2), QString::number(i, 'f', 2)));
    // The page shows the same figures as the report prints.
    QVERIFY(m_harmonic->findChild<QLabel *>(QStringLiteral("barLabel"))->text().contains(QString::number(u, 'f', 2)));
    HtmlSink html;
    m_panel->writeReport(html);
    // The distortion line has come in at row 38, so the last row is 42 and not 41.
    QCOMPARE(html.maxRow(), 42);
    QCOMPARE(html.cell(38, 0).text, QStringLiteral("波形正弦性畸变率 U (%)"));
    QCOMPARE(html.cell(38, 5).text, QString::number(u, 'f', 2));
    QCOMPARE(html.cell(38, 12).text, QString::number(i, 'f', 2));
}

void TestReportPanel::harmonicSyncRefused()
{
    makeReport();
    QPushButton *sync = buttonNamed<QPushButton>(m_harmonic.get(), QStringLiteral("同步到报告"));
    QTest::mouseClick(sync, Qt::LeftButton);
    // There are two ways to fail, with a message for each: nothing read yet, and, below, a reading
    // in which the rates are all zero.
    QCOMPARE(status(), QStringLiteral("谐波还没有数据, 请先在该页读取"));

    // A read of all-zero distortion rates.
    connectLink();
    m_link->meter().setReplyData(0x73, QByteArray(481, '\0'));
    QTest::mouseClick(buttonNamed<QPushButton>(m_harmonic.get(), QStringLiteral("读取谐波和波形")), Qt::LeftButton);
    // The 50 entries show that the zero reading has been stored, so the next click meets data and
    // not an empty page.
    QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0 && m_harmonic->voltageHarmonics().size() == 50; }));
    QTest::mouseClick(sync, Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("谐波数据无效(畸变率全为 0) —— 请先启动谐波分析再读取"));
    QVERIFY(!m_panel->reportData().thdValid);
    QVERIFY(!m_panel->reportData().syncFlags[ReportData::Harmonics]);

    // No source page at all.
    m_panel->setSourcePages(nullptr, nullptr, nullptr, nullptr);
    // Source pages may be null; asking them must end in the ordinary message. The second call
    // passes a row as well and must leave the same message standing.
    m_panel->syncFrom(3);
    QCOMPARE(status(), QStringLiteral("谐波还没有数据, 请先在该页读取"));
    m_panel->syncFrom(4, 0);
    QCOMPARE(status(), QStringLiteral("谐波还没有数据, 请先在该页读取"));
}

void TestReportPanel::syncAllAndClear()
{
    makeReport();
    click("全部同步");
    QCOMPARE(status(), QStringLiteral("全部同步完成: 0 / 4 项有数据"));

    connectLink();
    importInto(4, liveBlock(230, 10, 5000, 0.9f, 50));
    readHarmonics();
    click("全部同步");
    // Live values in row 4 do not count here. The four items are the synced test results, and the
    // harmonic page is the one source that has any.
    QCOMPARE(status(), QStringLiteral("全部同步完成: 1 / 4 项有数据"));

    // Information entered stays through a clear.
    onNextDialog([](QDialog &dialog) {
        formField<QLineEdit>(&dialog, QStringLiteral("机组型号"))->setText(QStringLiteral("GF-1"));
        dialog.accept();
        return int(QDialog::Accepted);
    });
    click("填写试验信息");

    // With No as the answer the question is asked and nothing may change; the same click with Yes
    // then clears.
    m_answers.answer = QMessageBox::No;
    m_answers.asked.clear();
    click("清空记录");
    QCOMPARE(m_answers.asked, QStringList{ "question|确认|确定清空档位记录和已同步的试验结果吗?" });
    QVERIFY(m_panel->reportData().loadRows.at(4).hasData);
    QVERIFY(m_panel->reportData().thdValid);

    m_answers.answer = QMessageBox::Yes;
    click("清空记录");
    QCOMPARE(status(), QStringLiteral("已清空"));
    const ReportData &data = m_panel->reportData();
    QVERIFY(!data.loadRows.at(4).hasData);
    // Clearing puts a row back to its initial state, not to plain zeros: the power factor returns
    // to 1.0 and the label stays.
    QCOMPARE(data.loadRows.at(4).pf, 1.0);
    QCOMPARE(data.loadRows.at(4).label, QStringLiteral("100%"));
    QVERIFY(!data.thdValid);
    QCOMPARE(data.syncedKinds(), 0);
    QCOMPARE(data.syncTexts[ReportData::Harmonics], QString());
    QCOMPARE(rowTexts(4), QStringList{ "100%" } + dashes(13));
    QCOMPARE(data.info.field("机组型号"), QStringLiteral("GF-1"));
    HtmlSink html;
    m_panel->writeReport(html);
    // The distortion line is gone from the report again, while the entered information is still
    // printed.
    QCOMPARE(html.maxRow(), 41);
    QCOMPARE(html.cell(4, 2).text, QStringLiteral("GF-1"));
    // The harmonic page still holds its reading: it can be taken again.
    click("全部同步");
    QCOMPARE(status(), QStringLiteral("全部同步完成: 1 / 4 项有数据"));
}

void TestReportPanel::informationDialog()
{
    makeReport();
    // The order is that of the form: 29 particulars, then the twelve checks in the order in which
    // the report prints them.
    const QStringList labels = {
        "机组型号",     "机组编号",     "额定功率 kW",        "功率因数",     "额定电压 V",
        "额定电流 A",   "额定频率 Hz",  "引擎型号 / 编号",    "引擎编号",     "电机型号 / 编号",
        "电机编号",     "环境温度 ℃",   "相对湿度 %",         "大气压力 kPa", "试验人员",
        "性能等级 (GB/T 2820.5)",       "标准版本",
        "机组原产地",         "引擎原产地",   "电机原产地",
        "控制屏型号",   "调速器",       "励磁方式",           "AVR 型号",     "视在功率 kVA",
        "机组生产日期", "控制屏编号",   "引擎出厂日期",       "电机出厂日期", "检查机组外观",
        "测量电缆和控制屏对地绝缘电阻", "测量励磁绕组对地绝缘电阻", "测量绝缘介电强度",
        "检查常温启动性能 (启动三次)",  "检查控制屏指示装置的工作情况", "检查超速停机",
        "检查高水温保护", "检查油压保护", "检查紧急停机", "检查电池充电", "检查机组运行状况",
    };
    onNextDialog([&](QDialog &dialog) {
        // QCOMPARE and QVERIFY return without a value when they fail, which the outer lambda,
        // returning int, does not allow. The inner one takes that return, so the dialog is closed
        // below even after a failure.
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("试验信息"));
            QCOMPARE(dialog.size(), QSize(470, 640));
            QVERIFY(dialog.findChild<QScrollArea *>()->widgetResizable());
            QCOMPARE(formLabels(&dialog), labels);
            auto *grade = formField<QComboBox>(&dialog, QStringLiteral("性能等级 (GB/T 2820.5)"));
            QCOMPARE(grade->count(), 4);
            QCOMPARE(grade->itemText(0), QStringLiteral("G1"));
            QCOMPARE(grade->itemText(3), QStringLiteral("G4"));
            QCOMPARE(grade->currentText(), QStringLiteral("G2"));
            auto *mark = formField<QLineEdit>(&dialog, QStringLiteral("检查超速停机"));
            QCOMPARE(mark->placeholderText(), QStringLiteral("合格 / 备注"));
            QCOMPARE(dialog.findChild<QDialogButtonBox *>()->standardButtons(),
                     QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

            // The angle brackets and the ampersand test that the text comes through as typed and
            // is not read as markup.
            formField<QLineEdit>(&dialog, QStringLiteral("机组型号"))->setText(QStringLiteral("GF-200 <A&B>"));
            formField<QLineEdit>(&dialog, QStringLiteral("额定电压 V"))->setText(QStringLiteral("230"));
            formField<QLineEdit>(&dialog, QStringLiteral("电机型号 / 编号"))->setText(QStringLiteral("M-7"));
            grade->setCurrentText(QStringLiteral("G3"));
            formField<QLineEdit>(&dialog, QStringLiteral("检查机组外观"))->setText(QStringLiteral("合格"));
            mark->setText(QStringLiteral("见附页"));
        }();
        // Goes through the real OK button and not accept(), so the button's connection is tested
        // too.
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result();
    });
    click("填写试验信息");
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(status(), QStringLiteral("试验信息已更新"));
    const TestInfo &info = m_panel->reportData().info;
    QCOMPARE(info.field("机组型号"), QStringLiteral("GF-200 <A&B>"));
    QCOMPARE(info.performanceClass, QStringLiteral("G3"));
    QCOMPARE(info.checkMarks.size(), 12);
    QCOMPARE(info.checkMarks.at(0), QStringLiteral("合格"));
    // Check 6 is 检查超速停机. Printed two to a line from row 15, it lands at row 18 on the left, with
    // its mark in column 5.
    QCOMPARE(info.checkMarks.at(6), QStringLiteral("见附页"));
    HtmlSink html;
    m_panel->writeReport(html);
    QCOMPARE(html.cell(4, 2).text, QStringLiteral("GF-200 <A&B>"));
    QCOMPARE(html.cell(5, 10).text, QStringLiteral("230"));
    QCOMPARE(html.cell(9, 10).text, QStringLiteral("M-7"));
    QCOMPARE(html.cell(15, 5).text, QStringLiteral("合格"));
    QCOMPARE(html.cell(18, 5).text, QStringLiteral("见附页"));
    // Check 7 shares that line and was left empty, so it keeps its box.
    QCOMPARE(html.cell(18, 12).text, QStringLiteral("□"));

    // Opened again it shows what is stored; Cancel keeps it.
    m_answers.asked.clear();
    onNextDialog([](QDialog &dialog) {
        [&] {
            QCOMPARE(formField<QLineEdit>(&dialog, QStringLiteral("机组型号"))->text(), QStringLiteral("GF-200 <A&B>"));
            QCOMPARE(formField<QComboBox>(&dialog, QStringLiteral("性能等级 (GB/T 2820.5)"))->currentText(),
                     QStringLiteral("G3"));
            QCOMPARE(formField<QLineEdit>(&dialog, QStringLiteral("检查超速停机"))->text(), QStringLiteral("见附页"));
        }();
        formField<QLineEdit>(&dialog, QStringLiteral("机组型号"))->setText(QStringLiteral("changed"));
        dialog.reject();
        return dialog.result();
    });
    // Puts a marker into the status line: if it is still there afterwards, Cancel has not written
    // a message.
    m_panel->findChild<QLabel *>(QStringLiteral("infoBar"))->setText(QStringLiteral("x"));
    click("填写试验信息");
    QCOMPARE(m_dialogs, 2);
    QCOMPARE(status(), QStringLiteral("x"));
    QCOMPARE(m_panel->reportData().info.field("机组型号"), QStringLiteral("GF-200 <A&B>"));
}

void TestReportPanel::previewDialog()
{
    makeReport();
    connectLink();
    importInto(0, liveBlock(231.25f, 0.5f, 12.0f, 1.0f, 50.5f));
    QString shown;
    onNextDialog([&shown](QDialog &dialog) {
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("报告预览"));
            QCOMPARE(dialog.size(), QSize(1000, 720));
            QCOMPARE(dialog.findChild<QDialogButtonBox *>()->standardButtons(), QDialogButtonBox::Close);
        }();
        // Read before the dialog closes, and checked afterwards in the test itself, where a
        // failure ends the test.
        shown = dialog.findChild<QTextBrowser *>()->toPlainText();
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close), Qt::LeftButton);
        return dialog.result();
    });
    click("预览报告");
    QCOMPARE(m_dialogs, 1);
    // 231.75 is phase A of the imported block, 231.25 + 0.5, so the preview shows live data and
    // not an empty form.
    for (const char *text : { "机组稳态性能测试报告", "标准: GB/T 2820.5-2009", "四、突加电压 / 突卸电压", "231.75", "50.500", "□" })
        QVERIFY2(shown.contains(QString::fromUtf8(text)), text);
    QVERIFY(QRegularExpression(QStringLiteral("试验日期: \\d{4}-\\d{2}-\\d{2}")).match(shown).hasMatch());

    // The dialog as a person sees it: modal, closed by its button.
    ModalDialog::setHandler(nullptr);
    // The click below does not return until the dialog is closed. The timer fires inside the
    // dialog's own event loop and presses Close there.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<ReportPreviewDialog *>(QApplication::activeModalWidget());
        if (dialog)
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
    });
    click("预览报告");
    QVERIFY(!QApplication::activeModalWidget());
}

// The preview's own outlets: 导出 PDF through the save dialog, 打印...
// through the system's print dialog, here told to print into a file.
void TestReportPanel::previewPdfAndPrint()
{
    makeReport();
    connectLink();
    importInto(0, liveBlock(231.25f, 0.5f, 12.0f, 1.0f, 50.5f));
    QSignalSpy written(m_panel.get(), &ReportPanel::reportFileWritten);
    const QString pdf = m_dir->filePath(QStringLiteral("报告.pdf"));
    QString printed = m_dir->filePath(QStringLiteral("printed.pdf"));
    QStringList seen;
    QString printerState;
    onNextDialog([&](QDialog &dialog) {
        // One handler serves both dialogs. 打印... opens the print dialog while the preview is still
        // being handled, so this lambda is entered a second time from its own loop.
        if (auto *print = qobject_cast<QPrintDialog *>(&dialog)) {
            QPrinter *printer = print->printer();
            // A bool goes into the text as 1 or 0, so "1 1" says that both the page size and the
            // orientation are right.
            printerState = QStringLiteral("%1 %2").arg(printer->pageLayout().pageSize().id() == QPageSize::A4)
                               .arg(printer->pageLayout().orientation() == QPageLayout::Landscape);
            seen << dialog.windowTitle();
            // As a person choosing to print into a file: the dialog's own
            // accept() would put its (empty) form back into the printer.
            printer->setOutputFileName(printed);
            // The qualified name calls QDialog's version directly, past the override in
            // QPrintDialog.
            dialog.QDialog::accept();
            return dialog.result();
        }
        seen << dialog.windowTitle();
        auto *status = dialog.findChildren<QLabel *>().value(0);
        for (const char *text : { "导出 PDF", "打印..." }) {
            QPushButton *b = buttonNamed<QPushButton>(&dialog, QString::fromUtf8(text));
            if (!b)
                qWarning("no button %s", text);
            else
                b->click();
            // Recorded after each button. One run thus fills seen with the preview's title, the
            // status after the PDF, the print dialog's title and the status after printing.
            seen << (status ? status->text() : QString());
        }
        dialog.reject();
        return dialog.result();
    });

    // Cancelled first: nothing written, nothing said.
    click("预览报告");
    QCOMPARE(seen.mid(0, 2), (QStringList{ QStringLiteral("报告预览"), QString() }));
    // No savePath has been set yet, which the page sees as a cancelled save dialog. The suggested
    // name carries the current date and time, so only its form is checked.
    QVERIFY(QRegularExpression(QStringLiteral("^save\\|导出 PDF 报告\\|机组稳态性能测试报告_\\d{8}_\\d{6}\\.pdf\\|"
                                              "PDF 文件 \\(\\*\\.pdf\\)$"))
                .match(m_answers.asked.value(0))
                .hasMatch());
    QCOMPARE(seen.value(2), QStringLiteral("打印报告"));
    QCOMPARE(printerState, QStringLiteral("1 1")); // A4, landscape
    QCOMPARE(seen.value(3), QStringLiteral("已打印到 %1").arg(printed));
    // The cancelled PDF sends no signal; the one counted is from the print.
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.at(0).at(0).toString(), printed);

    seen.clear();
    m_answers.savePath = pdf;
    click("预览报告");
    QCOMPARE(seen.value(1), QStringLiteral("报告已生成: %1").arg(pdf));
    // The page names the last file the preview wrote: the print.
    QCOMPARE(status(), QStringLiteral("报告已生成: %1").arg(printed));
    // One from the first preview and two from this one, in the order of the buttons.
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(1).at(0).toString(), pdf);
    QCOMPARE(written.at(2).at(0).toString(), printed);
    // Printed or exported: the same two pages.
    for (const QString &file : { pdf, printed }) {
        const QByteArray bytes = readFileBytes(file);
        QVERIFY2(bytes.startsWith("%PDF-"), qPrintable(file));
        // The newline after /Page keeps the page tree's /Pages entry out of the count.
        QCOMPARE(bytes.count("/Type /Page\n"), 2);
    }

    // Files that cannot be written: the warnings, and no signal.
    m_answers.savePath = m_dir->filePath(QStringLiteral("missing/r.pdf"));
    // The handler holds this string by reference, so the next print goes to the new path without a
    // new handler.
    printed = m_dir->filePath(QStringLiteral("missing/printed.pdf"));
    m_answers.asked.clear();
    click("预览报告");
    // The first entry is the save prompt; the two warnings come after it, one for each button.
    QCOMPARE(m_answers.asked.mid(1), (QStringList{ QStringLiteral("warning|导出失败|写入失败: %1\n原因: 文件夹不存在").arg(m_answers.savePath),
                                                  QStringLiteral("warning|打印失败|无法打印到 %1").arg(printed) }));
    QCOMPARE(written.size(), 3);
}

void TestReportPanel::exportWorkbook()
{
    makeReport();
    connectLink();
    importInto(4, liveBlock(229.5f, 50.125f, 40000.0f, 0.8f, 49.9f));
    const QString path = m_dir->filePath(QStringLiteral("report.xlsx"));
    m_answers.savePath = path;
    QSignalSpy written(m_panel.get(), &ReportPanel::reportFileWritten);
    click("生成报告 (Excel)");
    // The signal comes once, and only for a file that has been written; exportRefused covers the
    // other way.
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.at(0).at(0).toString(), path);
    QCOMPARE(m_answers.asked.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral(
                                    "^save\\|生成测试报告\\|机组稳态性能测试报告_\\d{8}_\\d{6}\\.xlsx\\|Excel 文件 \\(\\*\\.xlsx\\)$"))
                 .match(m_answers.asked.at(0))
                 .hasMatch(),
             qPrintable(m_answers.asked.at(0)));
    QCOMPARE(status(), QStringLiteral("报告已生成: %1").arg(path));

    QString error;
    const QJsonObject book = readWorkbook(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(workbookMembers(book).contains(QStringLiteral("xl/styles.xml")));
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 1);
    const QJsonObject sheet = sheets.at(0).toObject();
    QCOMPARE(sheet.value(QStringLiteral("name")).toString(), QStringLiteral("测试报告"));
    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    const double expected[] = { 9, 12, 10, 10, 10, 10, 10, 10, 16, 15, 14, 14, 10, 10 };
    // The fourteen columns are A to N, so the letter follows from the index.
    for (int c = 0; c < 14; ++c)
        QCOMPARE(widths.value(QString(QChar('A' + c))).toDouble(), expected[c]);
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("A1"))), QVariant(QStringLiteral("机组稳态性能测试报告")));
    // Power in kW, currents with 4 decimals: real numbers.
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("B29"))), QVariant(40.0));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("F29"))), QVariant(50.125));
    QCOMPARE(workbookValue(workbookCell(book, QStringLiteral("B28"))), QVariant(Dash));

    // The workbook and the preview agree cell for cell.
    HtmlSink html;
    m_panel->writeReport(html);
    const ReportGrid preview = parseHtmlTable(html.toHtml());
    const ReportGrid saved = workbookGrid(book);
    for (auto it = preview.cbegin(); it != preview.cend(); ++it) {
        if (it.key().first == 1 || it->value.toString().isEmpty())
            continue; // date and time may have moved on
        const QVariant value = saved.value(it.key()).value;
        // A number is compared with the printed text by value, so "40.00" equals 40. It also means
        // that the workbook has to store the rounded figure: the float nearest to 49.9 is not
        // exactly 49.9, and an unrounded copy would fail here.
        QVERIFY2(value.type() == QVariant::Double ? it->value.toString().toDouble() == value.toDouble()
                                                  : value.toString() == it->value.toString(),
                 qPrintable(it->value.toString()));
    }
}

void TestReportPanel::exportRefused()
{
    makeReport();
    // Cancelled: nothing written, nothing said.
    click("生成报告 (Excel)");
    // The one entry is the save prompt itself. The export needs no connection, so it gets this far
    // while the page is still unconnected.
    QCOMPARE(m_answers.asked.size(), 1);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(status(), QStringLiteral("未连接"));

    m_answers.savePath = m_dir->filePath(QStringLiteral("missing/report.xlsx"));
    click("生成报告 (Excel)");
    // Two save prompts and one warning. The status line keeps its old text because a failed export
    // is reported in the box alone.
    QCOMPARE(m_answers.asked.size(), 3);
    QCOMPARE(m_answers.asked.at(2), QStringLiteral("warning|导出失败|写入失败: %1\n原因: 文件夹不存在").arg(m_answers.savePath));
    QCOMPARE(status(), QStringLiteral("未连接"));
}

// Starts a full QApplication, which the widgets and dialogs here need.
QTEST_MAIN(TestReportPanel)
#include "tst_reportpanel.moc"
