// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QIODevice;

// Writes a ZIP archive onto a seekable device as the member bytes come:
// the local header goes out first with CRC and sizes left open, the data
// follows in pieces, and the header is completed by seeking back once the
// member ends. A member is stored (its bytes as they are, the CRC-32 kept
// up to date here) or deflated (compressed pieces, each with the CRC-32
// and size of the bytes it holds). Every member carries the fixed
// 1980-01-01 timestamp, so the bytes depend only on the members.
//
// An archive past 4 GiB needs ZIP64 records for the offsets beyond that
// point (the central directory and its end record). A stored member is
// limited to 4 GiB - 2 bytes, since all ones in a size field means the size
// is in a ZIP64 field, which readers then look for; writing more fails. A
// deflated member has no such limit: its local header keeps room for a
// ZIP64 field with both sizes, filled in only when a size needs it, so
// every other archive has no ZIP64 field at all.
class ZipStreamWriter
{
public:
    static constexpr quint64 Zip64Limit = 0xFFFFFFFFu;

    // zip64From: offsets from this one on are written as ZIP64 values.
    // Only tests lower it, to exercise those records on small archives.
    explicit ZipStreamWriter(QIODevice *out, quint64 zip64From = Zip64Limit);

    enum class Method { Stored, Deflated };

    bool beginMember(const QString &name, Method method = Method::Stored);
    // The bytes of a stored member.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // The next piece of a deflated member's data, holding `size` bytes
    // whose CRC-32 is `crc`.
    bool writeDeflated(const QByteArray &compressed, quint32 crc, qint64 size);
    bool endMember();
    // A whole member at once.
    bool addMember(const QString &name, const QByteArray &data);
    // The central directory and the end records; the device stays open.
    bool finish();

    // False once anything failed: a device error, a member too large or a
    // call out of order. Later calls do nothing.
    bool ok() const { return m_ok; }

private:
    struct Member
    {
        QByteArray name;
        Method method = Method::Stored;
        quint32 crc = 0;
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint64 offset = 0;
        bool zip64Sizes = false;
    };

    bool put(const char *data, qint64 size);
    bool put(const QByteArray &bytes) { return put(bytes.constData(), bytes.size()); }
    bool patch(quint64 at, const QByteArray &bytes);
    bool fail();
    bool needsZip64(quint64 value) const { return value >= m_zip64From; }

    QIODevice *m_out;
    quint64 m_zip64From;
    quint64 m_position = 0;
    QVector<Member> m_members;
    bool m_inMember = false;
    quint64 m_dataStart = 0;
    bool m_ok = true;
};
