// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed corpus from the simulated meter:
//   kv7300-fuzz-seeds DIR
// fills DIR/decoders with one real reply frame per decoded command (after
// the tests have been run, so the captures hold data) and DIR/receive with
// real replies behind the kinds of junk the line can carry, each with the
// receive target's four-byte header in front, and DIR/journal with trend
// journals of a run on the meter, as the journal writes them, as a
// spreadsheet saves them back and damaged.

#include "data/measurementitem.h"
#include "data/trendjournal.h"
#include "link/kvcodec.h"
#include "sim/simmeter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class SeedWriter
{
public:
    explicit SeedWriter(const QString &root) : m_root(root), m_meter(7) {}

    // The meter's reply to one command; the meter's clock moves on a little
    // between commands, as it would on the line.
    QByteArray reply(quint8 command, const QByteArray &payload = QByteArray())
    {
        m_meter.advance(0.5);
        const QList<SimMeter::Exchange> exchanges = m_meter.feed(buildFrame(SimMeter::Address, command, payload));
        if (exchanges.size() != 1 || exchanges.first().reply.isEmpty()) {
            std::fprintf(stderr, "kv7300-fuzz-seeds: no reply to %02X\n", command);
            m_failed = true;
            return QByteArray();
        }
        return exchanges.first().reply;
    }

    void decoderSeed(const char *name, const QByteArray &frame) { write("decoders", name, frame); }
    void journalSeed(const char *name, const QByteArray &bytes) { write("journal", name, bytes); }

    // pieceSeed picks the receive target's piece sizes (its index into
    // 1, 3, 17, 64, 509, 4096 bytes at most).
    void receiveSeed(const char *name, const QByteArray &good, quint8 pieceSeed, const QByteArray &line)
    {
        QByteArray input;
        input.append(char(good.size() >> 8)).append(char(good.size() & 0xFF));
        input.append(good.at(2)).append(char(pieceSeed));
        write("receive", name, input + line);
    }

    bool failed() const { return m_failed; }

private:
    void write(const char *folder, const char *name, const QByteArray &bytes)
    {
        const QString dir = QDir(m_root).filePath(QLatin1String(folder));
        QDir().mkpath(dir);
        QFile file(QDir(dir).filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "kv7300-fuzz-seeds: cannot write %s\n", qPrintable(file.fileName()));
            m_failed = true;
        }
    }

    QString m_root;
    SimMeter m_meter;
    bool m_failed = false;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv7300-fuzz-seeds DIR\n");
        return 2;
    }
    SeedWriter seeds(QString::fromLocal8Bit(argv[1]));

    // Run every test first, so the captures and results are real.
    for (quint8 start : { quint8(0x60), quint8(0x62), quint8(0x76), quint8(0x70), quint8(0x54), quint8(0x78) })
        seeds.reply(start);

    const QByteArray block = seeds.reply(0x9A);
    const QByteArray ack = seeds.reply(0x44);
    const QByteArray params = seeds.reply(0x4A);
    const QByteArray flicker = seeds.reply(0x61);
    const QByteArray summary = seeds.reply(0x74);
    const QByteArray partial10 = seeds.reply(0x98);
    const QByteArray step = seeds.reply(0x7A, QByteArray::fromHex("62010000"));
    seeds.decoderSeed("9a-data-block", block);
    seeds.decoderSeed("99-partial-53", seeds.reply(0x99));
    seeds.decoderSeed("98-partial-10", partial10);
    seeds.decoderSeed("4a-param-block", params);
    seeds.decoderSeed("44-wiring", ack);
    seeds.decoderSeed("61-flicker", flicker);
    seeds.decoderSeed("74-setting-summary", summary);
    seeds.decoderSeed("71-waveforms", seeds.reply(0x71));
    seeds.decoderSeed("73-harmonics", seeds.reply(0x73));
    seeds.decoderSeed("7a-00-setting-curve", seeds.reply(0x7A, QByteArray::fromHex("00FD01B4")));
    seeds.decoderSeed("7a-62-step-curve", step);
    seeds.decoderSeed("7a-07-record", seeds.reply(0x7A, QByteArray::fromHex("0710EA84")));

    const QByteArray start(1, char(0xAA));
    seeds.receiveSeed("44-lone-start-byte", ack, 0, start + ack);
    seeds.receiveSeed("4a-cut-short-frame", params, 2, params.left(20) + params);
    seeds.receiveSeed("9a-noise-and-next-reply", block, 3, QByteArray::fromHex("00FF13") + block + block);
    seeds.receiveSeed("61-other-command-first", flicker, 1, summary + flicker);
    seeds.receiveSeed("7a-62-start-in-noise", step, 4, QByteArray::fromHex("13AA00") + step);
    seeds.receiveSeed("98-replies-with-junk", partial10, 5,
                      partial10 + QByteArray::fromHex("AA01") + partial10.left(30) + partial10);

    // Ticks of three channels, a change to two (one kept), then a tick cut
    // off by a crash; written by the journal itself in a folder of its own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1", "SP"});
    if (!journal) {
        std::fprintf(stderr, "kv7300-fuzz-seeds: no journal\n");
        return 1;
    }
    const QDateTime runStart(QDate(2024, 5, 1), QTime(23, 59, 59, 600));
    for (int i = 0; i < 8; ++i) {
        if (i == 5)
            journal->setChannels({"SP", "F1"});
        const QHash<QString, float> v = decodeDataBlock(seeds.reply(0x9A), fullItemList());
        const float values[] = {v.value(i < 5 ? "U1" : "SP"), v.value(i < 5 ? "I1" : "F1"), v.value("SP")};
        journal->append(runStart.addMSecs(100 * i), values, i < 5 ? 3 : 2);
    }
    QFile written(journal->path());
    const QByteArray run = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    journal->finish();
    seeds.journalSeed("run-with-channel-change", run);
    seeds.journalSeed("last-line-cut-off", run.left(run.size() - 9));
    // The same run as a spreadsheet saves it back, and with its first bytes
    // overwritten.
    QByteArray saved = "\xEF\xBB\xBF" + run;
    saved.replace(".600,", ",").replace(".700,", "+08:00,").replace("2024-05-02 ", "2024-05-02T");
    saved.replace("\n", ",,\r\n");
    seeds.journalSeed("saved-by-a-spreadsheet", saved);
    seeds.journalSeed("damaged-header", QByteArray(3, '\0') + run.mid(3));
    return seeds.failed() || run.isEmpty() ? 1 : 0;
}
