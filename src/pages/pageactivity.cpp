// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageactivity.h"

#include <QLabel>

#include <cmath>

// Reports a page's state to listeners, reading the text from the status label and dropping
// repeats.
PageActivity::PageActivity(QLabel *status, QObject *parent)
    : QObject(parent)
    , m_status(status)
{
}

void PageActivity::update(bool running, double progress)
{
    const QString text = m_status->text();
    // NaN never equals itself, so two unknown progress values need this test to count as
    // unchanged.
    const bool sameProgress = std::isnan(progress) ? std::isnan(m_progress) : progress == m_progress;
    if (m_told && running == m_running && text == m_text && sameProgress)
        return;
    m_told = true;
    m_running = running;
    m_text = text;
    m_progress = progress;
    emit changed(running, text, progress);
}
