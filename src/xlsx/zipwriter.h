// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One member of a ZIP package: its path inside the package (forward
// slashes, no leading slash, written as UTF-8) and its bytes.
struct ZipEntry
{
    QString name;
    QByteArray data;
};

// The ZIP / IEEE 802.3 CRC-32; empty data gives 0.
quint32 crc32(const QByteArray &data);

// The same, continued: the CRC-32 of the bytes that gave `previous`
// followed by these, so a member can be checked piece by piece.
quint32 crc32(const char *data, qint64 size, quint32 previous = 0);

// The CRC-32 of two runs of bytes one after the other, from the CRC-32 of
// each and the length of the second, so pieces checked apart give the CRC
// of the whole.
quint32 crc32Combine(quint32 first, quint32 second, qint64 secondSize);

// A complete ZIP archive of the entries, in list order, every member stored
// uncompressed with a fixed 1980-01-01 timestamp, so the same entries always
// give the same bytes. Never touches a file.
QByteArray buildStoredZip(const QList<ZipEntry> &entries);
