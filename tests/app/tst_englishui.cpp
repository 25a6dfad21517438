// SPDX-License-Identifier: GPL-3.0-or-later
#include "cjkscan.h"
#include "waitfor.h"
#include "widgetlookup.h"
#include "xlsxreadback.h"

#include "app/mainwindow.h"
#include "prompt/modaldialog.h"
#include "app/stylesheet.h"
#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "archive/archive.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"
#include "pages/calibpanel.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/parampanel.h"
#include "pages/realtimepanel.h"
#include "pages/recordpanel.h"
#include "pages/steppanel.h"
#include "pages/trendpanel.h"
#include "plot/curvewidget.h"
#include "report/reportpanel.h"
#include "sim/simptyserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The main window's size at start; English texts must not make it wider.
const int WindowWidth = 1360;

// Long enough for a loaded CI machine; the whole record over an unpaced
// terminal takes well under a second.
const int ReplyTimeout = 20000;

// Answers every message box with Yes, every choice box with `chosen`, every
// save dialog with a new file in dir, and lets every long operation run to
// its end, handing each of their texts to the scan.
class ScanningPrompt : public UserPrompt::Responder
{
public:
    ScanningPrompt(CjkScan &scan, const QString &dir)
        : m_scan(scan)
        , m_dir(dir)
    {
        UserPrompt::setResponder(this);
    }
    ~ScanningPrompt() override { UserPrompt::setResponder(nullptr); }

    QMessageBox::StandardButton message(UserPrompt::Kind, const QString &title, const QString &text) override
    {
        const QString where = QStringLiteral("message box \"%1\"").arg(title);
        m_scan.scanText(where, QStringLiteral("title"), title);
        m_scan.scanText(where, QStringLiteral("text"), text);
        ++boxes;
        return QMessageBox::Yes;
    }

    int choice(const QString &title, const QString &text, const QStringList &buttons) override
    {
        const QString where = QStringLiteral("choice box \"%1\"").arg(title);
        m_scan.scanText(where, QStringLiteral("title"), title);
        m_scan.scanText(where, QStringLiteral("text"), text);
        for (const QString &button : buttons)
            m_scan.scanText(where, QStringLiteral("button"), button);
        ++boxes;
        return chosen;
    }

    bool progress(const QString &label, qint64, qint64) override
    {
        if (label != m_progressLabel) {
            // What the window says as the operation begins.
            m_progressLabel = label;
            m_scan.scanText(QStringLiteral("progress dialog"), QStringLiteral("label"), label);
            m_scan.scanWindows();
        }
        return true;
    }

    QString saveFileName(const QString &caption, const QString &proposed, const QString &filter) override
    {
        const QString where = QStringLiteral("save dialog \"%1\"").arg(caption);
        m_scan.scanText(where, QStringLiteral("caption"), caption);
        m_scan.scanText(where, QStringLiteral("proposed name"), proposed);
        m_scan.scanText(where, QStringLiteral("filter"), filter);
        const QString path = QDir(m_dir).filePath(QStringLiteral("export-%1.xlsx").arg(saved.size() + 1));
        saved.append({ proposed, path });
        return path;
    }

    int boxes = 0;
    // The button a choice box is answered with.
    int chosen = 0;
    // Proposed name and the path given, per save dialog.
    QList<QPair<QString, QString>> saved;

private:
    CjkScan &m_scan;
    QString m_dir;
    QString m_progressLabel;
};

QString text(const char *source)
{
    return uiText(source);
}

} // namespace

// The English interface as a person who reads no Chinese meets it: the
// main window on the simulated meter, every page visited, every control
// used, every test run and its result shown, every dialog and message box
// opened, every export read back. Nothing shown may hold a Chinese
// character, the communication log's lines included, except the table
// workbooks' sheet name, which stays as it is.
class TestEnglishUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scanSeesEveryKindOfText();
    void beforeConnecting();
    void wholeSession();
    void missingResults();
    void unfinishedTrendRun();
    void aboutBox();
    void linkFaults();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // port: the meter's terminal unless given.
    void openWindow(bool connect, const QString &port = QString());
    template <typename Page>
    Page *page() const { return m_window->findChild<Page *>(); }
    QList<QWidget *> pages() const;
    void showPage(QWidget *page);
    // Clicks as a user would, looks at once (busy texts), waits until the
    // meter has answered everything, looks again.
    void act(QAbstractButton *button);
    void click(QWidget *page, const char *source);
    // The button whose text starts with the translated source (a caption
    // that carries a value, like the sync target).
    void clickStartingWith(QWidget *page, const char *source);
    void choose(QWidget *page, const char *radio);
    bool idle() const;
    void settle();
    // Every combo item, radio button, check box and push button of the
    // page, each in turn, with a look after each.
    void exercise(QWidget *page);
    // One workbook per kind of export, read back.
    void scanExports();
    void runTests();
    // Texts that do not fit: a window made wider than it was opened, a
    // navigation list that scrolls sideways, a button narrower than its text.
    void checkLayout();
    void checkFindings();

    CjkScan m_scan;
    QSet<QString> m_layout;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScanningPrompt> m_prompt;
    std::unique_ptr<SimPtyServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
    // Fills a dialog before it is accepted; none: accepted as it is.
    std::function<void(QDialog &)> m_fill;
    int m_dialogs = 0;
    QElapsedTimer m_sinceScan;
};

void TestEnglishUi::initTestCase()
{
    QSettings().setValue(QStringLiteral("ui/lang"), 1);
    loadLanguage();
    QVERIFY(englishUi());
    // The program's own look: paddings and fonts decide what fits.
    qApp->setStyleSheet(appStyleSheet());
    qApp->installEventFilter(this);
}

void TestEnglishUi::init()
{
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("ui/lang"), 1);
    m_scan = CjkScan();
    // The archive's file lies in the data folder, named after the maker.
    m_scan.allow(Archive::localFile());
    m_layout.clear();
    m_dialogs = 0;
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_prompt.reset(new ScanningPrompt(m_scan, m_dir->path()));
    ModalDialog::setHandler([this](QDialog &dialog) {
        ++m_dialogs;
        m_scan.scan(&dialog);
        // Shown as a person sees it: no field list that scrolls sideways.
        dialog.show();
        if (QTest::qWaitForWindowExposed(&dialog)) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QScrollArea *area : dialog.findChildren<QScrollArea *>()) {
                if (area->horizontalScrollBar()->isVisible())
                    m_layout << QStringLiteral("%1 scrolls sideways").arg(CjkScan::describe(area));
            }
        }
        if (m_fill)
            m_fill(dialog);
        dialog.accept();
        return dialog.result();
    });
    m_sim.reset(new SimPtyServer(7));
    QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
    // No trend run of an earlier test is offered for recovery.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

void TestEnglishUi::cleanup()
{
    ModalDialog::setHandler(nullptr);
    m_fill = nullptr;
    m_window.reset();
    m_sim.reset();
    m_prompt.reset();
    m_dir.reset();
}

// Every window that appears is looked at as it shows, whatever opened it.
bool TestEnglishUi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            m_scan.scan(w);
    }
    return QObject::eventFilter(watched, event);
}

void TestEnglishUi::openWindow(bool connect, const QString &port)
{
    m_window.reset(new MainWindow(
        { QStringLiteral("kv7300"), QStringLiteral("--port"), port.isEmpty() ? m_sim->devicePath() : port }));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_scan.scan(m_window.get());
    if (!connect)
        return;
    act(buttonNamed<QPushButton>(m_window.get(), text("连接")));
    QVERIFY(m_window->transport()->isOpen());
}

QList<QWidget *> TestEnglishUi::pages() const
{
    QList<QWidget *> list;
    auto *stack = m_window->findChild<QStackedWidget *>();
    for (int i = 0; i < stack->count(); ++i)
        list << stack->widget(i);
    return list;
}

void TestEnglishUi::showPage(QWidget *page)
{
    auto *stack = m_window->findChild<QStackedWidget *>();
    m_window->findChild<QListWidget *>(QStringLiteral("navList"))->setCurrentRow(stack->indexOf(page));
    QVERIFY(page->isVisible());
    m_scan.scanWindows();
}

void TestEnglishUi::act(QAbstractButton *button)
{
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), qPrintable(button->text()));
    button->click();
    m_scan.scanWindows();
    settle();
}

void TestEnglishUi::click(QWidget *page, const char *source)
{
    showPage(page);
    QPushButton *b = buttonNamed<QPushButton>(page, text(source));
    QVERIFY2(b, source);
    act(b);
}

void TestEnglishUi::clickStartingWith(QWidget *page, const char *source)
{
    showPage(page);
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text().startsWith(text(source))) {
            act(b);
            return;
        }
    }
    QFAIL(source);
}

void TestEnglishUi::choose(QWidget *page, const char *radio)
{
    showPage(page);
    QRadioButton *b = buttonNamed<QRadioButton>(page, text(radio));
    QVERIFY2(b, radio);
    act(b);
    QVERIFY(b->isChecked());
}

bool TestEnglishUi::idle() const
{
    KvTransport *t = m_window->transport();
    if (t->isOpen() && t->pendingCount() > 0)
        return false;
    for (QLabel *status : m_window->findChildren<QLabel *>()) {
        const QString name = status->objectName();
        if ((name == QLatin1String("testStatus") || name == QLatin1String("infoBar"))
            && status->text().endsWith(QLatin1String(" ...")))
            return false;
    }
    return true;
}

void TestEnglishUi::settle()
{
    // Looks now and then while waiting, for texts shown only in passing.
    m_sinceScan.start();
    const bool done = waitFor(
        [this] {
            if (m_sinceScan.elapsed() >= 50) {
                m_scan.scanWindows();
                m_sinceScan.restart();
            }
            return idle();
        },
        ReplyTimeout);
    m_scan.scanWindows();
    checkLayout();
    QVERIFY2(done, "the meter did not answer everything in time");
}

void TestEnglishUi::checkLayout()
{
    // Layouts catch up with changed texts first, as before the next paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (m_window->width() > WindowWidth)
        m_layout << QStringLiteral("the window widened to %1 px").arg(m_window->width());
    if (m_window->findChild<QListWidget *>(QStringLiteral("navList"))->horizontalScrollBar()->maximum() > 0)
        m_layout << QStringLiteral("the navigation list scrolls sideways");
    for (QPushButton *b : m_window->findChildren<QPushButton *>()) {
        if (b->isVisible() && b->width() < b->sizeHint().width())
            m_layout << QStringLiteral("%1: button \"%2\" %3 px wide for %4 px of text")
                            .arg(CjkScan::describe(b), b->text())
                            .arg(b->width())
                            .arg(b->sizeHint().width());
    }
}

void TestEnglishUi::exercise(QWidget *page)
{
    showPage(page);
    for (QPointer<QComboBox> combo : page->findChildren<QComboBox *>()) {
        if (!combo->isVisible() || !combo->isEnabled())
            continue;
        const int was = combo->currentIndex();
        for (int i = 0; i < combo->count(); ++i) {
            combo->setCurrentIndex(i);
            m_scan.scanWindows();
            settle();
        }
        if (combo)
            combo->setCurrentIndex(was);
        settle();
    }
    QList<QPointer<QRadioButton>> checked;
    for (QPointer<QRadioButton> radio : page->findChildren<QRadioButton *>()) {
        if (radio->isChecked())
            checked << radio;
        if (radio->isVisible() && radio->isEnabled())
            act(radio);
    }
    for (QPointer<QRadioButton> radio : checked) {
        if (radio)
            act(radio);
    }
    for (QPointer<QCheckBox> box : page->findChildren<QCheckBox *>()) {
        for (int twice = 0; twice < 2 && box && box->isVisible() && box->isEnabled(); ++twice)
            act(box);
    }
    for (QPointer<QPushButton> button : page->findChildren<QPushButton *>()) {
        if (button && button->isVisible() && button->isEnabled())
            act(button);
    }
    // A sampling run the sweep started ends here.
    if (QPushButton *stop = buttonNamed<QPushButton>(page, text("停止采集")))
        act(stop);
}

void TestEnglishUi::scanExports()
{
    static const QRegularExpression stamp(QStringLiteral("_\\d{8}_\\d{6}\\.xlsx$"));
    // The table workbooks' one sheet has this name in every language.
    m_scan.allow(QStringLiteral("电能数据"));
    QSet<QString> topics;
    for (const auto &save : m_prompt->saved) {
        const QString topic = QString(save.first).remove(stamp);
        if (topics.contains(topic) || !QFileInfo::exists(save.second))
            continue;
        topics.insert(topic);
        QString error;
        const QJsonObject book = readWorkbook(save.second, &error);
        QVERIFY2(error.isEmpty(), qPrintable(save.first + QLatin1String(": ") + error));
        m_scan.scanWorkbook(QStringLiteral("workbook \"%1\"").arg(save.first), book);
    }
    QVERIFY2(!topics.isEmpty(), "nothing was exported");
}

void TestEnglishUi::checkFindings()
{
    const QStringList found = m_scan.findings();
    for (const QString &f : found)
        qWarning("%s", qPrintable(f));
    QStringList cut = m_layout.values();
    cut.sort();
    for (const QString &c : qAsConst(cut))
        qWarning("%s", qPrintable(c));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 Chinese texts in the English interface, listed above")
                                             .arg(found.size())));
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 English texts that do not fit, listed above").arg(cut.size())));
}

// The scan is no blind eye: each kind of text it looks at, holding one
// Chinese character among English, is found, the log view's too.
void TestEnglishUi::scanSeesEveryKindOfText()
{
    const QString zh = QStringLiteral("Volt 压");
    QMainWindow window;
    window.setWindowTitle(zh);
    window.statusBar()->showMessage(zh);
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    auto *label = new QLabel(zh);
    auto *button = new QPushButton(QStringLiteral("OK"));
    button->setToolTip(zh);
    auto *group = new QGroupBox(zh);
    auto *combo = new QComboBox;
    combo->addItems({ QStringLiteral("A"), zh });
    auto *spin = new QSpinBox;
    spin->setPrefix(zh);
    auto *doubleSpin = new QDoubleSpinBox;
    doubleSpin->setSuffix(zh);
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(zh);
    auto *list = new QListWidget;
    list->addItem(zh);
    auto *table = new QTableWidget(1, 1);
    auto *head = new QTableWidgetItem(QStringLiteral("U"));
    head->setToolTip(zh);
    table->setHorizontalHeaderItem(0, head);
    table->setItem(0, 0, new QTableWidgetItem(zh));
    auto *tabs = new QTabWidget;
    tabs->addTab(new QWidget, zh);
    auto *browser = new QTextBrowser;
    browser->setHtml(QStringLiteral("<b>%1</b>").arg(zh));
    auto *chart = new CurveWidget;
    chart->setXTitle(zh);
    chart->setYTitle(zh);
    chart->setSeries({ CurveSeries { zh, QStringLiteral("V"), Qt::red, { 1, 2 } } });
    auto *log = new QPlainTextEdit(zh);
    log->setObjectName(QStringLiteral("logView"));
    for (QWidget *w : std::initializer_list<QWidget *> { label, button, group, combo, spin, doubleSpin, edit, list,
                                                         table, tabs, browser, chart, log })
        layout->addWidget(w);

    m_scan.scan(&window);
    const QStringList found = m_scan.findings();
    const char *const kinds[] = { "window title", "message", "QLabel: text", "tool tip", "QGroupBox: title",
                                  "QComboBox: item", "prefix", "suffix", "placeholder", "QListWidget: item",
                                  "header tool tip", "QTableWidget: item", "tab", "QTextBrowser: text", "x title",
                                  "y title", "legend" };
    for (const char *kind : kinds) {
        const QString what = QStringLiteral("%1 \"%2\"").arg(QLatin1String(kind), zh);
        QVERIFY2(std::any_of(found.cbegin(), found.cend(), [&what](const QString &f) { return f.contains(what); }),
                 qPrintable(kind + QStringLiteral(" not found in:\n") + found.join(QLatin1Char('\n'))));
    }
    QVERIFY2(std::any_of(found.cbegin(), found.cend(), [](const QString &f) { return f.contains(QLatin1String("logView")); }),
             "the log view was not looked at");

    QVERIFY(CjkScan::hasCjk(QStringLiteral("「OK」")) && CjkScan::hasCjk(QStringLiteral("A，B")));
    // The symbols the English texts share with the Chinese ones.
    QVERIFY(!CjkScan::hasCjk(QStringLiteral("δu βf ΣP ℃ — □ ⚠ → · × ÷ ~")));
}

// Without a link: every control of every page, the refusals and the
// nothing-to-export notices.
void TestEnglishUi::beforeConnecting()
{
    openWindow(false);
    for (QWidget *p : pages())
        exercise(p);
    QVERIFY(m_prompt->boxes > 0);
    checkFindings();
}

// Each test once through to its result, as a test engineer does it.
void TestEnglishUi::runTests()
{
    auto *realtime = page<RealtimePanel>();
    click(realtime, "读取一次");
    click(page<ParamPanel>(), "读取全部参数");

    auto *trend = page<TrendPanel>();
    click(trend, "开始采集");
    auto *chart = trend->findChild<CurveWidget *>();
    QVERIFY(waitFor([chart] { return chart->longestSeries() >= 3; }, ReplyTimeout));
    click(trend, "停止采集");
    click(trend, "导出 Excel");

    auto *harmonic = page<HarmonicPanel>();
    click(harmonic, "启动谐波分析");
    click(harmonic, "读取谐波和波形");
    click(harmonic, "导出 Excel");
    click(harmonic, "同步到报告");

    auto *flicker = page<FlickerPanel>();
    click(flicker, "启动波动试验");
    click(flicker, "召测波动数据");
    click(flicker, "导出 Excel");
    clickStartingWith(flicker, "同步到报告");

    auto *step = page<StepPanel>();
    for (const char *direction : { "突加试验", "突卸试验" }) {
        choose(step, direction);
        click(step, "启动试验");
        click(step, "读取曲线");
        click(step, "导出 Excel");
        click(step, "同步到报告");
    }

    auto *calib = page<CalibPanel>();
    click(calib, "启动电压整定");
    click(calib, "启动频率整定");
    click(calib, "读取整定汇总");
    click(calib, "同步到报告");
    click(calib, "读取曲线");
    click(calib, "导出 Excel");

    auto *record = page<RecordPanel>();
    click(record, "启动录波试验");
    click(record, "读取录波数据");
    click(record, "全览");
    click(record, "导出 Excel");
}

void TestEnglishUi::wholeSession()
{
    openWindow(true);
    runTests();

    // The report: particulars, eleven load steps, every result, preview
    // and workbook.
    auto *report = page<ReportPanel>();
    m_fill = [](QDialog &dialog) {
        const QList<QPair<const char *, QString>> fields = {
            { "机组型号", QStringLiteral("GF-200") },
            { "额定电压 V", QStringLiteral("230") },
            { "额定频率 Hz", QStringLiteral("50") },
            { "试验人员", QStringLiteral("J. Smith") },
        };
        for (const auto &field : fields) {
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (label->text() == text(field.first))
                    qobject_cast<QLineEdit *>(label->buddy())->setText(field.second);
            }
        }
    };
    click(report, "填写试验信息");
    m_fill = nullptr;
    auto *table = report->findChild<QTableWidget *>();
    for (int row = 0; row < table->rowCount(); ++row) {
        table->selectRow(row);
        click(report, "导入到选中档");
        m_sim->meter().advance(2);
    }
    click(report, "全部同步");
    const int dialogs = m_dialogs;
    click(report, "预览报告");
    QCOMPARE(m_dialogs, dialogs + 1);
    click(report, "生成报告 (Excel)");
    showPage(pages().last());

    // Then every control of every page, with results held.
    for (QWidget *p : pages())
        exercise(p);
    scanExports();
    checkFindings();
}

// What the pages say when the meter holds no result and no rated values,
// and when a wiring command lands elsewhere.
void TestEnglishUi::missingResults()
{
    m_sim->meter().setReplyData(0x4A, QByteArray(replyLength(0x4A, QByteArray()) - 4, '\0'));
    openWindow(true);
    // Read before any start: the meter answers zeros.
    click(page<FlickerPanel>(), "召测波动数据");
    clickStartingWith(page<FlickerPanel>(), "同步到报告");
    click(page<StepPanel>(), "读取曲线");
    click(page<StepPanel>(), "同步到报告");
    click(page<CalibPanel>(), "读取整定汇总");
    click(page<CalibPanel>(), "同步到报告");
    click(page<CalibPanel>(), "读取曲线");
    click(page<HarmonicPanel>(), "读取谐波和波形");
    click(page<HarmonicPanel>(), "同步到报告");
    click(page<RecordPanel>(), "读取录波数据");
    auto *report = page<ReportPanel>();
    click(report, "导入到选中档");
    click(report, "全部同步");
    click(report, "预览报告");

    auto *param = page<ParamPanel>();
    m_sim->meter().setReplyData(0x44, QByteArray(1, char(0x08)));
    click(param, "单相2线");
    // The rated values arrive: the held zeros are judged again.
    m_sim->meter().clearReplyData();
    click(param, "读取全部参数");
    for (QWidget *p : pages())
        showPage(p);
    checkFindings();
}

// A trend run the program ended without exporting: the next start offers
// it, loads it and exports it; a later one is discarded.
void TestEnglishUi::unfinishedTrendRun()
{
    const auto sampleAndLeave = [this] {
        auto *trend = page<TrendPanel>();
        click(trend, "开始采集");
        auto *chart = trend->findChild<CurveWidget *>();
        QVERIFY(waitFor([chart] { return chart->longestSeries() >= 3; }, ReplyTimeout));
        click(trend, "停止采集");
        m_window.reset();
    };
    openWindow(true);
    sampleAndLeave();

    m_prompt->chosen = 0; // load
    int boxes = m_prompt->boxes;
    const int saves = m_prompt->saved.size();
    openWindow(true);
    settle();
    QCOMPARE(m_prompt->boxes, boxes + 1);
    QCOMPARE(m_prompt->saved.size(), saves + 1);
    sampleAndLeave();

    m_prompt->chosen = 1; // discard, then confirm
    boxes = m_prompt->boxes;
    openWindow(false);
    settle();
    QCOMPARE(m_prompt->boxes, boxes + 2);
    scanExports();
    checkFindings();
}

void TestEnglishUi::aboutBox()
{
    openWindow(false);
    bool seen = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [this, &seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                seen = true;
                QVERIFY(box->text().contains(QLatin1String(qVersion())));
                m_scan.scan(box);
                box->done(0);
            }
        }
    });
    closer.start(10);
    buttonNamed<QPushButton>(m_window.get(), text("关于"))->click();
    closer.stop();
    QVERIFY(seen);
    checkFindings();
}

// What the transport says reaches the user in English: a silent meter's
// time-outs and final failure, a spoilt reply's resend, a pulled adapter
// and its reconnection, in the page's status line, the status bar and
// every line of the communication log.
void TestEnglishUi::linkFaults()
{
    // The port by a name that outlives the terminal, as an adapter's does.
    const QString link = m_dir->filePath(QStringLiteral("kv7300"));
    QVERIFY(QFile::link(m_sim->devicePath(), link));
    openWindow(true, link);
    auto *realtime = page<RealtimePanel>();
    m_sim->meter().setSilent(0x9A);
    click(realtime, "读取一次");
    QCOMPARE(realtime->findChild<QLabel *>(QStringLiteral("infoBar"))->text(),
             QStringLiteral("Read failed: No reply to command 9AH (resent 2 times)"));
    m_sim->meter().setCorruptOnce(0x4A);
    click(page<ParamPanel>(), "读取全部参数");

    m_sim->hangUp();
    QFile::remove(link);
    QVERIFY(waitFor([this] { return m_window->transport()->isReconnecting(); }, ReplyTimeout));
    m_scan.scanWindows();
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Link lost (device removed), reconnecting…"));
    // A new meter under the old name: the tries find it.
    m_sim.reset(new SimPtyServer(7));
    QVERIFY(m_sim->open());
    QVERIFY(QFile::link(m_sim->devicePath(), link));
    QVERIFY(waitFor([this] { return m_window->transport()->isOpen(); }, ReplyTimeout));
    settle();
    showPage(pages().last());
    m_scan.scanWindows();

    const QStringList log =
        m_window->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->toPlainText().split(QLatin1Char('\n'));
    for (const char *line : { "Time-out, resend 1 of command 9AH", "Time-out, resend 2 of command 9AH",
                              "Checksum error, resend 1 of command 4AH", "Link lost (device removed), reconnecting…",
                              "Connected " }) {
        QVERIFY2(std::any_of(log.cbegin(), log.cend(), [line](const QString &l) { return l.contains(QString::fromUtf8(line)); }),
                 line);
    }
    QVERIFY(!log.filter(QStringLiteral("bytes in all)")).isEmpty());
    checkFindings();
}

QTEST_MAIN(TestEnglishUi)
#include "tst_englishui.moc"
