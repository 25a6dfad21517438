// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// One curve kept as the evidence behind a result: the samples as the meter
// delivered them, compactly (little-endian float32 or int16), with what it
// takes to draw them again.
struct ArchiveCurve
{
    enum class Format { Float32 = 0, Int16 = 1 };

    // "step-up", "step-down", "setting", "record": one of each per entry.
    QString kind;
    QString name;          // the page's series name, e.g. "电压曲线"
    QString unit;          // "V", "Hz", "A"; the page's text for raw codes
    double sampleRate = 0; // points per second; 0 when the axis counts points
    double scale = 1;      // value = stored sample × scale
    Format format = Format::Float32;
    QByteArray samples;
    // The meter's result values that came with the curve, by field name.
    QJsonObject meta;

    static ArchiveCurve fromFloats(const QVector<float> &values);
    static ArchiveCurve fromCodes(const QVector<qint16> &codes);
    int count() const;
    // Each sample × scale.
    QVector<double> values() const;
};

// A report file as it was delivered, byte for byte.
struct ArchiveFile
{
    qint64 id = 0;     // from the store; 0 for one not yet stored
    QString key;       // unique per delivered file, so a resend adds it once
    QDateTime written; // the date and time the report prints
    QString kind;      // "xlsx" or "pdf"
    QString name;      // the file name it was saved under, without folders
    qint64 size = 0;
    QByteArray data;   // empty in listings
};

// An entry as the list shows it, plus what is kept beside the report.
struct ArchiveEntry
{
    qint64 id = 0;   // given by the store
    QString session; // unique per test session, chosen by the program
    QDateTime created;
    QDateTime updated;
    QString model;            // 机组型号
    QString serial;           // 机组编号
    QString performanceClass; // G1 .. G4
    QString verdict;          // the verdict's overall line
    QString tester;           // 试验人员
    QString programVersion;
    QString station; // the PC's name
    QString port;    // the serial port of the meter
    double meterVoltage = 0;   // the meter's rated values, 0 when never read
    double meterFrequency = 0;
    int fileCount = 0;
};

// What one write of a session carries: the entry, the report page's data
// (a JSON document the report side reads and writes), the curves read in
// the session (each replaces the entry's curve of that kind) and the
// report files delivered since the last write (added to the entry's).
struct ArchiveRecord
{
    ArchiveEntry entry;
    QByteArray report;
    QVector<ArchiveCurve> curves;
    QVector<ArchiveFile> files;

    // A self-contained form for the outbox; fromBytes gives false for
    // bytes it cannot read.
    QByteArray toBytes() const;
    static bool fromBytes(const QByteArray &bytes, ArchiveRecord *record);
};

// The list's filter: serial or model containing the text (any case,
// blanks around it ignored), and the local day of creation within from ..
// to where those are valid. The list is read once and filtered here, so a
// search answers at once as one types, also from a server far away.
struct ArchiveFilter
{
    QString text;
    QDate from;
    QDate to;

    // The entries that pass, in their order.
    QVector<ArchiveEntry> apply(const QVector<ArchiveEntry> &entries) const;
};
