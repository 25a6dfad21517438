// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipwriter.h"

#include "zipstreamwriter.h"

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cstring>

namespace {

// Eight tables: the CRC of a byte followed by 0 ... 7 zero bytes, so eight
// input bytes take eight independent lookups instead of a chain of eight.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

// Table 0 is computed bit by bit; each further table takes the entry of the one before it through
// one more zero byte, so the tables must be filled in rising order.
CrcTables makeCrcTables()
{
    CrcTables t{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (quint32 n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

// Copying avoids a misaligned read, as the data may start at any address.
quint32 load32(const uchar *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

} // namespace

quint32 crc32(const char *data, qint64 size, quint32 previous)
{
    static const CrcTables t = makeCrcTables();
    // Undoes the inversion of the last return, so a CRC can be continued piece by piece; 0 starts
    // a new one.
    quint32 c = ~previous;
    const auto *p = reinterpret_cast<const uchar *>(data);
    for (; size >= 8; size -= 8, p += 8) {
        // The running CRC is mixed into the first four bytes. The first byte has seven more behind
        // it in the block, hence table 7, and the last has none, hence table 0.
        const quint32 lo = load32(p) ^ c;
        const quint32 hi = load32(p + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; size > 0; --size, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

quint32 crc32(const QByteArray &data)
{
    return crc32(data.constData(), data.size());
}

quint32 crc32Combine(quint32 first, quint32 second, qint64 secondSize)
{
    return quint32(crc32_combine(first, second, z_off_t(secondSize)));
}

QByteArray buildStoredZip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    // 22 bytes for the end record; per entry 30 for the local header and 46 for the directory
    // record, with the name in both.
    qsizetype total = 22;
    for (const ZipEntry &e : entries)
        total += 76 + 2 * e.name.toUtf8().size() + e.data.size();
    out.reserve(int(total));
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    ZipStreamWriter zip(&buffer);
    for (const ZipEntry &e : entries)
        zip.addMember(e.name, e.data);
    zip.finish();
    return out;
}
