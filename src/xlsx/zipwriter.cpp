#include "zipwriter.h"

#include <array>

namespace {

using CrcTable = std::array<quint32, 256>;

CrcTable makeCrcTable()
{
    CrcTable table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Fixed header fields shared by local and central records.
constexpr quint16 VersionNeeded = 20;
constexpr quint16 FlagUtf8Name = 0x0800;
constexpr quint16 MethodStored = 0;
constexpr quint16 DosTimeMidnight = 0;
constexpr quint16 DosDate1980 = 0x0021;
constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndRecordSize = 22;

// Appends little-endian fields into a buffer whose final size is known.
class LeWriter
{
public:
    explicit LeWriter(QByteArray &out) : m_out(out) {}
    void u16(quint32 v)
    {
        m_out.append(char(v & 0xFF));
        m_out.append(char((v >> 8) & 0xFF));
    }
    void u32(quint32 v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }

private:
    QByteArray &m_out;
};

struct MemberInfo
{
    QByteArray name;
    quint32 crc;
    quint32 size;
    quint32 offset;
};

// Version needed, flags, method, time, date, CRC, sizes, name and extra
// lengths: the run both record kinds carry in the same order.
void appendCommonFields(LeWriter &w, const MemberInfo &m)
{
    w.u16(VersionNeeded);
    w.u16(FlagUtf8Name);
    w.u16(MethodStored);
    w.u16(DosTimeMidnight);
    w.u16(DosDate1980);
    w.u32(m.crc);
    w.u32(m.size);
    w.u32(m.size);
    w.u16(quint32(m.name.size()));
    w.u16(0);
}

} // namespace

quint32 crc32(const QByteArray &data)
{
    static const CrcTable table = makeCrcTable();
    quint32 c = 0xFFFFFFFFu;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const auto *const end = p + data.size();
    for (; p != end; ++p)
        c = table[(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray buildStoredZip(const QList<ZipEntry> &entries)
{
    QList<MemberInfo> members;
    members.reserve(entries.size());
    qsizetype total = EndRecordSize;
    for (const ZipEntry &e : entries) {
        MemberInfo m{e.name.toUtf8(), crc32(e.data), quint32(e.data.size()), 0};
        total += LocalHeaderSize + CentralHeaderSize + 2 * m.name.size() + e.data.size();
        members.append(m);
    }

    QByteArray out;
    out.reserve(int(total));
    LeWriter w(out);

    for (int i = 0; i < entries.size(); ++i) {
        MemberInfo &m = members[i];
        m.offset = quint32(out.size());
        w.u32(0x04034B50);
        appendCommonFields(w, m);
        out.append(m.name);
        out.append(entries.at(i).data);
    }

    const quint32 centralStart = quint32(out.size());
    for (const MemberInfo &m : qAsConst(members)) {
        w.u32(0x02014B50);
        w.u16(20); // made by: MS-DOS attribute compatibility, version 2.0
        appendCommonFields(w, m);
        w.u16(0); // comment length
        w.u16(0); // disk number start
        w.u16(0); // internal attributes
        w.u32(0); // external attributes
        w.u32(m.offset);
        out.append(m.name);
    }

    const quint32 centralSize = quint32(out.size()) - centralStart;
    w.u32(0x06054B50);
    w.u16(0);
    w.u16(0);
    w.u16(quint32(entries.size()));
    w.u16(quint32(entries.size()));
    w.u32(centralSize);
    w.u32(centralStart);
    w.u16(0);
    return out;
}
