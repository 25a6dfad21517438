// SPDX-License-Identifier: GPL-3.0-or-later
#include "steadyrunbar.h"

#include "text/uitext.h"
#include "steady/steadystaterun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

namespace {
// Builds the row of controls for a guided run and wires it to the run it creates. A press on start
// is only passed on as a signal, stop goes straight to the run, and skip is announced first and
// then carried out. The settle time goes from the settings into the spin box and from there into
// the run; a later change reaches both the settings and the run. The buttons follow showRunning()
// alone, so whoever starts the run must also call it when the run begins and ends.
const char *const SettleSecondsKey = "report/settleSeconds";
}

SteadyRunBar::SteadyRunBar(QWidget *parent)
    : QWidget(parent)
    , m_run(new SteadyStateRun(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto addButton = [this, row](const char *text, const char *tip) {
        auto *button = new QPushButton(uiText(text), this);
        button->setToolTip(uiText(tip));
        row->addWidget(button);
        return button;
    };
    m_runButton = addButton("自动采集稳态",
                            "从选中的档起逐档等待负载稳定, 记录稳定时间内各量的平均值 (按试验信息的额定功率判断负载)");
    m_stopButton = addButton("停止", "结束自动采集; 已记录的档保留");
    m_skipButton = addButton("跳过", "不记录当前档, 转到下一档");
    connect(m_runButton, &QPushButton::clicked, this, &SteadyRunBar::startRequested);
    connect(m_stopButton, &QPushButton::clicked, m_run, &SteadyStateRun::stop);
    // The signal goes out first because skip() may enter the next row within the same call; a
    // directly connected slot still finds the skipped row in currentRow().
    connect(m_skipButton, &QPushButton::clicked, this, [this] {
        emit skipRequested();
        m_run->skip();
    });

    row->addSpacing(14);
    auto *label = new QLabel(uiText("稳定时间"), this);
    m_settleSeconds = new QSpinBox(this);
    m_settleSeconds->setRange(3, 120);
    m_settleSeconds->setSuffix(QStringLiteral(" s"));
    m_settleSeconds->setToolTip(uiText("功率、各相电压和频率在这段时间内都保持稳定, 才记录该档"));
    // The range is set before the value, so the box clamps what was stored: 500 becomes 120, and a
    // text that is no number reads as 0 and becomes 3.
    m_settleSeconds->setValue(QSettings().value(QLatin1String(SettleSecondsKey), 10).toInt());
    label->setBuddy(m_settleSeconds);
    row->addWidget(label);
    row->addWidget(m_settleSeconds);
    row->addStretch(1);
    // The connection below is made after the value is loaded, so loading does not write the
    // setting back, and the run has to be given its first value here.
    m_run->setSettleSeconds(m_settleSeconds->value());
    connect(m_settleSeconds, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int seconds) {
        QSettings().setValue(QLatin1String(SettleSecondsKey), seconds);
        m_run->setSettleSeconds(seconds);
    });
    showRunning(false);
}

int SteadyRunBar::settleSeconds() const
{
    return m_settleSeconds->value();
}

void SteadyRunBar::showRunning(bool running)
{
    m_runButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
    m_skipButton->setEnabled(running);
}
