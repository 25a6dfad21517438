// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsx/paralleldeflate.h"
#include "xlsx/zipwriter.h"

#include <QtTest>

#include <zlib.h>

namespace {

// Checks that pieces compressed separately by ParallelDeflate join into valid raw deflate streams.
// Generated text and noise go through compress(), which submits the pieces, collects the results
// and rebuilds each stream with its checksum and length. inflateRaw() then unpacks the result with
// zlib alone, so the compressor is not judged by its own code. The generator state is passed by
// reference from call to call, so the order of the calls decides the data.
quint32 nextBits(quint32 &state)
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
    state = state * 1664525u + 1013904223u;
    return state;
}

// Sheet-like text: deflate makes dynamic blocks of it.
QByteArray text(int size, quint32 &state)
{
    QByteArray out;
    while (out.size() < size)
        out += "<c r=\"B" + QByteArray::number(nextBits(state) % 900000) + "\"><v>"
            + QByteArray::number(230.0 + (nextBits(state) % 100000) / 1e4, 'f', 6) + "</v></c>";
    // The loop adds whole cells and usually overshoots, so the end is cut to the exact size,
    // possibly inside a cell.
    out.truncate(size);
    return out;
}

// Random bytes: deflate can only store them.
QByteArray noise(int size, quint32 &state)
{
    QByteArray out(size, Qt::Uninitialized);
    // The top byte is used because the low bits of such a generator repeat after short periods,
    // which deflate could exploit.
    for (char &c : out)
        c = char(nextBits(state) >> 24);
    return out;
}

// zlib's own inflate of a whole raw stream; `complete` when it ended
// exactly at the last byte.
QByteArray inflateRaw(const QByteArray &stream, bool *complete)
{
    z_stream z{};
    *complete = false;
    // Negative window bits select raw deflate with a 32 KiB window and no zlib header or trailer,
    // so no checksum is verified here; the tests compare the CRC themselves.
    if (inflateInit2(&z, -15) != Z_OK)
        return QByteArray();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    QByteArray out;
    char chunk[65536];
    int rc = Z_OK;
    // The loop ends at the end of the stream or on an error. A truncated stream ends it too: with
    // no input left and no progress possible, inflate() returns Z_BUF_ERROR. Output is appended
    // before the code is looked at, so the last part is kept.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, int(sizeof chunk - z.avail_out));
    }
    *complete = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// One rebuilt stream: the joined compressed bytes, with the checksum and length of the data before
// compression.
struct Stream
{
    QByteArray data;
    quint32 crc = 0;
    qint64 size = 0;
};

// The pieces of each stream through the compressor, taken back as a
// writer takes them: whenever there is no room, and all at the end.
QList<Stream> compress(const QList<QList<QByteArray>> &streams, int threads)
{
    ParallelDeflate deflate(threads, 6);
    QList<Stream> out;
    QList<int> piecesLeft;
    for (const QList<QByteArray> &pieces : streams) {
        out << Stream();
        piecesLeft << pieces.size();
    }
    int current = 0;
    const auto takeOne = [&] {
        ParallelDeflate::Piece piece;
        if (!deflate.take(piece, 10000) || !piece.ok)
            return false;
        // Results carry no stream number, so they are assigned by counting, which relies on their
        // coming back in the order of submission. With counts 2, 1, 3 the third result finds 0
        // left for stream 0 and moves on to stream 1.
        while (piecesLeft.at(current) == 0)
            ++current;
        Stream &s = out[current];
        s.data += piece.data;
        // Combining needs the uncompressed length of the piece being appended, not its compressed
        // one.
        s.crc = crc32Combine(s.crc, piece.crc, piece.rawSize);
        s.size += piece.rawSize;
        --piecesLeft[current];
        return true;
    };
    for (const QList<QByteArray> &pieces : streams) {
        for (int i = 0; i < pieces.size(); ++i) {
            // Results must be taken to free room before the next submit. If that fails, the empty
            // list returned makes the callers' size checks fail.
            while (!deflate.hasRoom()) {
                if (!takeOne())
                    return {};
            }
            // The flag on the final piece ends the deflate stream; the next piece submitted begins
            // a new one.
            deflate.submit(pieces.at(i), i == pieces.size() - 1);
        }
    }
    while (!deflate.isEmpty()) {
        if (!takeOne())
            return {};
    }
    return out;
}

} // namespace

class TestParallelDeflate : public QObject
{
    Q_OBJECT

private slots:
    void piecesJoinIntoOneStream_data();
    void piecesJoinIntoOneStream();
    void streamsFollowOneAnother();
};

void TestParallelDeflate::piecesJoinIntoOneStream_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    quint32 state = 21;
    QList<QByteArray> full{text(1 << 20, state), text(1 << 20, state), text(1 << 20, state), text(1000, state)};
    QTest::newRow("sheet text in full pieces") << full;
    // Here the stream has to be ended by a piece that brings no data of its own.
    QTest::newRow("an empty last piece") << (full.mid(0, 2) << QByteArray());
    QTest::newRow("a single piece") << QList<QByteArray>{text(5000, state)};
    QTest::newRow("a single empty piece") << QList<QByteArray>{QByteArray()};
    QTest::newRow("incompressible")
        << QList<QByteArray>{noise(300000, state), noise(300000, state), noise(1000, state)};
    // Short pieces of every kind end at every bit of a byte.
    QList<QByteArray> mixed;
    // Sizes run from 1 to 3000 bytes, and every fifth piece is noise, so compressed and stored
    // blocks meet at many joins.
    for (int i = 0; i < 400; ++i) {
        const int size = int(nextBits(state) % 3000) + 1;
        mixed << (i % 5 == 4 ? noise(size, state) : text(size, state));
    }
    QTest::newRow("short pieces, text and noise") << mixed;
}

void TestParallelDeflate::piecesJoinIntoOneStream()
{
    QFETCH(QList<QByteArray>, pieces);
    QByteArray whole;
    for (const QByteArray &p : pieces)
        whole += p;
    const QList<Stream> one = compress({pieces}, 1);
    const QList<Stream> four = compress({pieces}, 4);
    QCOMPARE(one.size(), 1);
    QCOMPARE(four.size(), 1);
    // The same bytes whichever thread compressed which piece.
    QVERIFY(one.first().data == four.first().data);
    bool complete = false;
    const QByteArray back = inflateRaw(four.first().data, &complete);
    // Inflating to the right bytes is not enough: the stream must also be properly ended, with
    // nothing after its end.
    QVERIFY(complete);
    QCOMPARE(back.size(), whole.size());
    QVERIFY(back == whole);
    QCOMPARE(four.first().size, qint64(whole.size()));
    // The checksum was combined piece by piece, and must equal the one taken over the whole input
    // in one go.
    QCOMPARE(four.first().crc, crc32(whole));
}

void TestParallelDeflate::streamsFollowOneAnother()
{
    // A new stream starts after a last piece, in the same window, without
    // anything of the one before.
    quint32 state = 5;
    // The streams have 2, 1 and 3 pieces, so a boundary put in the wrong place would mix up their
    // contents.
    const QList<QList<QByteArray>> streams{
        {text(200000, state), text(100000, state)},
        {text(300000, state)},
        {noise(5000, state), text(70000, state), text(9, state)},
    };
    const QList<Stream> out = compress(streams, 2);
    QCOMPARE(out.size(), streams.size());
    for (int i = 0; i < streams.size(); ++i) {
        QByteArray whole;
        for (const QByteArray &p : streams.at(i))
            whole += p;
        bool complete = false;
        // Each stream is inflated from a fresh state, so a reference back into the stream before
        // it would fail. This call also sets the flag that the next line tests.
        QVERIFY(inflateRaw(out.at(i).data, &complete) == whole);
        QVERIFY(complete);
        QCOMPARE(out.at(i).crc, crc32(whole));
    }
}

QTEST_APPLESS_MAIN(TestParallelDeflate)
#include "tst_paralleldeflate.moc"
