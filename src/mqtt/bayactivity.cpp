// SPDX-License-Identifier: GPL-3.0-or-later
#include "bayactivity.h"

#include <cmath>

// Keeps the latest news of each source and derives one current activity from it. An update stamps
// its source from a shared counter, picks again over all sources and signals only if the result
// differs. Two unknown progresses compare as equal here, since NaN never equals itself and would
// otherwise signal at every update.
bool BayActivity::Activity::operator==(const Activity &other) const
{
    const bool sameProgress = std::isnan(progress) ? std::isnan(other.progress) : progress == other.progress;
    return kind == other.kind && text == other.text && sameProgress;
}

BayActivity::BayActivity(QObject *parent)
    : QObject(parent)
{
}

void BayActivity::update(const QString &kind, bool running, const QString &text, double progress)
{
    Source &source = m_sources[kind];
    ++m_clock;
    // Only the step from stopped to running takes a new stamp, so repeated news cannot move a
    // source ahead of one started later.
    if (running && !source.running)
        source.startedAt = m_clock;
    source.running = running;
    source.hasRun = source.hasRun || running;
    source.text = text;
    source.progress = std::isnan(progress) ? progress : qBound(0.0, progress, 1.0);
    source.updatedAt = m_clock;
    const Activity next = pick();
    if (next == m_current)
        return;
    // Stored before the signal, so a slot calling current() gets the new activity.
    m_current = next;
    emit changed();
}

BayActivity::Activity BayActivity::pick() const
{
    const QString *runningKind = nullptr;
    const Source *running = nullptr;
    const Source *ended = nullptr;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        const Source &s = it.value();
        if (s.running && (!running || s.startedAt > running->startedAt)) {
            running = &s;
            runningKind = &it.key();
        } else if (!s.running && s.hasRun && (!ended || s.updatedAt > ended->updatedAt)) {
            ended = &s;
        }
    }
    Activity a;
    if (running) {
        a.kind = *runningKind;
        a.text = running->text;
        a.progress = running->progress;
    } else if (ended) {
        a.text = ended->text;
    }
    return a;
}
