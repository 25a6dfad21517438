// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiverecord.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QtEndian>

#include <limits>


namespace {

// Bumped when the outbox form changes; an older program leaves a newer
// record queued rather than misreading it.
constexpr quint32 RecordMagic = 0x4B564152; // "KVAR"
constexpr quint16 RecordFormat = 1;

// The order of the fields is the stored form, so operator>> must read the same order, and a change
// here needs a new RecordFormat. id and fileCount are left out because the store works them out
// itself.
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

namespace {

// A fixed byte order makes the stored samples read alike on any machine. The buffer may start
// uninitialized as the conversion fills all of it: three int16 codes give 6 bytes.
template <typename T>
QByteArray littleEndian(const QVector<T> &values)
{
    QByteArray bytes(values.size() * int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian<T>(values.constData(), values.size(), bytes.data());
    return bytes;
}

template <typename T>
QVector<double> scaled(const QByteArray &bytes, double scale)
{
    // The division drops trailing bytes that make no whole sample: 7 bytes of int16 give 3 values.
    QVector<T> values(bytes.size() / int(sizeof(T)));
    qFromLittleEndian<T>(bytes.constData(), values.size(), values.data());
    QVector<double> out(values.size());
    for (int i = 0; i < values.size(); ++i)
        out[i] = values.at(i) * scale;
    return out;
}

} // namespace

ArchiveCurve ArchiveCurve::fromFloats(const QVector<float> &values)
{
    ArchiveCurve curve;
    curve.format = Format::Float32;
    curve.samples = littleEndian(values);
    return curve;
}

// The scale stays 1, so values() gives the bare codes until the caller sets another.
ArchiveCurve ArchiveCurve::fromCodes(const QVector<qint16> &codes)
{
    ArchiveCurve curve;
    curve.format = Format::Int16;
    curve.samples = littleEndian(codes);
    return curve;
}

int ArchiveCurve::count() const
{
    // 400 bytes are 200 samples of int16 or 100 of float32.
    return samples.size() / (format == Format::Int16 ? 2 : 4);
}

QVector<double> ArchiveCurve::values() const
{
    return format == Format::Int16 ? scaled<qint16>(samples, scale) : scaled<float>(samples, scale);
}

QVector<ArchiveEntry> ArchiveFilter::apply(const QVector<ArchiveEntry> &entries) const
{
    const QString needle = text.trimmed();
    // The days' bounds once, as instants: local times are dear to make.
    const qint64 first = from.isValid() ? QDateTime(from, QTime(0, 0)).toMSecsSinceEpoch()
                                        : std::numeric_limits<qint64>::min();
    // The end is the start of the day after `to` and is itself excluded, so with `to` on 5 May an
    // entry made at 23:59 that day passes and one at 00:00 on 6 May does not. Adding a day to the
    // date, not 24 hours, stays right when the clocks change.
    const qint64 end = to.isValid() ? QDateTime(to.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()
                                    : std::numeric_limits<qint64>::max();
    QVector<ArchiveEntry> kept;
    for (const ArchiveEntry &e : entries) {
        const qint64 at = e.created.toMSecsSinceEpoch();
        if (at < first || at >= end)
            continue;
        if (!needle.isEmpty() && !e.serial.contains(needle, Qt::CaseInsensitive)
            && !e.model.contains(needle, Qt::CaseInsensitive))
            continue;
        kept.append(e);
    }
    return kept;
}

QByteArray ArchiveRecord::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned, and the same in fromBytes, so that a record queued under one Qt version reads back
    // under another.
    out.setVersion(QDataStream::Qt_5_12);
    out << RecordMagic << RecordFormat << entry << report;
    out << quint32(curves.size());
    for (const ArchiveCurve &c : curves) {
        out << c.kind << c.name << c.unit << c.sampleRate << c.scale << qint32(c.format) << c.samples
            << QJsonDocument(c.meta).toJson(QJsonDocument::Compact);
    }
    out << quint32(files.size());
    // The size is not written; fromBytes takes it from the data.
    for (const ArchiveFile &f : files)
        out << f.key << f.written << f.kind << f.name << f.data;
    return bytes;
}

// Reads in exactly the order toBytes writes, into a record of its own. The caller's record is
// assigned at the very end, so it is unchanged when the result is false.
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
    // The status test ends the loop at the first short read, so a damaged count does not append
    // thousands of empty curves.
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
    // A stream keeps its first error, so this one test covers the curves above as well as the new
    // count.
    if (in.status() != QDataStream::Ok || count > quint32(bytes.size()))
        return false;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ArchiveFile f;
        in >> f.key >> f.written >> f.kind >> f.name >> f.data;
        f.size = f.data.size();
        r.files.append(f);
    }
    // Catches a last file that was cut short, which the loop itself has already appended.
    if (in.status() != QDataStream::Ok)
        return false;
    *record = r;
    return true;
}
