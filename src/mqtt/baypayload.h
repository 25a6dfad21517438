// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/measurementitem.h"
#include "mqtt/bayactivity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The JSON messages a bay publishes (UTF-8, compact; times ISO 8601 with
// milliseconds and the zone offset).

// <prefix>/<bay>/state
struct BayState
{
    bool online = true;
    QString link;    // "connected", "reconnecting" or "disconnected"
    QString port;    // empty: none (null)
    QString program; // the program and its version
    QDateTime since; // when the link came to this state
};

QByteArray statePayload(const BayState &state);
// The broker's word for a bay that went without saying goodbye.
QByteArray willPayload();

// <prefix>/<bay>/live: every item of the block that the live page shows,
// by catalogue key, in the unit and with the decimals the page shows it;
// a value that is not a number is null. Taken at msecsSinceEpoch. Written
// for the GUI thread, which builds one with every live reading: a few
// microseconds.
QByteArray livePayload(qint64 msecsSinceEpoch, const QList<MeasurementItem> &items, const QByteArray &frame);

// <prefix>/<bay>/activity, with the set on test (empty: null).
QByteArray activityPayload(const BayActivity::Activity &activity, const QString &model, const QString &serial);

// <prefix>/<bay>/report
struct BayReport
{
    QDateTime time;
    QString model;
    QString serial;
    QString performanceClass;
    QString conclusion; // "pass", "fail" or "incomplete"
    QString verdict;    // the verdict's overall line
    qint64 archiveId = 0; // 0: not archived (null)
};

QByteArray reportPayload(const BayReport &report);

// "2025-05-20T10:02:03.123+08:00"
QString isoTime(const QDateTime &time);
// The same for the local time of an instant, "Z" for a zone at UTC.
QByteArray isoLocalTime(qint64 msecsSinceEpoch);
