// SPDX-License-Identifier: GPL-3.0-or-later
#include "testpage.h"

#include "text/uitext.h"
#include "pages/cutoffnotice.h"
#include "pages/pageactivity.h"
#include "pages/pagerequest.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTime>
#include <QVBoxLayout>

// Builds the parts that test pages share: page layout, information bar, clock text, start command,
// stored combo choice and result sheet. These are free functions that keep no state of their own;
// startTest is the one that reaches the meter, and it reports through the label, notice and
// activity handed to it.
QVBoxLayout *testPageLayout(QWidget *page, QLabel *status, int spacing)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(spacing);
    status->setObjectName(QStringLiteral("testStatus"));
    layout->addWidget(status);
    return layout;
}

QLabel *testInfoBar(const QString &text)
{
    auto *bar = new QLabel(text);
    bar->setObjectName(QStringLiteral("infoBar"));
    bar->setWordWrap(true);
    return bar;
}

QString statusClock()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

bool startTest(QObject *page, KvTransport *transport, CutOffNotice *notice, quint8 command, const QString &busyText,
               const QString &doneText, PageActivity *activity)
{
    QLabel *status = notice->label();
    // The callbacks hold plain pointers to label, notice and activity, so these must live as long
    // as a reply can come.
    const bool sent = pageAction(
        page, transport, status, busyText, command, QByteArray(),
        [status, doneText, activity](const QByteArray &) {
            status->setText(doneText);
            activity->update(true);
        },
        [transport, notice, activity](const QString &message) {
            notice->showFailure(transport, uiText("启动失败: %1").arg(message));
            activity->update(false);
        });
    activity->update(sent);
    return sent;
}

void selectStoredIndex(QComboBox *combo, const QString &key)
{
    bool ok = false;
    // A missing key reads as 0 and picks the first item; text that is no number clears ok and
    // leaves the selection alone.
    const int index = QSettings().value(key, 0).toInt(&ok);
    if (ok && index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

ExportTable itemTable(const QList<MetricCardText> &items, const QStringList &values)
{
    ExportTable table;
    table.headers = QStringList { uiText("项目"), uiText("数值"), uiText("单位") };
    table.widths = QList<int> { 28, 16, 10 };
    // values.value(i) is an empty text past the end, so a short value list still gives one row per
    // item.
    for (int i = 0; i < items.size(); ++i)
        table.rows.append({ uiText(items.at(i).name), values.value(i), uiText(items.at(i).unit) });
    return table;
}
