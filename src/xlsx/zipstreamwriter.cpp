// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipstreamwriter.h"

#include "zipwriter.h"

#include <QIODevice>

namespace {

// Writes ZIP records by hand, little-endian, onto a device that can seek. Members go out one at a
// time: beginMember() writes a header with open fields, the write calls append data, and
// endMember() seeks back to fill in the header. finish() then writes the central directory from
// the list of members gathered on the way. The calls share the tracked end position and a failure
// flag that stays set, so a caller may check the outcome once at the end.
constexpr quint32 LocalSignature = 0x04034B50;
constexpr quint32 CentralSignature = 0x02014B50;
constexpr quint32 EndSignature = 0x06054B50;
constexpr quint32 Zip64EndSignature = 0x06064B50;
constexpr quint32 Zip64LocatorSignature = 0x07064B50;
constexpr quint16 Version20 = 20;
constexpr quint16 Version45 = 45; // ZIP64
constexpr quint16 FlagUtf8Name = 0x0800;
constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflated = 8;
constexpr quint16 DosTimeMidnight = 0;
constexpr quint16 DosDate1980 = 0x0021;
constexpr quint16 Zip64ExtraTag = 0x0001;
// The room a deflated member's local header keeps for a ZIP64 field of
// both sizes: an extra field of this tag, which readers skip, until a size
// needs it.
constexpr quint16 RoomExtraTag = 0x564B; // "KV"
constexpr int Zip64SizesBytes = 16;
constexpr int VersionFieldOffset = 4; // in the local header
// Signature (4 bytes), version, flags, method, time and date (2 bytes each) come first: 4 + 5 * 2
// = 14.
constexpr int CrcFieldOffset = 14;
constexpr int LocalHeaderBytes = 30;
constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 Max16 = 0xFFFF;

// Low byte first, as ZIP stores its numbers; the wider helpers build on this one.
void u16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void u32(QByteArray &out, quint32 v)
{
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

void u64(QByteArray &out, quint64 v)
{
    u32(out, quint32(v & Max32));
    u32(out, quint32(v >> 32));
}

// Version needed to extra-field length: the run both record kinds carry in
// the same order.
void commonFields(QByteArray &out, quint16 version, quint16 method, quint32 crc, quint32 compressedSize,
                  quint32 size, int nameLength, int extraLength)
{
    u16(out, version);
    u16(out, FlagUtf8Name);
    u16(out, method);
    u16(out, DosTimeMidnight);
    u16(out, DosDate1980);
    u32(out, crc);
    u32(out, compressedSize);
    u32(out, size);
    u16(out, quint32(nameLength));
    u16(out, quint32(extraLength));
}

} // namespace

// The threshold can be lowered but not raised: a value of 0xFFFFFFFF or more does not fit a plain
// 32-bit field.
ZipStreamWriter::ZipStreamWriter(QIODevice *out, quint64 zip64From)
    : m_out(out), m_zip64From(qMin<quint64>(zip64From, Zip64Limit))
{
    // Offsets count from the start of the device, so bytes already in front of the archive are
    // included in them.
    m_position = quint64(out->pos());
}

bool ZipStreamWriter::fail()
{
    m_ok = false;
    return false;
}

// The position moves only after a complete write, so it marks the end of the data written through
// here.
bool ZipStreamWriter::put(const char *data, qint64 size)
{
    if (m_out->write(data, size) != size)
        return fail();
    m_position += quint64(size);
    return true;
}

// Leaves the device positioned inside the archive and m_position untouched; endMember() seeks back
// to the end after its last patch.
bool ZipStreamWriter::patch(quint64 at, const QByteArray &bytes)
{
    return (m_out->seek(qint64(at)) && m_out->write(bytes) == bytes.size()) || fail();
}

bool ZipStreamWriter::beginMember(const QString &name, Method method)
{
    if (!m_ok || m_inMember)
        return fail();
    Member m;
    m.name = name.toUtf8();
    m.method = method;
    m.offset = m_position;
    const bool deflated = method == Method::Deflated;
    // 4 bytes of tag and length plus two 8-byte sizes, 20 bytes in all.
    const int extraLength = deflated ? 4 + Zip64SizesBytes : 0;
    QByteArray header;
    header.reserve(LocalHeaderBytes + m.name.size() + extraLength);
    u32(header, LocalSignature);
    // CRC and sizes are filled in by endMember().
    commonFields(header, needsZip64(m.offset) ? Version45 : Version20, deflated ? MethodDeflated : MethodStored, 0,
                 0, 0, m.name.size(), extraLength);
    header.append(m.name);
    if (deflated) {
        u16(header, RoomExtraTag);
        u16(header, Zip64SizesBytes);
        header.append(Zip64SizesBytes, '\0');
    }
    m_members.append(m);
    m_inMember = true;
    if (!put(header))
        return false;
    // Set once the header is out, so that endMember() gets the compressed size as the distance
    // from here to the end.
    m_dataStart = m_position;
    return true;
}

bool ZipStreamWriter::write(const char *data, qint64 size)
{
    if (!m_ok || !m_inMember || m_members.last().method != Method::Stored)
        return fail();
    if (size <= 0)
        return true;
    Member &m = m_members.last();
    m.size += quint64(size);
    // Checked before the piece is written, so bytes beyond the limit do not reach the device.
    if (m.size >= Max32)
        return fail();
    m.crc = crc32(data, size, m.crc);
    return put(data, size);
}

bool ZipStreamWriter::writeDeflated(const QByteArray &compressed, quint32 crc, qint64 size)
{
    if (!m_ok || !m_inMember || m_members.last().method != Method::Deflated || size < 0)
        return fail();
    Member &m = m_members.last();
    // The pieces must come in data order, as the combined CRC depends on it. The size that counts
    // here is that of the uncompressed bytes.
    m.crc = crc32Combine(m.crc, crc, size);
    m.size += quint64(size);
    return put(compressed);
}

bool ZipStreamWriter::endMember()
{
    if (!m_ok || !m_inMember)
        return fail();
    m_inMember = false;
    Member &m = m_members.last();
    m.compressedSize = m_position - m_dataStart;
    m.zip64Sizes = m.method == Method::Deflated && (needsZip64(m.size) || needsZip64(m.compressedSize));
    QByteArray fields;
    u32(fields, m.crc);
    u32(fields, m.zip64Sizes ? Max32 : quint32(m.compressedSize));
    u32(fields, m.zip64Sizes ? Max32 : quint32(m.size));
    // One patch of 12 bytes covers CRC, compressed size and size, which lie next to each other in
    // the header.
    if (!patch(m.offset + CrcFieldOffset, fields))
        return false;
    if (m.zip64Sizes) {
        QByteArray version;
        u16(version, Version45);
        QByteArray extra;
        u16(extra, Zip64ExtraTag);
        u16(extra, Zip64SizesBytes);
        u64(extra, m.size);
        u64(extra, m.compressedSize);
        // The field has the same 20 bytes as the reserved room and replaces it in place, so the
        // member data behind it does not move.
        if (!patch(m.offset + VersionFieldOffset, version)
            || !patch(m.offset + LocalHeaderBytes + quint64(m.name.size()), extra))
            return false;
    }
    // Without this the next member would overwrite the data of this one.
    return m_out->seek(qint64(m_position)) || fail();
}

bool ZipStreamWriter::addMember(const QString &name, const QByteArray &data)
{
    return beginMember(name) && write(data) && endMember();
}

// Builds the directory and the end records in memory and writes them in one go. It fails while a
// member is still open, because that member's sizes are not known yet.
bool ZipStreamWriter::finish()
{
    if (!m_ok || m_inMember)
        return fail();
    const quint64 centralStart = m_position;
    QByteArray out;
    for (const Member &m : qAsConst(m_members)) {
        // A ZIP64 field holds, in this order, the values too large for
        // their own fields.
        const bool zip64Offset = needsZip64(m.offset);
        // With both sizes and the offset this is 16 + 8 = 24 bytes, and the extra field is 28 long
        // with its tag and length.
        const int zip64Bytes = (m.zip64Sizes ? Zip64SizesBytes : 0) + (zip64Offset ? 8 : 0);
        const quint16 version = zip64Bytes > 0 ? Version45 : Version20;
        u32(out, CentralSignature);
        u16(out, version); // made by: MS-DOS attribute compatibility
        commonFields(out, version, m.method == Method::Deflated ? MethodDeflated : MethodStored, m.crc,
                     m.zip64Sizes ? Max32 : quint32(m.compressedSize), m.zip64Sizes ? Max32 : quint32(m.size),
                     m.name.size(), zip64Bytes > 0 ? 4 + zip64Bytes : 0);
        u16(out, 0); // comment length
        u16(out, 0); // disk number start
        u16(out, 0); // internal attributes
        u32(out, 0); // external attributes
        u32(out, zip64Offset ? Max32 : quint32(m.offset));
        out.append(m.name);
        if (zip64Bytes > 0) {
            u16(out, Zip64ExtraTag);
            u16(out, quint32(zip64Bytes));
            if (m.zip64Sizes) {
                u64(out, m.size);
                u64(out, m.compressedSize);
            }
            if (zip64Offset)
                u64(out, m.offset);
        }
    }
    const quint64 centralSize = quint64(out.size());
    const quint64 count = quint64(m_members.size());
    // One value that does not fit is enough to require the ZIP64 records; for the count the limit
    // is 65535.
    const bool zip64End = count >= Max16 || needsZip64(centralStart) || needsZip64(centralSize);
    if (zip64End) {
        // The ZIP64 end record directly follows the directory; the locator behind it tells readers
        // this offset.
        const quint64 recordStart = centralStart + centralSize;
        u32(out, Zip64EndSignature);
        // Two versions, two disk numbers and four 8-byte values: 2 * 2 + 2 * 4 + 4 * 8 = 44.
        u64(out, 44); // size of the rest of this record
        u16(out, Version45);
        u16(out, Version45);
        u32(out, 0); // this disk
        u32(out, 0); // disk of the central directory
        u64(out, count);
        u64(out, count);
        u64(out, centralSize);
        u64(out, centralStart);
        u32(out, Zip64LocatorSignature);
        u32(out, 0); // disk of the ZIP64 end record
        u64(out, recordStart);
        u32(out, 1); // number of disks
    }
    u32(out, EndSignature);
    u16(out, 0);
    u16(out, 0);
    // A field too small for its value holds all ones; the ZIP64 record
    // above has the value.
    const quint32 shortCount = count >= Max16 ? Max16 : quint32(count);
    u16(out, shortCount);
    u16(out, shortCount);
    u32(out, needsZip64(centralSize) ? Max32 : quint32(centralSize));
    u32(out, needsZip64(centralStart) ? Max32 : quint32(centralStart));
    u16(out, 0);
    return put(out);
}
