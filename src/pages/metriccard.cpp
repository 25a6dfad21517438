// SPDX-License-Identifier: GPL-3.0-or-later
#include "metriccard.h"

#include "text/uitext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// Builds result cards and hands back only their value labels, which the caller keeps to fill in
// readings. Adding the inner row to the card's layout makes the card the parent of the value
// label. The grid builder relies on that to get from the returned label back to the whole card.
QLabel *makeMetricCard(const QString &name, const QString &unit, int valueFontPx)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("metricCell"));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(16, 14, 16, 14);
    box->setSpacing(6);

    auto *nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("metricName"));
    box->addWidget(nameLabel);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *value = new QLabel(QStringLiteral("--"));
    value->setObjectName(QStringLiteral("metricValue"));
    value->setStyleSheet(QStringLiteral("font-size:%1px;").arg(valueFontPx));
    row->addWidget(value);
    auto *unitLabel = new QLabel(unit);
    unitLabel->setObjectName(QStringLiteral("metricUnit"));
    row->addWidget(unitLabel, 0, Qt::AlignBottom);
    row->addStretch(1);
    box->addLayout(row);
    // Name and value keep to the top, level across a row of cards.
    box->addStretch(1);
    return value;
}

QList<QLabel *> addMetricCards(QGridLayout *grid, const QList<MetricCardText> &cards, int valueFontPx)
{
    grid->setSpacing(12);
    QList<QLabel *> values;
    for (int i = 0; i < cards.size(); ++i) {
        QLabel *value = makeMetricCard(uiText(cards.at(i).name), uiText(cards.at(i).unit), valueFontPx);
        // Index i runs left to right, then down: card 4 lands in row 1, column 1. The grid takes
        // the card, not the bare label.
        grid->addWidget(value->parentWidget(), i / 3, i % 3);
        values << value;
    }
    return values;
}
