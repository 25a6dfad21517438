// The trend journal as it is found on the disk at start-up: any bytes at
// all, loaded into a store as the trend page does. Loading must stay clear
// of undefined behaviour and leave a store whose channels all hold no more
// samples than there are ticks; and a tick appended after the load must be
// there, after every tick read, when the journal is loaded again (what the
// load dropped at the end is cut off, never what it kept).

#include "data/trendjournal.h"
#include "data/trendstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_journal: %s\n", what);
    std::abort();
}

void checkStore(const TrendStore &store)
{
    for (int c = 0; c < store.channels().size(); ++c) {
        if (store.sampleCount(c) > store.tickCount())
            fail("a channel holds more samples than there are ticks");
        if (store.newest(c, 0).size() != store.sampleCount(c))
            fail("a channel's samples cannot all be read");
    }
    for (qint64 i = 0; i < store.tickCount(); ++i) {
        if (store.timeOfDay(i) < 0 || store.timeOfDay(i) >= 86400000)
            fail("a time of day outside the day");
    }
}

TrendJournal::LoadResult load(const QString &path, TrendStore &store, std::unique_ptr<TrendJournal> *kept = nullptr)
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    if (!journal)
        fail("the journal cannot be claimed");
    const TrendJournal::LoadResult result = journal->load(store);
    if (!result.ok)
        fail("a journal on the disk did not load");
    checkStore(store);
    if (kept)
        *kept = std::move(journal);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary folder");
    const QString path = QDir(dir.path()).filePath(QStringLiteral("trend-fuzz.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fail("the input cannot be written");
    }

    TrendStore store;
    std::unique_ptr<TrendJournal> journal;
    const TrendJournal::LoadResult first = load(path, store, &journal);
    if (first.ticks != store.tickCount())
        fail("the ticks counted are not the ticks stored");

    // Going on with the run, as the page does after loading it.
    journal->setChannels(store.channels());
    const std::vector<float> values(size_t(store.channels().size()), 1.5f);
    journal->append(QDateTime(QDate(2024, 5, 1), QTime(12, 0)), values.data(), int(values.size()));
    if (!journal->isWritable())
        fail("the journal could not go on");
    journal.reset();

    TrendStore again;
    const TrendJournal::LoadResult second = load(path, again);
    if (second.ticks != first.ticks + 1)
        fail("a tick appended after the load is lost, or one read before it");
    QFile::remove(path);
    return 0;
}
