// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include "app/archivecommand.h"
#include "app/bayfeed.h"
#include "app/commandline.h"
#include "app/reportexportoption.h"
#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "archive/archive.h"
#include "data/paramblock.h"
#include "link/kvtransport.h"
#include "link/linkerror.h"
#include "link/systemportenumerator.h"
#include "mqtt/mqttconfig.h"
#include "mqtt/mqttpublisher.h"
#include "pages/calibpanel.h"
#include "pages/exporttable.h"
#include "pages/flickerpanel.h"
#include "pages/harmonicpanel.h"
#include "pages/parampanel.h"
#include "pages/realtimepanel.h"
#include "pages/recordpanel.h"
#include "pages/steppanel.h"
#include "pages/trendpanel.h"
#include "report/reportpanel.h"
#include "xlsx/workbookerror.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Puts one window around a single KvTransport that is shared by the pages. The transport's
// connectedChanged signal drives the connection bar, the status bar and the pages through
// onConnectedChanged, while rated values read from the meter travel through ratedValuesChanged.
// The constructor's order matters: widgets first, then the port list, then the saved settings, and
// the command line last so that its arguments win. Settings are written back on a connection
// attempt, a language change and a normal close. With a report path on the command line the run is
// unattended: warnings go to standard error and the program quits by itself.
constexpr int LogLineLimit = 3000;
constexpr int PortPollMs = 1000;
const int baudRates[] = { 9600, 19200, 38400, 57600 };

// A device the enumeration misses (a pseudo-terminal, an adapter without
// udev) can still be offered while it exists.
bool portDeviceExists(const QString &name)
{
    // An empty name stands for "no port", as in the list's placeholder, so it is refused before a
    // path is made from it.
    return !name.isEmpty() && QFileInfo::exists(portDevicePath(name));
}

} // namespace

MainWindow::MainWindow(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent)
    , m_transport(new KvTransport(this))
    , m_portEnumerator(new SystemPortEnumerator)
{
    setWindowTitle(uiText("Korvan KV7300 电参数测试仪 上位机"));
    resize(1360, 880);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar());

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_navList = new QListWidget(central);
    m_navList->setObjectName(QStringLiteral("navList"));
    m_navList->setFixedWidth(150);
    m_pages = new QStackedWidget(central);
    body->addWidget(m_navList);
    body->addWidget(m_pages, 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);

    // Created without a parent; the page stack takes ownership in addPage.
    m_realtime = new RealtimePanel;
    m_param = new ParamPanel;
    m_trend = new TrendPanel;
    m_harmonic = new HarmonicPanel;
    m_flicker = new FlickerPanel;
    m_step = new StepPanel;
    m_calib = new CalibPanel;
    m_record = new RecordPanel;
    m_report = new ReportPanel;
    // The order of these calls fixes each page's row, and "ui/lastPage" stores that row as a plain
    // number. Putting a page in the middle makes a saved number open a different page.
    addPage("实时数据", m_realtime);
    addPage("参数设置", m_param);
    addPage("趋势图", m_trend);
    addPage("谐波分析", m_harmonic);
    addPage("波动试验", m_flicker);
    addPage("突加/突卸", m_step);
    addPage("整定试验", m_calib);
    addPage("录波试验", m_record);
    addPage("测试报告", m_report);
    addPage("通信日志", buildLogPage());
    // Has to follow the last addPage, because the width is measured over the entries present.
    fitNavigationEntries();
    m_realtime->setTransport(m_transport);
    m_param->setTransport(m_transport);
    m_trend->setTransport(m_transport);
    m_harmonic->setTransport(m_transport);
    m_flicker->setTransport(m_transport);
    m_step->setTransport(m_transport);
    m_calib->setTransport(m_transport);
    m_record->setTransport(m_transport);
    m_report->setTransport(m_transport);
    m_report->setSourcePages(m_flicker, m_step, m_calib, m_harmonic);
    m_report->setRecordPage(m_record);
    connect(m_flicker, &FlickerPanel::syncRequested, m_report, &ReportPanel::syncFrom);
    connect(m_step, &StepPanel::syncRequested, m_report, &ReportPanel::syncFrom);
    connect(m_calib, &CalibPanel::syncRequested, m_report, &ReportPanel::syncFrom);
    connect(m_harmonic, &HarmonicPanel::syncRequested, m_report, &ReportPanel::syncFrom);
    // Only the modulation page shows where its result will go.
    connect(m_report, &ReportPanel::syncTargetChanged, m_flicker,
            [this](const QString &label) { m_flicker->setSyncTarget(label); });
    // The load step page judges its own result against the declared class.
    connect(m_report, &ReportPanel::performanceClassChanged, m_step, &StepPanel::setPerformanceClass);
    connect(m_param, &ParamPanel::ratedValuesRead, this, &MainWindow::ratedValuesChanged);
    // The window listens to its own signal, so both sources, the parameter page and
    // readRatedValues, reach the same receivers.
    connect(this, &MainWindow::ratedValuesChanged, this, &MainWindow::setRatedValues);
    connect(this, &MainWindow::ratedValuesChanged, m_report, &ReportPanel::setMeterRatedValues);

    // Selected before the signal is connected. Otherwise onNavChanged would store row 0 as
    // "ui/lastPage" before restoreSettings has read the saved one.
    m_navList->setCurrentRow(0);
    connect(m_navList, &QListWidget::currentRowChanged, this, &MainWindow::onNavChanged);

    m_linkLabel = new QLabel(uiText("未连接"), this);
    m_linkLabel->setObjectName(QStringLiteral("linkLabel"));
    statusBar()->addPermanentWidget(m_linkLabel);
    // The broker's side of the bay, beside the meter's; shown once it publishes.
    m_feedLabel = new QLabel(this);
    m_feedLabel->setObjectName(QStringLiteral("feedLabel"));
    m_feedLabel->hide();
    statusBar()->addPermanentWidget(m_feedLabel);
    statusBar()->showMessage(uiText("Korvan仪器 KV7300 电参数测试仪上位机"));

    connect(m_transport, &KvTransport::logMessage, this, &MainWindow::appendLog);
    connect(m_transport, &KvTransport::connectedChanged, this, &MainWindow::onConnectedChanged);
    connect(m_transport, &KvTransport::interrupted, this, &MainWindow::onInterrupted);
    connect(m_trend, &TrendPanel::logMessage, this, &MainWindow::appendLog);

    // The list must be filled before restoreSettings looks for the saved port in it; the timer
    // then keeps it current.
    refreshPorts();
    m_portPoll = new QTimer(this);
    connect(m_portPoll, &QTimer::timeout, this, &MainWindow::pollPorts);
    m_portPoll->start(PortPollMs);
    restoreSettings();
    // Puts the button, labels and pages into the disconnected state. It must come before the
    // command line is handled, or a link opened by "--connect" would be shown as down.
    onConnectedChanged(false);
    handleCommandLine(arguments);

    // A trend run whose samples were never exported is offered once the
    // window is up; an unattended export asks nobody and leaves it for the
    // next start.
    connect(m_trend, &TrendPanel::showRequested, this,
            [this] { m_navList->setCurrentRow(m_pages->indexOf(m_trend)); });
    // A zero timer fires only once the event loop runs, which is after this constructor has
    // returned and main has shown the window.
    if (!m_unattended)
        QTimer::singleShot(0, m_trend, &TrendPanel::offerUnfinishedRun);
}

// Defined here because the header only forward-declares PortEnumerator, and the unique_ptr needs
// the complete type to delete it.
MainWindow::~MainWindow() = default;

QWidget *MainWindow::buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);

    auto *title = new QLabel(uiText("Korvan KV7300 电参数测试仪"), bar);
    title->setObjectName(QStringLiteral("appTitle"));
    row->addWidget(title);
    row->addSpacing(18);

    auto barLabel = [bar](const char *text) {
        auto *label = new QLabel(uiText(text), bar);
        label->setObjectName(QStringLiteral("barLabel"));
        return label;
    };
    row->addWidget(barLabel("串口"));
    m_portCombo = new QComboBox(bar);
    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_portCombo->setMinimumWidth(150);
    row->addWidget(m_portCombo);
    auto *refresh = new QPushButton(uiText("刷新"), bar);
    row->addWidget(refresh);

    row->addWidget(barLabel("波特率"));
    m_baudCombo = new QComboBox(bar);
    m_baudCombo->setObjectName(QStringLiteral("baudCombo"));
    // The rate is kept as a number in the item data; restoreSettings finds it and onConnectClicked
    // reads it from there, not from the text.
    for (int rate : baudRates)
        m_baudCombo->addItem(QString::number(rate), rate);
    // Index 1 is 19200, the same rate restoreSettings falls back to when none is saved.
    m_baudCombo->setCurrentIndex(1);
    row->addWidget(m_baudCombo);

    m_connectButton = new QPushButton(uiText("连接"), bar);
    m_connectButton->setObjectName(QStringLiteral("primaryBtn"));
    row->addWidget(m_connectButton);
    auto *about = new QPushButton(uiText("关于"), bar);
    row->addWidget(about);

    m_langCombo = new QComboBox(bar);
    m_langCombo->setObjectName(QStringLiteral("langCombo"));
    m_langCombo->addItem(uiText("中文"), 0);
    m_langCombo->addItem(QStringLiteral("English"), 1);
    // Set before the signal is connected, so that showing the current language does not count as
    // choosing one.
    m_langCombo->setCurrentIndex(englishUi() ? 1 : 0);
    m_langCombo->setToolTip(uiText("切换界面语言 / Switch language(程序会自动重启)"));
    row->addWidget(m_langCombo);
    row->addStretch(1);

    connect(refresh, &QPushButton::clicked, this, &MainWindow::refreshPorts);
    // activated comes only from the user's own choice, unlike currentIndexChanged. A list rebuilt
    // by the program therefore leaves m_chosenPort alone.
    connect(m_portCombo, QOverload<int>::of(&QComboBox::activated), this,
            [this] { m_chosenPort = m_portCombo->currentData().toString(); });
    connect(m_connectButton, &QPushButton::clicked, this, &MainWindow::onConnectClicked);
    connect(about, &QPushButton::clicked, this, &MainWindow::showAbout);
    connect(m_langCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::onLanguageChanged);
    return bar;
}

void MainWindow::fitNavigationEntries()
{
    // An English entry can be longer than the width the Chinese ones are
    // laid out for ("Setting range test"). Then the entries move closer to
    // the edges, and the list widens as far as the longest still needs,
    // rather than scrolling sideways or taking much width from the pages.
    const auto needed = [this] {
        // Without polishing, the size hint could be taken before the style sheet's font and
        // padding apply. The lambda is called again after the style changes below.
        m_navList->ensurePolished();
        const QMargins frame = m_navList->contentsMargins();
        return m_navList->sizeHintForColumn(0) + frame.left() + frame.right();
    };
    const int width = m_navList->width();
    if (needed() <= width)
        return;
    m_navList->setStyleSheet(QStringLiteral("QListWidget#navList::item { padding-left: 12px; padding-right: 12px;"
                                            " margin-left: 4px; margin-right: 4px; }"));
    // Measured anew with the smaller padding. If the entries now need 140, the list stays at 150;
    // if they need 165, it becomes 165.
    m_navList->setFixedWidth(qMax(width, needed()));
}

QWidget *MainWindow::buildLogPage()
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(14, 12, 14, 12);
    box->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *info = new QLabel(uiText("报文集 (TX 为上位机发送帧, RX 为仪表回送帧, 均为十六进制)"), page);
    info->setObjectName(QStringLiteral("infoBar"));
    head->addWidget(info, 1);
    auto *clear = new QPushButton(uiText("清空日志"), page);
    head->addWidget(clear);
    box->addLayout(head);

    m_log = new QPlainTextEdit(page);
    m_log->setObjectName(QStringLiteral("logView"));
    m_log->setReadOnly(true);
    // Beyond 3000 lines the oldest are dropped, so a long session with much traffic cannot grow
    // the log without end.
    m_log->setMaximumBlockCount(LogLineLimit);
    box->addWidget(m_log, 1);
    connect(clear, &QPushButton::clicked, this, &MainWindow::clearLog);
    return page;
}

// Adds to the list and the stack together, so that a row number is also the page's index.
// onNavChanged and the trend page's showRequested rely on this.
void MainWindow::addPage(const char *title, QWidget *page)
{
    m_navList->addItem(uiText(title));
    m_pages->addWidget(page);
}

void MainWindow::setPortEnumerator(std::unique_ptr<PortEnumerator> enumerator)
{
    // A null enumerator is ignored, which keeps m_portEnumerator usable for portEntries at all
    // times.
    if (!enumerator)
        return;
    m_portEnumerator = std::move(enumerator);
    refreshPorts();
}

// Collects from three sources in order: the enumerator, then the saved and command-line ports
// while their devices exist, then the port of the current link. The last two are added only if
// their device is not listed yet. The result depends only on the present state, so pollPorts can
// compare it with the list on show.
QList<QPair<QString, QString>> MainWindow::portEntries() const
{
    QList<QPair<QString, QString>> entries;
    // By device: the port's own name for a terminal ("pts/4") is not the
    // path it was opened by ("/dev/pts/4").
    const auto listed = [&entries](const QString &name) {
        const QString device = portDevicePath(name);
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&device](const auto &e) { return portDevicePath(e.first) == device; });
    };
    for (const SerialPortEntry &port : m_portEnumerator->ports()) {
        // The name "ttyUSB0" with the description "USB Serial" is shown as "ttyUSB0  (USB
        // Serial)"; the bare name stays the first of the pair, since that is what gets opened.
        QString text = port.name;
        if (!port.description.isEmpty())
            text += QStringLiteral("  (%1)").arg(port.description);
        entries.append({ port.name, text });
    }
    // Read afresh on each call, because saveSettings may have stored another port since the last
    // one.
    const QString saved = QSettings().value(QStringLiteral("dev/port")).toString();
    for (const QString &name : { saved, m_commandLinePort }) {
        if (portDeviceExists(name) && !listed(name))
            entries.append({ name, name });
    }
    // The port of the link stays listed while the link is up or being
    // restored, device or not: it is what the connection bar shows.
    const QString inUse = m_transport->portName();
    if ((m_transport->isOpen() || m_transport->isReconnecting()) && !inUse.isEmpty() && !listed(inUse))
        entries.append({ inUse, inUse });
    return entries;
}

void MainWindow::refreshPorts()
{
    // Must be read before the list is cleared; it is the second choice when the user's pick is not
    // offered.
    const QString current = m_portCombo->currentData().toString();
    // Remembered so that pollPorts rebuilds the list only when something has changed.
    m_listedPorts = portEntries();
    const QSignalBlocker quiet(m_portCombo);
    m_portCombo->clear();
    for (const auto &entry : qAsConst(m_listedPorts))
        m_portCombo->addItem(entry.second, entry.first);
    // The placeholder carries an empty name. onConnectClicked recognises it by that, and
    // selectPort removes it.
    if (m_portCombo->count() == 0)
        m_portCombo->addItem(uiText("未发现串口"), QString());
    // The user's pick first, then what was shown; else the first port.
    for (const QString &name : { m_chosenPort, current }) {
        // An empty name is not searched for, since it would match the placeholder rather than a
        // port.
        const int index = name.isEmpty() ? -1 : m_portCombo->findData(name);
        if (index >= 0) {
            m_portCombo->setCurrentIndex(index);
            break;
        }
    }
}

void MainWindow::pollPorts()
{
    // Never under the user's hand: an open list is left alone until it
    // closes.
    if (m_portCombo->view()->isVisible())
        return;
    // Names and shown texts are both compared, so a changed description also causes a rebuild.
    if (portEntries() != m_listedPorts)
        refreshPorts();
}

// Selects a port even if the enumeration does not offer it, adding an entry when needed. That
// entry is not part of m_listedPorts: the next refreshPorts builds the list from portEntries again
// and finds the name through m_chosenPort if it is still offered.
void MainWindow::selectPort(const QString &name)
{
    int index = m_portCombo->findData(name);
    if (index < 0) {
        // The placeholder for "no port" goes once a real name is offered.
        const int placeholder = m_portCombo->findData(QString());
        if (placeholder >= 0)
            m_portCombo->removeItem(placeholder);
        m_portCombo->addItem(name, name);
        // Taken after the placeholder is gone, as its removal shifts the indexes.
        index = m_portCombo->count() - 1;
    }
    m_portCombo->setCurrentIndex(index);
    m_chosenPort = name;
}

// One button for both directions: it closes a link that is open or being restored, and otherwise
// opens the selected port. "--connect" uses it too, at a time when no link is open yet.
void MainWindow::onConnectClicked()
{
    if (m_transport->isOpen() || m_transport->isReconnecting()) {
        m_transport->close();
        return;
    }
    const QString port = m_portCombo->currentData().toString();
    if (port.isEmpty()) {
        warn(uiText("提示"), uiText("没有可用串口, 请检查 USB 转串口连接后点“刷新”"));
        return;
    }
    const int baud = m_baudCombo->currentData().toInt();
    if (!m_transport->open(port, baud))
        warn(uiText("连接失败"), uiText("无法打开 %1: %2").arg(port, m_transport->lastError()));
    // Reached whether or not the port could be opened, so the selection is remembered after a
    // failed attempt as well.
    saveSettings();
}

// Handles three states: connected, lost but being retried, and down. The port and the baud rate
// can be changed only in the last. The pages know just two states, so for them a retry counts as
// not connected.
void MainWindow::onConnectedChanged(bool ok)
{
    // While a lost link is tried again, the button stops the tries.
    const bool retrying = !ok && m_transport->isReconnecting();
    m_connectButton->setText(ok || retrying ? uiText("断开") : uiText("连接"));
    m_portCombo->setEnabled(!ok && !retrying);
    m_baudCombo->setEnabled(!ok && !retrying);
    if (ok)
        m_linkLabel->setText(uiText("已连接  %1 @ %2").arg(m_transport->portName()).arg(m_transport->baudRate()));
    else
        m_linkLabel->setText(retrying ? uiText("正在重连  %1").arg(m_transport->portName()) : uiText("未连接"));
    // The timer is valid only after an interruption, so a first connection or an ordinary
    // disconnection leaves the status bar alone. An outage of 12345 ms is reported as 12.3
    // seconds.
    if (m_interruptedFor.isValid() && !retrying) {
        statusBar()->showMessage(ok ? uiText("已重新连接 %1, 中断 %2 秒")
                                          .arg(m_transport->portName())
                                          .arg(m_interruptedFor.elapsed() / 1000.0, 0, 'f', 1)
                                    : uiText("已停止重连"));
        // Makes the next interruption start counting from zero.
        m_interruptedFor.invalidate();
    }

    m_realtime->setConnected(ok);
    m_param->setConnected(ok);
    m_trend->setConnected(ok);
    m_harmonic->setConnected(ok);
    m_flicker->setConnected(ok);
    m_step->setConnected(ok);
    if (ok)
        readRatedValues();
    m_calib->setConnected(ok);
    m_record->setConnected(ok);
    m_report->setConnected(ok);
    // Comes last, when each page already knows that the link is up. The parameter page passes on
    // the rated values it reads through ratedValuesRead.
    if (ok)
        m_param->readParam();
}

void MainWindow::onInterrupted(const QString &message)
{
    // Started only if it is not running, so repeated interruptions during one outage keep the
    // first moment and the reported time covers the whole gap.
    if (!m_interruptedFor.isValid())
        m_interruptedFor.start();
    statusBar()->showMessage(message);
}

// Serves the three test pages; the report page has its own connection to the same signal and must
// not be called here as well.
void MainWindow::setRatedValues(double ratedVoltage, double ratedFrequency)
{
    m_flicker->setRatedValues(ratedVoltage, ratedFrequency);
    m_calib->setRatedValues(ratedVoltage, ratedFrequency);
    m_step->setRatedValues(ratedVoltage, ratedFrequency);
}

void MainWindow::readRatedValues()
{
    // The reply is handled in the callback, so the pages keep their previous rated values until
    // the frame has arrived.
    m_transport->request(
        0x4A, QByteArray(),
        [this](const QByteArray &frame) {
            // A block too short to hold the rated values gives zeros.
            const ParamBlock block = decodeParamBlock(frame);
            emit ratedValuesChanged(block.Urr, block.Frr);
        },
        nullptr);
}

void MainWindow::onNavChanged(int row)
{
    // The list reports row -1 when nothing is selected; such a row is neither shown nor saved.
    if (row < 0 || row >= m_pages->count())
        return;
    m_pages->setCurrentIndex(row);
    // Stored at once, so the page is remembered even if the program does not end through
    // closeEvent.
    QSettings().setValue(QStringLiteral("ui/lastPage"), row);
}

void MainWindow::showAbout()
{
    const char *const pieces[] = {
        "<b>Korvan KV7300 电参数测试仪 上位机</b><br><br>",
        "通讯规约: KV7300 通讯规约-Korvan规约说明 V1.20 (2019-11)<br>",
        "帧格式: 上位机 55H+地址+命令+[数据]+CS / 仪表 AAH+地址+命令+[数据]+CS<br>",
        "校验: 从帧起标志到校验码前所有字节的模 256 累加和<br>",
        "串口: 8 数据位 / 无校验 / 1 停止位, 默认 19200bps<br><br>",
        "Korvan仪器有限公司<br>",
        "本程序基于 Qt %1 构建, 采用 LGPL v3 动态链接方式使用 Qt。",
    };
    QString text;
    for (const char *piece : pieces)
        text += uiText(piece);
    // The Qt version is filled in after the pieces are translated and joined, so a translation of
    // the last piece has to keep its %1.
    QMessageBox::about(this, uiText("关于"), text.arg(QString::fromLatin1(qVersion())));
}

void MainWindow::onLanguageChanged(int idx)
{
    // Index 1 is English, following the order in which buildAppBar adds the entries.
    const bool english = idx == 1;
    // Choosing the language already in use must not restart the program.
    if (english == englishUi())
        return;
    // saveLanguage takes no argument, so the new choice has to be set before it is called. Both it
    // and saveSettings must be done before the new process starts, because that process reads
    // them.
    setEnglishUi(english);
    saveLanguage();
    saveSettings();
    // The bay says goodbye before its next run says hello.
    if (m_feed)
        m_feed->finish();
    // Texts are translated when widgets are built, so a new process is the
    // only way to a clean interface in the other language.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), m_restartArguments);
    QCoreApplication::quit();
}

void MainWindow::clearLog()
{
    m_log->clear();
}

void MainWindow::appendLog(const QString &text)
{
    // The time and the message go in through one arg() call, so a "%1" inside the message is not
    // mistaken for a place to fill. A line looks like "14:03:07.250  text".
    m_log->appendPlainText(
        QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), text));
}

void MainWindow::restoreSettings()
{
    QSettings settings;
    // A saved rate that is not among the offered ones gives index -1 and leaves the 19200 chosen
    // in buildAppBar.
    const int baudIndex = m_baudCombo->findData(settings.value(QStringLiteral("dev/baud"), 19200).toInt());
    if (baudIndex >= 0)
        m_baudCombo->setCurrentIndex(baudIndex);
    m_transport->setDeviceAddress(1);

    const QString port = settings.value(QStringLiteral("dev/port")).toString();
    if (!port.isEmpty()) {
        // Kept even when the port is not listed now, so that refreshPorts selects it once the
        // adapter is plugged in.
        m_chosenPort = port;
        const int portIndex = m_portCombo->findData(port);
        if (portIndex >= 0)
            m_portCombo->setCurrentIndex(portIndex);
    }
    bool ok = false;
    // A value that is not a number, or lies beyond the present pages, is ignored. A valid one goes
    // through the navigation list, whose signal switches the page.
    const int lastPage = settings.value(QStringLiteral("ui/lastPage"), 0).toInt(&ok);
    if (ok && lastPage >= 0 && lastPage < m_pages->count())
        m_navList->setCurrentRow(lastPage);
    const QByteArray geometry = settings.value(QStringLiteral("ui/geometry")).toByteArray();
    // Without a saved geometry the size set in the constructor stands.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);

    m_realtime->restoreRealtimeSettings();
    m_trend->restoreTrendSettings();
    m_step->restoreStepSettings();
    m_calib->restoreCalibSettings();
}

void MainWindow::saveSettings()
{
    QSettings settings;
    // While the placeholder is shown this stores an empty name, which restoreSettings and
    // portEntries both pass over.
    settings.setValue(QStringLiteral("dev/port"), m_portCombo->currentData().toString());
    settings.setValue(QStringLiteral("dev/baud"), m_baudCombo->currentData().toInt());
    settings.setValue(QStringLiteral("ui/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("ui/lastPage"), m_navList->currentRow());
    m_realtime->saveRealtimeSettings();
    m_trend->saveTrendSettings();
    m_step->saveStepSettings();
    m_calib->saveCalibSettings();
}

// The steps depend on each other: the port must be selected before "--connect" uses it, and
// m_unattended must be known before anything can call warn, or a script would be held up by a
// modal box.
void MainWindow::handleCommandLine(const QStringList &arguments)
{
    const int portArg = arguments.indexOf(QStringLiteral("--port"));
    // "--port" as the last argument has no value and is ignored.
    if (portArg >= 0 && portArg + 1 < arguments.size()) {
        m_commandLinePort = arguments.at(portArg + 1);
        selectPort(m_commandLinePort);
    }
    const QString archive = archiveOption(arguments);
    // Only a null result skips this block; an empty but non-null value still goes to
    // Archive::configured.
    if (!archive.isNull()) {
        // Kept for later starts too, but never with a password.
        const ArchiveLocation location = Archive::configured(archive);
        if (location.isValid())
            Archive::remember(location);
        else
            std::fprintf(stderr, "kv7300: %s\n", location.error().toLocal8Bit().constData());
        // Handed over even when it is invalid; only a valid location is remembered for later
        // starts.
        m_report->setArchiveLocation(location);
    }
    const QString reportPath = reportExportPath(arguments);
    m_unattended = !reportPath.isEmpty();
    // A report written by a script is no bay on test.
    m_restartArguments = restartArguments(arguments);
    const MqttConfig mqtt = MqttConfig::configured(optionValue(arguments, QStringLiteral("--mqtt")),
                                                   optionValue(arguments, QStringLiteral("--bay")));
    // Comes before "--connect", so the feed already holds the transport when the link is opened.
    if (mqtt.isEnabled() && !m_unattended)
        startBayFeed(mqtt);
    if (arguments.contains(QStringLiteral("--connect")))
        onConnectClicked();
    if (m_unattended)
        exportReportAndQuit(reportPath);
}

void MainWindow::startBayFeed(const MqttConfig &config)
{
    m_feedLabel->show();
    // With an invalid configuration the label shows the problem and m_feed stays null, which is
    // why its other users test it first.
    if (!config.isValid()) {
        std::fprintf(stderr, "kv7300: %s\n", config.error().toLocal8Bit().constData());
        m_feedLabel->setText(uiText("MQTT 设置无效"));
        m_feedLabel->setToolTip(config.error());
        setTrouble(true);
        return;
    }
    m_feed = new BayFeed(config, m_transport, this);
    m_feed->setLivePage(m_realtime);
    m_feed->setReportPage(m_report);
    // One line a page that runs something.
    m_feed->watch(QStringLiteral("trend"), m_trend->activity());
    m_feed->watch(QStringLiteral("modulation"), m_flicker->activity());
    m_feed->watch(QStringLiteral("step"), m_step->activity());
    m_feed->watch(QStringLiteral("setting"), m_calib->activity());
    m_feed->watch(QStringLiteral("record"), m_record->activity());
    // Connected before start, so that no change of state is missed; the direct call after start
    // fills the label even if no signal has come yet.
    connect(m_feed, &BayFeed::statusChanged, this, &MainWindow::showFeedStatus);
    m_feed->start();
    showFeedStatus();
}

// Needs m_feed to exist: it is called only by startBayFeed after creating the feed and by the
// feed's own signal.
void MainWindow::showFeedStatus()
{
    m_feedLabel->setText(m_feed->statusText());
    m_feedLabel->setToolTip(m_feed->statusDetail());
    // Out of reach stands out, as a link being restored does.
    setTrouble(m_feed->publisher()->state() == MqttPublisher::State::Waiting);
}

void MainWindow::setTrouble(bool trouble)
{
    // A property never set reads as false, so the first call with false does nothing.
    if (m_feedLabel->property("trouble").toBool() == trouble)
        return;
    m_feedLabel->setProperty("trouble", trouble);
    // Qt does not apply style sheet rules again when a dynamic property changes; removing and
    // renewing the polish makes it do so.
    m_feedLabel->style()->unpolish(m_feedLabel);
    m_feedLabel->style()->polish(m_feedLabel);
}

void MainWindow::warn(const QString &title, const QString &text)
{
    if (!m_unattended) {
        UserPrompt::warning(this, title, text);
        return;
    }
    // Converted to the local 8-bit encoding for standard error, while the log page gets the same
    // line as it is.
    const QString line = QStringLiteral("%1: %2").arg(title, text);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    appendLog(line);
}

// Runs while the window is still being constructed. Ending the event loop has no effect before it
// has started, so the exit status, 0 for success or 1 for a failed write, is handed to a zero
// timer.
void MainWindow::exportReportAndQuit(const QString &path)
{
    // Written at once, before any reply from the meter can have arrived.
    int status = 0;
    // Cleared first, so that a reason reported below can only come from this export.
    setLastWorkbookError(QString());
    if (!m_report->exportReportTo(path)) {
        // One line for a script's log: the path, then why when it is known.
        QString line = uiText("写入失败: %1").arg(path);
        const QString reason = writeFailureReason(path, lastWorkbookError());
        if (!reason.isEmpty())
            line += QStringLiteral("  (%1)").arg(uiText("原因: %1").arg(reason));
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        status = 1;
    }
    // Quits as soon as the event loop runs, without the close handling.
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    // The feed says goodbye before the link it was built on is closed, so it does not see the
    // closing as an event of the bay.
    if (m_feed)
        m_feed->finish();
    m_transport->close();
    event->accept();
}
