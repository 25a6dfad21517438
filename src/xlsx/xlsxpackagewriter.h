// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "zipstreamwriter.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

class ParallelDeflate;

// How a package is written. Only benchmarks and tests change these.
struct XlsxPackageOptions
{
    // Every member stored and streamed straight to the file, as the writer
    // did before it deflated.
    static constexpr qint64 NeverDeflate = std::numeric_limits<qint64>::max();

    // A member larger than this many bytes is deflated, a smaller one
    // stored (see XlsxPackageWriter).
    qint64 deflateAbove = qint64(16) << 20;
    // Offsets and deflated sizes from this one on are written the ZIP64
    // way (see ZipStreamWriter).
    quint64 zip64From = ZipStreamWriter::Zip64Limit;
};

// A workbook package written as a stream: the workbook and its
// relationships, then the worksheets one after the other, each in as many
// pieces as the caller likes, then the style part, the content types and
// the package relationships. Everything goes to a temporary file beside the
// target, which replaces the target only when the whole archive reached
// the disk; a failed, cancelled or abandoned package leaves any previous
// file as it was and no temporary file behind, and the system's reason in
// lastWorkbookError().
//
// Members up to 16 MiB are stored, so the ordinary workbooks stay small to
// write and byte for byte what they always were; larger ones (a long
// table's worksheets) are deflated on up to four threads while the caller
// goes on with the next rows.
class XlsxPackageWriter
{
public:
    explicit XlsxPackageWriter(const QString &path, const XlsxPackageOptions &options = XlsxPackageOptions());
    // Not finished: the package is dropped.
    ~XlsxPackageWriter();

    // Called about every 10 ms while the writer waits for its threads or
    // for the disk, so an event loop can run meanwhile; returning false
    // cancels the package. Without one the writer just waits.
    void setWaitHandler(const std::function<bool()> &serve) { m_serve = serve; }

    // Opens the temporary file and writes the workbook part for sheets of
    // these names, and its relationships (with a style part or without).
    bool begin(const QStringList &sheetNames, bool withStyles);
    // The next worksheet member, "xl/worksheets/sheet<n>.xml".
    bool beginSheet();
    bool write(const QByteArray &piece);
    bool endSheet();
    // The style part (when announced), content types and package
    // relationships, then replaces the target. False when any step failed,
    // the wait handler cancelled or fewer sheets were written than
    // announced.
    bool finish(const QByteArray &stylesXml = QByteArray());
    // Drops the package; the target stays as it was.
    void cancel();

    // The threads a deflated member is compressed on: one per core this
    // process may run on (taskset, cgroups), at most four.
    static int deflateThreads();

private:
    void step();
    void recordFailure();
    bool failed();
    bool deflates(qint64 memberSize) const;
    bool beginPart(const QString &name);
    bool writePart(const char *data, qint64 size);
    bool endPart();
    bool addPart(const QString &name, const QByteArray &data);
    bool startDeflating();
    bool deflatePiece(const QByteArray &piece, bool last);
    // Writes the compressed pieces that are ready, in order, waiting up to
    // waitMs for the first.
    bool writeDeflated(int waitMs);
    bool serve();
    bool syncToDisk();

    QSaveFile m_file;
    ZipStreamWriter m_zip;
    XlsxPackageOptions m_options;
    std::function<bool()> m_serve;
    QStringList m_sheetNames;
    bool m_withStyles = false;
    int m_sheetsStarted = 0;
    bool m_open = false;

    // The member being written: its name and size so far, the pieces held
    // while it may still be stored, and the piece being filled.
    QString m_partName;
    qint64 m_partSize = 0;
    bool m_inPart = false;
    bool m_storing = false; // never deflated: straight to the file, nothing held
    bool m_deflating = false; // decided: deflated
    QList<QByteArray> m_held;
    QByteArray m_piece;
    std::unique_ptr<ParallelDeflate> m_deflate;
};
