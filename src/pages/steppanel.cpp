// SPDX-License-Identifier: GPL-3.0-or-later
#include "steppanel.h"

#include "text/uitext.h"
#include "data/classverdict.h"
#include "data/codenames.h"
#include "data/valueformat.h"
#include "link/kvcodec.h"
#include "pages/exporttable.h"
#include "pages/pageactivity.h"
#include "pages/pagerequest.h"
#include "pages/testpage.h"
#include "plot/curvewidget.h"
#include "plot/exportcurves.h"

#include <QComboBox>
#include <QGridLayout>
#include <QJsonValue>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These two serve twice: as the command that starts a test in onStart, and as the first payload
// byte that tells the curve read which direction is wanted.
constexpr quint8 LoadIncrease = 0x62;
constexpr quint8 LoadDecrease = 0x63;
constexpr quint8 CurveCommand = 0x7A;
constexpr int ReportKindStep = 1;
constexpr QRgb CurveColor = qRgb(30, 111, 255);

// Shared by saveStepSettings and restoreStepSettings; changing a key loses the choice users have
// stored under it.
const QString DownKey = QStringLiteral("step/down");
const QString QuantityKey = QStringLiteral("step/quantity");

// The combo's items; the index is the quantity code sent to the meter.
const char *const quantityNames[] = { "电压", "频率", "电流" };

// Card name and unit, in StepResult order.
const MetricCardText cards[] = {
    { "基准相 REF", nullptr },         { "电压容差带 U_ST", "V" },      { "频率容差带 F_ST", "Hz" },
    { "电压倍率 PT", nullptr },        { "电流倍率 CT", nullptr },      { "U 恢复时间 TJ_Utime", "s" },
    { "F 恢复时间 TJ_Ftime", "s" },    { "U 最小值 TJ_Umin", "V" },     { "F 最小值 TJ_Fmin", "Hz" },
    { "I 最大值 TJ_Imax", "A" },       { "试验时间 TJ_Time", "s" },     { "采样点数 TJ_ADNum", "点" },
};
// Sizes the card loop in the constructor and the text array in render, so a card added above also
// needs its text in render, at the same position.
constexpr int CardCount = int(sizeof(cards) / sizeof(cards[0]));

QString directionWord(bool down)
{
    return down ? uiText("突卸") : uiText("突加");
}

// Codes above 2 are read as 2, which keeps the index inside the three names and agrees with
// quantityUnit, where everything above 1 is in amperes.
QString quantityName(quint8 code)
{
    return uiText(quantityNames[qBound(0, int(code), 2)]);
}

QString quantityUnit(int code)
{
    if (code <= 0)
        return QStringLiteral("V");
    return code == 1 ? QStringLiteral("Hz") : QStringLiteral("A");
}

// Returns the name label; the card is its parent.
QLabel *stepCard(const MetricCardText &text, QLabel *value)
{
    auto *card = new QWidget;
    // A plain widget would paint the page background inside the white group.
    card->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *name = new QLabel(uiText(text.name));
    name->setMinimumWidth(150);
    row->addWidget(name);
    value->setObjectName(QStringLiteral("metricValue"));
    row->addWidget(value);
    auto *unit = new QLabel(uiText(text.unit));
    unit->setObjectName(QStringLiteral("metricUnit"));
    row->addWidget(unit);
    row->addStretch(1);
    return name;
}

} // namespace

// m_notice and m_activity are built on the status label, so m_status must stay declared ahead of
// them in the class.
StepPanel::StepPanel(QWidget *parent)
    : QWidget(parent),
      m_status(new QLabel(uiText("未连接"))),
      m_notice(m_status),
      m_activity(new PageActivity(m_status, this)),
      m_upRadio(new QRadioButton(uiText("突加试验"))),
      m_downRadio(new QRadioButton(uiText("突卸试验"))),
      m_quantityCombo(new QComboBox),
      m_chart(new CurveWidget)
{
    QVBoxLayout *layout = testPageLayout(this, m_status, 10);

    m_upRadio->setChecked(true);
    for (int code = 0; code < 3; ++code)
        m_quantityCombo->addItem(uiText(quantityNames[code]), code);
    auto *startButton = new QPushButton(uiText("启动试验"));
    auto *readButton = new QPushButton(uiText("读取曲线"));
    auto *exportButton = new QPushButton(uiText("导出 Excel"));
    auto *syncButton = new QPushButton(uiText("同步到报告"));

    auto *controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(m_upRadio);
    controls->addWidget(m_downRadio);
    controls->addSpacing(14);
    controls->addWidget(new QLabel(uiText("被测量")));
    controls->addWidget(m_quantityCombo);
    for (QPushButton *button : { startButton, readButton, exportButton, syncButton })
        controls->addWidget(button);
    controls->addStretch(1);
    layout->addLayout(controls);

    auto *group = new QGroupBox(uiText("试验参数"));
    auto *grid = new QGridLayout(group);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    QList<QLabel *> names;
    for (int i = 0; i < CardCount; ++i) {
        auto *value = new QLabel;
        QLabel *name = stepCard(cards[i], value);
        // The name label's parent is its card, because adding it to the card's layout reparented
        // it; that is how the whole card gets into the grid.
        grid->addWidget(name->parentWidget(), i / 3, i % 3);
        names << name;
        m_values << value;
    }
    // The values line up in each column, also when a name (in English) is
    // wider than the 150 px the names are given.
    int nameWidth = 0;
    for (QLabel *name : qAsConst(names)) {
        // Polishing applies the style sheet's font before the label is first shown; without it the
        // size hint could be measured with the wrong font.
        name->ensurePolished();
        nameWidth = qMax(nameWidth, name->sizeHint().width());
    }
    // A second pass is needed because the widest name is known only after all of them have been
    // measured.
    for (QLabel *name : qAsConst(names))
        name->setMinimumWidth(qMax(name->minimumWidth(), nameWidth));
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    layout->addWidget(group);

    m_chart->setXTitle(uiText("采样点"));
    layout->addWidget(m_chart, 1);
    layout->addWidget(
        testInfoBar(uiText("操作流程: 选定突加 / 突卸与被测量 -> 点“启动试验”让仪表开始捕捉 -> 在发电机上做突加 / 突卸动作 -> ")
                    + uiText("待动作稳定后点“读取曲线”。曲线点数以仪表实际采样为准, 见上方“采样点数”。")));

    connect(startButton, &QPushButton::clicked, this, &StepPanel::onStart);
    connect(readButton, &QPushButton::clicked, this, &StepPanel::onRead);
    connect(exportButton, &QPushButton::clicked, this, &StepPanel::onExport);
    connect(syncButton, &QPushButton::clicked, this, [this] {
        // A result that has been read decides the direction to sync, even if the radio buttons
        // were changed afterwards; the selection counts only while there is no result.
        const bool down = m_hasResult ? m_result.isLoadDecrease() : m_downRadio->isChecked();
        emit syncRequested(ReportKindStep, down ? 1 : 0);
    });
    const auto selectionChanged = [this] {
        resetDisplay();
        saveStepSettings();
    };
    connect(m_quantityCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, selectionChanged);
    // One radio button is enough to watch: the two exclude each other, so a change of direction
    // toggles m_upRadio exactly once. Connecting both would reset and save twice.
    connect(m_upRadio, &QRadioButton::toggled, this, selectionChanged);

    // Fills the value labels, which were created empty, with dashes.
    resetDisplay();
    setConnected(false);
}

void StepPanel::setTransport(KvTransport *transport)
{
    m_transport = transport;
}

// Losing the link ends the activity display, since a running test can no longer be followed. The
// held result is kept, so it can still be exported or synced.
void StepPanel::setConnected(bool ok)
{
    m_notice.showLink(ok, uiText("已连接, 可以启动突加 / 突卸试验"));
    if (!ok)
        m_activity->update(false);
}

// The deviation percentages depend on these values, so a result read before they were known gets
// its status line worked out again here.
void StepPanel::setRatedValues(double ratedVoltage, double ratedFrequency)
{
    m_ratedVoltage = ratedVoltage;
    m_ratedFrequency = ratedFrequency;
    if (m_hasResult) {
        render(m_result);
        // They come with every connection, also the one after a lost link.
        m_notice.showUnlessHeld(deviationText());
    }
}

quint8 StepPanel::directionCode() const
{
    return m_downRadio->isChecked() ? LoadDecrease : LoadIncrease;
}

// The code is the item data stored with each combo entry, which the constructor sets equal to the
// entry's index.
quint8 StepPanel::quantityCode() const
{
    return quint8(m_quantityCombo->currentData().toInt());
}

// Clears only what is displayed. m_result and m_hasResult survive, which is why export and sync
// still work on the last curve after the selection has changed.
void StepPanel::resetDisplay()
{
    for (QLabel *value : m_values)
        value->setText(QStringLiteral("--"));
    m_chart->clearPoints();
}

void StepPanel::onStart()
{
    if (!linkOpen(m_transport)) {
        m_status->setText(uiText("未连接"));
        return;
    }
    // The direction is fixed in these locals before the request goes out, so the messages name the
    // test that was started even if the selection changes meanwhile.
    const QString word = directionWord(m_downRadio->isChecked());
    const quint8 command = directionCode();
    resetDisplay();
    startTest(this, m_transport, &m_notice, command,
              uiText("正在启动%1试验 (%2H) ...").arg(word, hexByte(command)).toUpper(),
              uiText("%1试验已启动, 现在在发电机上做%1动作, 稳定后点“读取曲线”").arg(word), m_activity);
}

void StepPanel::onRead()
{
    // The reply is labelled with what was asked for, whatever is selected
    // when it arrives.
    const quint8 direction = directionCode();
    const quint8 quantity = quantityCode();
    QByteArray payload;
    // For a load decrease with current selected, the payload is 0x63, 0x01, 0x02, 0x00.
    payload.append(char(direction)).append(char(0x01)).append(char(quantity)).append(char(0x00));
    pageAction(
        this, m_transport, m_status, uiText("正在读取试验曲线 ..."), CurveCommand, payload,
        [this, direction, quantity](const QByteArray &frame) {
            StepResult result = decodeStepReply(frame);
            // Both fields must be set before render, which copies the result into m_result; the
            // curve's name and unit, the deviation line, the archive kind and the export name are
            // all taken from that copy.
            result.direction = direction;
            result.quantity = quantity;
            render(result);
            // The completion, and below it the test's main result.
            m_status->setText(uiText("曲线读取完成, %1 点 (%2)").arg(m_result.curve.size()).arg(statusClock())
                              + QLatin1Char('\n') + deviationText());
            m_activity->update(false);
            // Comes after render because evidence reads the series from the chart and the sample
            // rate that render has just worked out.
            emit evidenceRead(evidence());
        },
        [this](const QString &message) {
            m_notice.showReadFailure(m_transport, uiText("读取失败: %1  (需先启动试验)"), message);
            m_activity->update(false);
        });
}

// Relies on render having run for the same result: the name and unit come from the chart's first
// series and the rate from m_sampleRate, which is 0 when no usable time base was found.
ArchiveCurve StepPanel::evidence() const
{
    const StepResult &r = m_result;
    ArchiveCurve curve = ArchiveCurve::fromFloats(r.curve);
    curve.kind = r.isLoadDecrease() ? QStringLiteral("step-down") : QStringLiteral("step-up");
    const CurveSeries series = m_chart->series().value(0);
    curve.name = series.name;
    curve.unit = series.unit;
    curve.sampleRate = m_sampleRate;
    const double values[] = { r.U_ST, r.F_ST, r.PT, r.CT, r.TJ_Utime, r.TJ_Ftime,
                              r.TJ_Umin, r.TJ_Fmin, r.TJ_Imax, r.TJ_Time, r.TJ_ADNum };
    const char *const names[] = { "U_ST", "F_ST", "PT", "CT", "TJ_Utime", "TJ_Ftime",
                                  "TJ_Umin", "TJ_Fmin", "TJ_Imax", "TJ_Time", "TJ_ADNum" };
    // The two arrays are paired by index and the loop bound is their common length, so all three
    // change together. JSON has no NaN or infinity, so a value that is not finite is stored as
    // null.
    for (int i = 0; i < 11; ++i)
        curve.meta.insert(QLatin1String(names[i]), std::isfinite(values[i]) ? QJsonValue(values[i]) : QJsonValue());
    curve.meta.insert(QStringLiteral("refPhase"), int(r.refPhase));
    curve.meta.insert(QStringLiteral("direction"), int(r.direction));
    curve.meta.insert(QStringLiteral("quantity"), int(r.quantity));
    return curve;
}

// Makes the result the held one and shows it. Everything after the assignment reads m_result,
// including heldSeries, so the assignment has to come first.
void StepPanel::render(const StepResult &result)
{
    m_result = result;
    m_hasResult = true;
    const StepResult &r = m_result;
    // Same order as the cards table, since the loop below pairs them by index. The second argument
    // is the number of decimals.
    const QString texts[CardCount] = {
        refPhaseName(r.refPhase),      fixedOrDash(r.U_ST, 3),     fixedOrDash(r.F_ST, 3),
        fixedOrDash(r.PT, 3),          fixedOrDash(r.CT, 3),       fixedOrDash(r.TJ_Utime, 4),
        fixedOrDash(r.TJ_Ftime, 4),    fixedOrDash(r.TJ_Umin, 3),  fixedOrDash(r.TJ_Fmin, 3),
        fixedOrDash(r.TJ_Imax, 3),     fixedOrDash(r.TJ_Time, 3),  fixedOrDash(r.TJ_ADNum, 0),
    };
    for (int i = 0; i < CardCount; ++i)
        m_values[i]->setText(texts[i]);

    const CurveSeries series = heldSeries();
    m_chart->setSeries({ series });
    m_chart->setYTitle(QStringLiteral("%1 (%2)").arg(quantityName(r.quantity), series.unit));

    const double seconds = r.TJ_Time;
    const int count = series.points.size();
    // Reset first so that a result without a usable duration does not keep the rate of the one
    // before it.
    m_sampleRate = 0;
    // The rate is derived from the result itself: 400 points over 8 s give 50 points per second
    // and a step of 0.02 s. Durations of 0.01 s or less, rates of 0.1 or less, and empty curves
    // fall back to numbering the points from 1.
    if (std::isfinite(seconds) && seconds > 0.01 && count > 0 && count / seconds > 0.1) {
        const double rate = count / seconds;
        m_sampleRate = rate;
        m_chart->setXScale(0, 1 / rate);
        m_chart->setXTitle(uiText("时间 (s)   ·   %1 点/秒   ·   共 %2 秒")
                               .arg(QString::number(rate, 'f', 0), QString::number(seconds, 'f', 2)));
    } else {
        m_chart->setXScale(1, 1);
        m_chart->setXTitle(uiText("采样点 (共 %1 点)").arg(count));
    }
}

// Rebuilt from m_result on each call and not taken from the chart, so export gets the full curve
// even after resetDisplay has emptied the chart. Name and unit follow the quantity that was read,
// not the one now selected.
CurveSeries StepPanel::heldSeries() const
{
    const StepResult &r = m_result;
    QVector<double> points(r.curve.size());
    for (int i = 0; i < r.curve.size(); ++i)
        points[i] = r.curve.at(i);
    return CurveSeries { uiText("%1曲线").arg(quantityName(r.quantity)), quantityUnit(r.quantity), QColor(CurveColor),
                         points };
}

QString StepPanel::deviationText() const
{
    // Both rated values are needed: if either is missing, the line asks for the parameters to be
    // read and gives no percentages. The verdict is appended in both cases.
    if (!ratedValueKnown(m_ratedVoltage) || !ratedValueKnown(m_ratedFrequency))
        return uiText("曲线已读取 —— 要算瞬态偏差百分数, 请先在参数页读一次参数") + verdictText();
    const StepResult &r = m_result;
    return uiText("%1 瞬态偏差:  电压 %2%    频率 %3%    (U 恢复 %4 s, F 恢复 %5 s)")
               .arg(directionWord(r.isLoadDecrease()), fixedOrDash(transientDeviation(r.TJ_Umin, m_ratedVoltage), 2),
                    fixedOrDash(transientDeviation(r.TJ_Fmin, m_ratedFrequency), 2), fixedOrDash(r.TJ_Utime, 3),
                    fixedOrDash(r.TJ_Ftime, 3))
        + verdictText();
}

QString StepPanel::verdictText() const
{
    // m_class is empty only until setPerformanceClass is first called, so until then the status
    // line carries no verdict.
    if (m_class.isEmpty())
        return QString();
    // The figures of the line above, against the rated values it uses,
    // computed as the report computes a synced step.
    const bool decrease = m_result.isLoadDecrease();
    // Only the direction that was measured is filled in; the other keeps its defaults, and
    // stepVerdictText is told which one to report. A class name that cannot be parsed is judged as
    // G2.
    VerdictInput in;
    (decrease ? in.loadDecrease : in.loadIncrease) =
        stepQuantities(stepOutcome(m_result, m_ratedVoltage, m_ratedFrequency));
    const ClassVerdict verdict =
        judgeClass(in, parsePerformanceClass(m_class).value_or(PerformanceClass::G2), standardEdition(m_standard));
    return QStringLiteral("    ") + stepVerdictText(verdict, decrease);
}

void StepPanel::setPerformanceClass(const QString &performanceClass, const QString &standard)
{
    // An empty class becomes G2 here, so m_class is never empty after this call and verdictText
    // starts to add its part.
    m_class = performanceClass.isEmpty() ? QStringLiteral("G2") : performanceClass;
    m_standard = standard;
    if (m_hasResult)
        m_notice.showUnlessHeld(deviationText());
}

void StepPanel::onExport()
{
    static const ExportTexts texts { "暂无试验曲线", "导出试验曲线", "%1曲线_%2.xlsx", "写入失败: %1" };
    // The name uses the direction of the held result, not the radio buttons, so the file is
    // labelled with the test it contains.
    const QString proposed = uiText(texts.nameFormat).arg(directionWord(m_result.isLoadDecrease()), exportStamp());
    // The held curve, whatever the chart shows since a change of direction
    // or quantity emptied it.
    exportFile(this, m_status, m_hasResult && !m_result.curve.isEmpty(), texts, proposed,
               [this](const QString &path) { return exportCurves(path, { heldSeries() }); });
}

void StepPanel::saveStepSettings()
{
    // Restoring changes the controls one after the other, and each change runs selectionChanged.
    // Without this guard, restoring the direction would save the quantity combo's old index over
    // the stored one before it had been read.
    if (m_restoring)
        return;
    QSettings settings;
    settings.setValue(DownKey, m_downRadio->isChecked());
    settings.setValue(QuantityKey, m_quantityCombo->currentIndex());
}

void StepPanel::restoreStepSettings()
{
    // The rollback puts the flag back on every way out of the function, so later changes by the
    // user are saved again.
    const QScopedValueRollback<bool> restoring(m_restoring, true);
    // With nothing stored, the direction falls back to load increase, the same choice the
    // constructor makes.
    const bool down = QSettings().value(DownKey, false).toBool();
    (down ? m_downRadio : m_upRadio)->setChecked(true);
    selectStoredIndex(m_quantityCombo, QuantityKey);
}
