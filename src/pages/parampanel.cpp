// SPDX-License-Identifier: GPL-3.0-or-later
#include "parampanel.h"

#include "pages/pagelayout.h"
#include "pages/pagerequest.h"
#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "data/codenames.h"
#include "data/paramblock.h"
#include "link/kvcodec.h"
#include "link/kvtransport.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Both keys store a position in a button table, not a command byte.
const char RefKey[] = "param/ref";
const char ModeKey[] = "param/lbmode";

constexpr quint8 ReadParamCommand = 0x4A;
constexpr quint8 ReadWiringCommand = 0x44;
constexpr quint8 SetTimeCommand = 0x3C;
constexpr quint8 ClearEnergyCommand = 0x42;

// One writable float of the meter. rowLabel stands beside the spin box, while the shorter label
// names the setting in status messages. step and initial only set up the spin box; initial is
// shown until the first successful read.
struct FloatSetting {
    const char *rowLabel;
    double step;
    double initial;
    quint8 command;
    const char *label;
};

// In parameter-block order.
const FloatSetting floatSettings[] = {
    { "电压倍率 PT", 0.1, 1, 0x3A, "电压倍率" },
    { "电流倍率 CT", 0.1, 1, 0x3B, "电流倍率" },
    { "电压容差带 U_ST (0.01V)", 0.1, 0, 0x58, "电压容差带" },
    { "频率容差带 F_ST (0.01Hz)", 0.1, 0, 0x59, "频率容差带" },
    { "额定电压 Urr", 1, 0, 0x5A, "额定电压" },
    { "额定频率 Frr", 0.1, 0, 0x5B, "额定频率" },
    { "额定空载频率 Fir", 0.1, 0, 0x5C, "额定空载频率" },
};

// One group box holding a run of floatSettings: count entries starting at index first, placed at
// row and column of the panel's grid.
struct FloatGroup {
    const char *title;
    int row;
    int column;
    int first;
    int count;
};

// The runs 0-1, 2-3 and 4-6 cover the seven settings once and in ascending order. The constructor
// appends the spin boxes in this order and showParams fills them by index, so reordering these
// groups or leaving a gap would put values into the wrong boxes.
const FloatGroup floatGroups[] = {
    { "电压 / 电流倍率", 0, 1, 0, 2 },
    { "容差带", 1, 0, 2, 2 },
    { "额定值", 1, 1, 4, 3 },
};

// A button that sends one command without payload. text is the caption; label, where present, is
// the longer wording for status messages.
struct CommandButton {
    const char *text;
    quint8 command;
    const char *label; // nullptr: the button text names the action
};

const CommandButton wiringButtons[] = {
    { "单相2线", 0x35, nullptr },
    { "3相3线", 0x36, nullptr },
    { "3相4线", 0x37, nullptr },
    { "3电压3电流", 0x38, nullptr },
};

const CommandButton energyButtons[] = {
    { "启动累计", 0x41, "启动累计电能" },
    { "停止累计", 0x40, "停止累计电能" },
};

const CommandButton lockButtons[] = {
    { "锁定面板", 0x3D, "仪表锁定" },
    { "解除锁定", 0x3E, "解除锁定" },
};

// The position in these two tables is the value remembered in the settings.
const CommandButton refButtons[] = {
    { "A 相", 0x50, "基准相 A" },
    { "B 相", 0x51, "基准相 B" },
    { "C 相", 0x52, "基准相 C" },
};

// New entries belong at the end: inserting one earlier would make a remembered position point at a
// different mode.
const CommandButton modeButtons[] = {
    { "P-P", 0x53, nullptr },
    { "1000 点", 0x54, nullptr },
    { "2000 点", 0x55, nullptr },
    { "4000 点", 0x56, nullptr },
    { "谐波", 0x57, nullptr },
};

QString labelOf(const CommandButton &button)
{
    return uiText(button.label ? button.label : button.text);
}

// What this program last sent; the meter has no read-back for these.
template <size_t N>
QString rememberedText(const CommandButton (&buttons)[N], const char *key)
{
    // A missing key gives -1, and any position outside the table shows as "--". With the five mode
    // buttons, 4 gives the last text and 5 gives "--".
    const int index = QSettings().value(QLatin1String(key), -1).toInt();
    return index >= 0 && index < int(N) ? uiText(buttons[index].text) : QStringLiteral("--");
}

// Makes one button per table entry and passes the entry and its position to onClick. The
// connection keeps a reference to the entry, so the table has to outlive the buttons, as the
// file-scope tables do. Connecting through context ends the connection when that object is
// destroyed.
template <size_t N, typename Handler>
void addButtons(QBoxLayout *box, const CommandButton (&buttons)[N], QObject *context,
                Handler onClick)
{
    for (int i = 0; i < int(N); ++i) {
        auto *button = new QPushButton(uiText(buttons[i].text));
        box->addWidget(button);
        const CommandButton &entry = buttons[i];
        QObject::connect(button, &QPushButton::clicked, context, [onClick, &entry, i] { onClick(entry, i); });
    }
}

QVBoxLayout *addGroup(QGridLayout *grid, const char *title, int row, int column)
{
    auto *group = new QGroupBox(uiText(title));
    auto *box = new QVBoxLayout(group);
    box->setSpacing(8);
    grid->addWidget(group, row, column);
    return box;
}

// A caption and the value it shows, e.g. "当前线制" and the wiring mode.
QLabel *addCurrentRow(QBoxLayout *box, const char *caption, const QString &initial,
                      const char *toolTip = nullptr)
{
    QHBoxLayout *row = addToolRow(box);
    row->addWidget(new QLabel(uiText(caption)));
    auto *value = new QLabel(initial);
    value->setObjectName(QStringLiteral("metricValue"));
    if (toolTip)
        value->setToolTip(uiText(toolTip));
    row->addWidget(value, 1);
    return value;
}

// Caption, spin box and its "设置" button; returns the button.
QPushButton *addValueRow(QBoxLayout *box, const char *caption, QAbstractSpinBox *spin)
{
    QHBoxLayout *row = addToolRow(box);
    auto *label = new QLabel(uiText(caption));
    label->setMinimumWidth(96);
    // With the buddy set, a shortcut in the caption would move the focus to the spin box.
    label->setBuddy(spin);
    row->addWidget(label);
    spin->setMinimumWidth(130);
    row->addWidget(spin, 1);
    auto *button = new QPushButton(uiText("设置"));
    row->addWidget(button);
    return button;
}

} // namespace

// Builds the page from the tables above and wires each button to a send method. m_status is
// declared before m_notice, so the label already exists when the notice is constructed with it.
ParamPanel::ParamPanel(QWidget *parent)
    : QWidget(parent), m_status(new QLabel(uiText("未连接"))), m_notice(m_status)
{
    QVBoxLayout *layout = pageLayout(this, m_status);
    QHBoxLayout *top = addToolRow(layout);
    auto *readButton = new QPushButton(uiText("读取全部参数"));
    top->addWidget(readButton);
    top->addStretch(1);
    // The user's read, unlike the connection's, replaces a failure left
    // standing.
    connect(readButton, &QPushButton::clicked, this, [this] {
        m_notice.clear();
        readParam();
    });

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // For buttons that need nothing beyond the command itself; the table position is ignored.
    const auto simple = [this](const CommandButton &button, int) {
        sendSimple(button.command, labelOf(button));
    };
    // Sent without waiting for the reply: the label shows what was asked for.
    const auto remembered = [this](QLabel *shown, const char *key) {
        return [this, shown, key](const CommandButton &button, int index) {
            sendSimple(button.command, labelOf(button));
            shown->setText(uiText(button.text));
            QSettings().setValue(QLatin1String(key), index);
        };
    };

    QVBoxLayout *wiring = addGroup(grid, "线制设置", 0, 0);
    m_wiringValue = addCurrentRow(wiring, "当前线制", QStringLiteral("--"));
    // Wiring buttons do not use the simple handler, because the mode is read back after the write.
    addButtons(wiring, wiringButtons, this, [this](const CommandButton &button, int) {
        setWiring(button.command, uiText(button.text));
    });

    for (const FloatGroup &group : floatGroups) {
        QVBoxLayout *box = addGroup(grid, group.title, group.row, group.column);
        for (int i = group.first; i < group.first + group.count; ++i) {
            // A reference into the static table, so the click handler below can hold on to it
            // after the loop ends.
            const FloatSetting &setting = floatSettings[i];
            auto *spin = new QDoubleSpinBox;
            // setValue clamps to this range and rounds to three decimals, which also applies to
            // values read from the meter.
            spin->setRange(-1000000, 1000000);
            spin->setDecimals(3);
            spin->setSingleStep(setting.step);
            spin->setValue(setting.initial);
            m_floatBoxes.append(spin);
            connect(addValueRow(box, setting.rowLabel, spin), &QPushButton::clicked, this,
                    [this, spin, &setting] { sendFloat(setting.command, spin->value(), uiText(setting.label)); });
        }
    }

    QVBoxLayout *ref = addGroup(grid, "基准相", 2, 0);
    m_refValue = addCurrentRow(ref, "当前基准相", rememberedText(refButtons, RefKey),
                               "仪表不提供基准相回读, 这里显示本机最后一次设置的值");
    // m_refValue is assigned just above; passing it any earlier would hand a null label to the
    // handler.
    addButtons(addToolRow(ref), refButtons, this, remembered(m_refValue, RefKey));

    QVBoxLayout *mode = addGroup(grid, "录波模式", 2, 1);
    m_modeValue = addCurrentRow(mode, "当前模式", rememberedText(modeButtons, ModeKey),
                                "仪表不提供录波模式回读, 这里显示本机最后一次设置的值");
    addButtons(addToolRow(mode), modeButtons, this, remembered(m_modeValue, ModeKey));

    QVBoxLayout *energy = addGroup(grid, "电能累计", 3, 0);
    m_timeBox = new QSpinBox;
    // Whole minutes, never negative; the value goes out as a 32-bit integer.
    m_timeBox->setRange(0, 2000000);
    m_timeBox->setSuffix(uiText(" 分钟"));
    m_timeBox->setValue(0);
    connect(addValueRow(energy, "累计时间 T", m_timeBox), &QPushButton::clicked, this,
            [this] { sendInt32(SetTimeCommand, m_timeBox->value(), uiText("电能累计时间")); });
    QHBoxLayout *energyRow = addToolRow(energy);
    addButtons(energyRow, energyButtons, this, simple);
    auto *clearButton = new QPushButton(uiText("电能清零"));
    clearButton->setObjectName(QStringLiteral("dangerBtn"));
    energyRow->addWidget(clearButton);
    connect(clearButton, &QPushButton::clicked, this, &ParamPanel::clearEnergy);

    QVBoxLayout *lock = addGroup(grid, "仪表锁定", 3, 1);
    addButtons(addToolRow(lock), lockButtons, this, simple);

    // Groups side by side share a row's height; keep their contents at the
    // top instead of spread over it.
    for (QGroupBox *group : findChildren<QGroupBox *>())
        static_cast<QBoxLayout *>(group->layout())->addStretch(1);
    // The groups occupy rows 0 to 3, so the empty row 4 takes the spare height.
    grid->setRowStretch(4, 1);
    // Starts in the unconnected state, once all widgets exist.
    setConnected(false);
}

void ParamPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

void ParamPanel::setConnected(bool ok)
{
    m_notice.showLink(ok, uiText("已连接, 可读取 / 设置参数"));
}

// Checked before a write puts its busy text on the status line, so a refused write leaves the
// refusal there instead of a message that it is in progress.
bool ParamPanel::guardWrite()
{
    if (linkOpen(m_transport))
        return true;
    m_status->setText(uiText("未连接, 无法执行"));
    return false;
}

// Common exit for reads and writes. It does not check the link, so callers do that first. Only the
// failure path depends on kind: a read passes the format and message on separately, while a write
// fills in the message here.
void ParamPanel::send(quint8 command, const QByteArray &payload, ReplyHandler onReply,
                      const QString &failFormat, Request kind)
{
    pageRequest(this, m_transport, command, payload, std::move(onReply),
                [this, failFormat, kind](const QString &message) {
                    if (kind == Request::Read)
                        m_notice.showReadFailure(m_transport, failFormat, message);
                    else
                        m_notice.showFailure(m_transport, failFormat.arg(message));
                });
}

// The done text appears only when the reply arrives; its content is not examined, as any reply
// passed to the handler counts as the confirmation.
void ParamPanel::write(quint8 command, const QByteArray &payload, const QString &busyText,
                       const QString &doneText, const QString &failFormat)
{
    if (!guardWrite())
        return;
    m_status->setText(busyText);
    send(command, payload, [this, doneText](const QByteArray &) { m_status->setText(doneText); },
         failFormat, Request::Write);
}

// First step of a chain: a valid parameter reply leads to showParams, which calls readLine, whose
// reply ends in showWiring. Each request waits for the previous reply, and a failure ends the
// chain.
void ParamPanel::readParam()
{
    if (!linkOpen(m_transport))
        return;
    m_notice.showUnlessHeld(uiText("正在读取参数 ..."));
    send(ReadParamCommand, QByteArray(), [this](const QByteArray &frame) { showParams(frame); },
         uiText("参数读取失败: %1"), Request::Read);
}

void ParamPanel::showParams(const QByteArray &frame)
{
    const ParamBlock block = decodeParamBlock(frame);
    // An invalid block leaves the spin boxes as they were, emits nothing and stops before the
    // wiring read.
    if (!block.valid) {
        m_status->setText(uiText("回送帧异常(仅 %1 字节)").arg(frame.size()));
        return;
    }
    // The block reports the tolerance bands in V and Hz; the page shows and
    // writes them in units of 0.01.
    const double shown[] = { block.PT, block.CT, block.U_ST * 100, block.F_ST * 100,
                             block.Urr, block.Frr, block.Fir };
    // Catches at compile time a setting added to the table without a value here; it cannot notice
    // a wrong order.
    static_assert(std::size(shown) == std::size(floatSettings), "one value per spin box");
    for (int i = 0; i < m_floatBoxes.size(); ++i)
        m_floatBoxes.at(i)->setValue(shown[i]);
    m_notice.showUnlessHeld(uiText("参数读取成功, 正在读取线制 ..."));
    // Urr and Frr go out as decoded, not as clamped or rounded by the spin boxes, and before the
    // wiring reply is known.
    emit ratedValuesRead(block.Urr, block.Frr);
    readLine();
}

// Used both after a parameter read and after a wiring write; showWiring tells the two apart by
// m_expectedWiring.
void ParamPanel::readLine()
{
    if (!linkOpen(m_transport))
        return;
    send(ReadWiringCommand, QByteArray(), [this](const QByteArray &frame) { showWiring(frame); },
         uiText("线制读取失败: %1"), Request::Read);
}

void ParamPanel::showWiring(const QByteArray &frame)
{
    // The code is the first data byte. Without one the code is 0, which then goes through the same
    // name lookup and comparison.
    const quint8 code = frame.size() > Kv::DataStart ? quint8(frame.at(Kv::DataStart)) : 0;
    const QString name = wiringModeName(code);
    m_wiringValue->setText(name);
    // With no expected code, or a matching one, this is an ordinary completed read. A different
    // code means the meter took another mode than the button names, and that warning is written
    // directly, without regard to a held notice.
    if (m_expectedWiring != 0 && m_expectedWiring != code)
        m_status->setText(uiText("注意: 本机这条命令实际切到的是“%1”, 与按钮标注不同").arg(name));
    else
        m_notice.showUnlessHeld(uiText("参数读取完成"));
    // The expectation serves one read-back only; left set, it would be compared with later plain
    // reads as well.
    m_expectedWiring = 0;
}

// Calls send directly rather than write, because its reply handler has to start the read-back
// instead of reporting success at once.
void ParamPanel::setWiring(quint8 command, const QString &buttonText)
{
    if (!guardWrite())
        return;
    m_status->setText(uiText("正在设置线制: %1 ...").arg(buttonText));
    send(
        command, QByteArray(),
        [this, command, buttonText](const QByteArray &) {
            // Set only after the meter has replied, and before readLine, so that a failed write
            // leaves no expectation behind.
            m_expectedWiring = wiringCodeForCommand(command);
            m_status->setText(uiText("%1 已下发, 正在读回确认 ...").arg(buttonText));
            readLine();
        },
        uiText("设置线制失败: %1"), Request::Write);
}

// The failure text is filled in two steps: arg(label) replaces %1 here and leaves %2, which send
// later replaces with the transport's message.
void ParamPanel::sendSimple(quint8 command, const QString &label)
{
    write(command, QByteArray(), uiText("正在执行: %1 ...").arg(label),
          uiText("%1 设置成功 (仪表已回送确认)").arg(label), uiText("%1 失败: %2").arg(label));
}

// The payload carries the value narrowed to float, while the status text is formatted from the
// double with up to six significant digits: 1234.567 reads 1234.57.
void ParamPanel::sendFloat(quint8 command, double value, const QString &label)
{
    sendValue(command, floatPayload(float(value)), QString::number(value), label);
}

// The payload is built by int32BE; the text shows the same integer in full.
void ParamPanel::sendInt32(quint8 command, int value, const QString &label)
{
    sendValue(command, int32BE(value), QString::number(value), label);
}

// The two-argument arg fills label and value together, so a percent sign followed by a digit in
// the label is not taken for a placeholder. The failure text keeps %2 open for the message.
void ParamPanel::sendValue(quint8 command, const QByteArray &payload, const QString &valueText,
                           const QString &label)
{
    write(command, payload, uiText("正在设置 %1 = %2 ...").arg(label, valueText),
          uiText("%1 设置成功 = %2").arg(label, valueText), uiText("%1 设置失败: %2").arg(label));
}

// Asks first, and sends nothing unless the question is answered with yes.
void ParamPanel::clearEnergy()
{
    if (UserPrompt::question(this, uiText("确认"), uiText("确定要把仪表电能清零吗?")))
        sendSimple(ClearEnergyCommand, uiText("电能清零"));
}
