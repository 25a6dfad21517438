// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One position of a data block: fixed key, translated name, unit and
// display group.
struct MeasurementItem {
    QString key;
    QString name;
    QString unit;
    QString group;
};

// The three readable data blocks (0x9A, 0x99, 0x98). Built once, in the
// language of the run; callers get implicitly shared copies.
QList<MeasurementItem> fullItemList();
QList<MeasurementItem> partialItemList53();
QList<MeasurementItem> partialItemList10();

// The item list that belongs to a data-block command; the full list for
// anything but 0x99 and 0x98.
QList<MeasurementItem> itemListForCommand(quint8 command);
// Whether the command reads one of the three data blocks.
bool isDataBlockCommand(quint8 command);

// Display groups in display order (translated).
QStringList displayGroups();

// Items that keep their block position but are never shown as cards.
bool isHiddenItem(const QString &key);

// Item i of the list is the little-endian float32 at frame byte 3 + 4i;
// positions past the end of a short frame read as 0.
QHash<QString, float> decodeDataBlock(const QByteArray &frame, const QList<MeasurementItem> &items);
// The value of item `index` of a data block reply.
float dataBlockValue(const QByteArray &frame, int index);
