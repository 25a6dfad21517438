/*
 * Turns an archive record into one byte string and back, and packs curve samples into
 * little-endian bytes. The stream holds a magic number and a format, then the entry, the report,
 * the curves and the files, both lists led by their count. It carries no field names, so writer
 * and reader must pass through the same fields in the same order and types. Sample bytes travel as
 * stored; scale is applied only when a curve's values are read.
 */
#include "archiverecord.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QtEndian>

#include <cstring>

namespace {

// Bumped when the outbox form changes; an older program leaves a newer
// record queued rather than misreading it.
constexpr quint32 RecordMagic = 0x4B564152; // "KVAR"
constexpr quint16 RecordFormat = 1;

QDataStream &operator<<(QDataStream &out, const ArchiveEntry &e)
{
    return out << e.session << e.created << e.updated << e.model << e.serial << e.performanceClass << e.verdict
               << e.tester << e.programVersion << e.station << e.port << e.meterVoltage << e.meterFrequency;
}

QDataStream &operator>>(QDataStream &in, ArchiveEntry &e)
{
    return in >> e.session >> e.created >> e.updated >> e.model >> e.serial >> e.performanceClass >> e.verdict
        >> e.tester >> e.programVersion >> e.station >> e.port >> e.meterVoltage >> e.meterFrequency;
}

} // namespace

ArchiveCurve ArchiveCurve::fromFloats(const QVector<float> &values)
{
    ArchiveCurve curve;
    curve.format = Format::Float32;
    curve.samples.resize(values.size() * 4);
    char *out = curve.samples.data();
    for (float v : values) {
        quint32 bits;
        // Copies the bit pattern so that the byte order is changed on an integer, not on a float;
        // 1.0f is stored as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        qToLittleEndian(bits, out);
        out += 4;
    }
    return curve;
}

// Stores the raw codes and leaves scale at its default. values() multiplies by it: code 200 with
// scale 0.5 reads as 100.
ArchiveCurve ArchiveCurve::fromCodes(const QVector<qint16> &codes)
{
    ArchiveCurve curve;
    curve.format = Format::Int16;
    curve.samples.resize(codes.size() * 2);
    char *out = curve.samples.data();
    for (qint16 code : codes) {
        qToLittleEndian(code, out);
        out += 2;
    }
    return curve;
}

int ArchiveCurve::count() const
{
    // Whole samples only: 7 bytes of Int16 count as 3, so values() does not read past the end.
    return samples.size() / (format == Format::Int16 ? 2 : 4);
}

QVector<double> ArchiveCurve::values() const
{
    QVector<double> out(count());
    const char *at = samples.constData();
    for (int i = 0; i < out.size(); ++i) {
        if (format == Format::Int16) {
            out[i] = qFromLittleEndian<qint16>(at + 2 * i) * scale;
        } else {
            const quint32 bits = qFromLittleEndian<quint32>(at + 4 * i);
            float v;
            std::memcpy(&v, &bits, 4);
            out[i] = v * scale;
        }
    }
    return out;
}

QByteArray ArchiveRecord::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed because the encoding of Qt types depends on the stream version; fromBytes has to set
    // the same one.
    out.setVersion(QDataStream::Qt_5_12);
    out << RecordMagic << RecordFormat << entry << report;
    out << quint32(curves.size());
    for (const ArchiveCurve &c : curves) {
        out << c.kind << c.name << c.unit << c.sampleRate << c.scale << qint32(c.format) << c.samples
            << QJsonDocument(c.meta).toJson(QJsonDocument::Compact);
    }
    out << quint32(files.size());
    for (const ArchiveFile &f : files)
        out << f.key << f.written << f.kind << f.name << f.data;
    return bytes;
}

// Fills a local record and assigns *record only at the end, so a false return leaves the caller's
// record as it was.
bool ArchiveRecord::fromBytes(const QByteArray &bytes, ArchiveRecord *record)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    quint32 magic = 0;
    quint16 format = 0;
    in >> magic >> format;
    if (magic != RecordMagic || format != RecordFormat)
        return false;
    ArchiveRecord r;
    in >> r.entry >> r.report;
    quint32 count = 0;
    in >> count;
    // Each curve takes more than a few bytes: a count beyond that is damage.
    if (in.status() != QDataStream::Ok || count > quint32(bytes.size()))
        return false;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ArchiveCurve c;
        qint32 curveFormat = 0;
        QByteArray meta;
        in >> c.kind >> c.name >> c.unit >> c.sampleRate >> c.scale >> curveFormat >> c.samples >> meta;
        c.format = curveFormat == int(ArchiveCurve::Format::Int16) ? ArchiveCurve::Format::Int16
                                                                   : ArchiveCurve::Format::Float32;
        c.meta = QJsonDocument::fromJson(meta).object();
        r.curves.append(c);
    }
    in >> count;
    // Also catches a curve loop that stopped early, since a stream's error status stays set.
    if (in.status() != QDataStream::Ok || count > quint32(bytes.size()))
        return false;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ArchiveFile f;
        in >> f.key >> f.written >> f.kind >> f.name >> f.data;
        // The size is not in the stream, so it is taken from the bytes read.
        f.size = f.data.size();
        r.files.append(f);
    }
    if (in.status() != QDataStream::Ok)
        return false;
    *record = r;
    return true;
}
