// SPDX-License-Identifier: GPL-3.0-or-later
// The trend journal as it is found on the disk at start-up: any bytes at
// all, loaded into a store as the trend page does. Loading must stay clear
// of undefined behaviour and leave a store whose channels all hold no more
// samples than there are ticks. A journal read completely goes on: a tick
// appended after the load is there, after every tick read, when it is
// loaded again. One that is not is never written: set aside, it holds the
// bytes it was found with, and the copy of what could be read loads
// completely into the same store and goes on.

#include "data/trendjournal.h"
#include "data/trendstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The same values, a NaN being a NaN whatever its payload.
bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameStore(const TrendStore &a, const TrendStore &b)
{
    if (a.channels() != b.channels() || a.tickCount() != b.tickCount())
        return false;
    for (int c = 0; c < a.channels().size(); ++c) {
        if (a.sampleCount(c) != b.sampleCount(c))
            return false;
        for (qint64 i = 0; i < a.sampleCount(c); ++i) {
            if (!sameFloat(a.sample(c, i), b.sample(c, i)))
                return false;
        }
    }
    for (qint64 i = 0; i < a.tickCount(); ++i) {
        if (a.timeOfDay(i) != b.timeOfDay(i))
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Going on with the run, as the page does after loading it; the journal is
// then loaded again.
TrendJournal::LoadResult goOn(std::unique_ptr<TrendJournal> journal, const TrendStore &store, TrendStore &again)
{
    journal->setChannels(store.channels());
    const std::vector<float> values(size_t(store.channels().size()), 1.5f);
    journal->append(QDateTime(QDate(2024, 5, 1), QTime(12, 0)), values.data(), int(values.size()));
    if (!journal->isWritable())
        fail("the journal could not go on");
    const QString path = journal->path();
    journal.reset();
    return load(path, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // In memory where there is a place for it: the journal's lock and sync
    // calls then cost no disk writes.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_journal-XXXXXX")
                                 : QDir::temp().filePath(QStringLiteral("fuzz_journal-XXXXXX")));
    if (!dir.isValid())
        fail("no temporary folder");
    // The journals' own folder, where the copy of what could be read goes.
    static const bool dataHome =
        qputenv("XDG_DATA_HOME", QDir(dir.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    if (!dataHome)
        fail("no data folder");
    const QString path = QDir(dir.path()).filePath(QStringLiteral("trend-fuzz.csv"));
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != qint64(size))
            fail("the input cannot be written");
    }

    TrendStore store;
    std::unique_ptr<TrendJournal> journal;
    const TrendJournal::LoadResult first = load(path, store, &journal);
    if (first.ticks != store.tickCount())
        fail("the ticks counted are not the ticks stored");

    if (first.complete()) {
        TrendStore again;
        const TrendJournal::LoadResult second = goOn(std::move(journal), store, again);
        if (second.ticks != first.ticks + 1 || !second.complete())
            fail("a tick appended after the load is lost, or one read before it");
        QFile::remove(path);
        return 0;
    }

    // Not read completely: the file is the user's.
    journal->setChannels(QStringList{QStringLiteral("U1")});
    const float one = 1.0f;
    journal->append(QDateTime(QDate(2024, 5, 1), QTime(12, 0)), &one, 1);
    journal->finish();
    if (fileBytes(path) != input)
        fail("a journal not read completely was written or removed");
    journal = TrendJournal::claim(path);
    if (!journal)
        fail("the journal cannot be claimed again");
    QString error;
    const QString aside = journal->setAside(&error);
    if (aside.isEmpty())
        fail("the journal could not be set aside");
    journal.reset();
    if (fileBytes(aside) != input || QFile::exists(path))
        fail("the journal set aside is not the journal found");

    std::unique_ptr<TrendJournal> copy = TrendJournal::copyReadable(aside, {}, &error);
    if (!copy)
        fail("what could be read could not be copied");
    const QString copyPath = copy->path();
    copy.reset();
    TrendStore copied;
    const TrendJournal::LoadResult fromCopy = load(copyPath, copied);
    if (!fromCopy.complete() || !sameStore(store, copied))
        fail("the copy does not load completely into the same store");
    TrendStore again;
    const TrendJournal::LoadResult second = goOn(TrendJournal::claim(copyPath), copied, again);
    if (second.ticks != first.ticks + 1)
        fail("the copy could not go on");
    QFile::remove(aside);
    QFile::remove(copyPath);
    return 0;
}
