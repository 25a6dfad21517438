// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QLabel;

// Whether a page is running something (a trend run, a test started on the
// meter, the guided run) and how far, with its status line as it reads:
// for whoever follows the bay from outside. The page says so after it has
// written its status line.
class PageActivity : public QObject
{
    Q_OBJECT

public:
    PageActivity(QLabel *status, QObject *parent);

    // What the page does now; progress 0 … 1, NaN when not known. Tells
    // only what changed.
    void update(bool running, double progress = qQNaN());

    bool isRunning() const { return m_running; }

signals:
    void changed(bool running, const QString &text, double progress);

private:
    QLabel *m_status;
    bool m_running = false;
    bool m_told = false;
    QString m_text;
    double m_progress = qQNaN();
};
