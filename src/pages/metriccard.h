// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

class QGridLayout;
class QLabel;

// A result card of the test pages ("metricCell"): the name above, the value
// ("metricValue", "--" until filled, valueFontPx pixels high) with its unit
// ("metricUnit") below. Returns the value label; the card is its parent.
QLabel *makeMetricCard(const QString &name, const QString &unit, int valueFontPx = 26);

// Name and unit of a card, source texts (translated when built).
struct MetricCardText
{
    const char *name;
    const char *unit; // nullptr: none
};

// The cards three to a row in the grid (spacing 12), in order; returns
// their value labels in the same order.
QList<QLabel *> addMetricCards(QGridLayout *grid, const QList<MetricCardText> &cards, int valueFontPx);
