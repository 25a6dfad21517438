// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// What the bay is doing, gathered from the pages that run something: the
// trend, the guided run, a test on the meter, the automatic sequence. Each
// source says whether it runs, its status line and how far it is. The
// bay's activity is the one that started last among those running; with
// none running it is "idle", with the status line of the one that ran
// last (how the last thing went).
class BayActivity : public QObject
{
    Q_OBJECT

public:
    struct Activity
    {
        QString kind = QStringLiteral("idle");
        QString text;
        double progress = qQNaN(); // 0 … 1; NaN when not known
        bool operator==(const Activity &other) const;
        bool operator!=(const Activity &other) const { return !(*this == other); }
    };

    explicit BayActivity(QObject *parent = nullptr);

    // A source's news. kind names the source ("trend", "guided", "step",
    // ...); progress is clamped to 0 … 1, NaN when unknown.
    void update(const QString &kind, bool running, const QString &text, double progress = qQNaN());

    Activity current() const { return m_current; }

signals:
    void changed();

private:
    struct Source
    {
        bool running = false;
        bool hasRun = false; // a page's news before it ever ran tell nothing
        QString text;
        double progress = qQNaN();
        quint64 startedAt = 0; // order of starting
        quint64 updatedAt = 0; // order of news
    };

    Activity pick() const;

    QHash<QString, Source> m_sources;
    quint64 m_clock = 0;
    Activity m_current;
};
