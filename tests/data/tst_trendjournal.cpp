#include "filesizelimit.h"

#include "data/trendjournal.h"
#include "data/trendstore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QDateTime At(QDate(2024, 5, 1), QTime(23, 59, 59, 950));

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A finished run's journal that was not ended: three ticks of U1 and I1.
QString leftBehind()
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1"});
    if (!journal)
        return QString();
    for (int i = 0; i < 3; ++i) {
        const float v[] = {230.0f + i, 10.0f + i};
        journal->append(At.addMSecs(100 * i), v, 2);
    }
    return journal->path();
}

// Claims a journal left behind and loads it into an empty store; not ok
// when it cannot be claimed.
TrendJournal::LoadResult reload(const QString &path, TrendStore &store)
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    return journal ? journal->load(store) : TrendJournal::LoadResult();
}

} // namespace

class TestTrendJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneLinePerTickAtOnce();
    void valuesReadBackExactly();
    void loadReplaysChannelChanges();
    void damagedJournals_data();
    void damagedJournals();
    void appendAfterLoadContinuesAfterTheLastGoodLine();
    void aHeaderListingAKeyTwiceLoads();
    void fullDiskStopsTheJournalAndKeepsWhatWasWritten();
    void ownedJournalsAreNeverOffered();
    void createFailsWhenTheFolderCannotBeMade();
};

void TestTrendJournal::init()
{
    QVERIFY(QDir(TrendJournal::folder()).removeRecursively());
}

void TestTrendJournal::oneLinePerTickAtOnce()
{
    // The folder lies in the data location, here the test's private one.
    QVERIFY(TrendJournal::folder().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(TrendJournal::folder().startsWith(QDir::tempPath()));

    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "SP"});
    QVERIFY(journal);
    QVERIFY(QFileInfo(journal->path()).fileName().startsWith(QLatin1String("trend-")));
    QCOMPARE(QFileInfo(journal->path()).absolutePath(), TrendJournal::folder());
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n"));

    const float v[] = {230.125f, 15020.5f};
    journal->append(At, v, 2);
    // On the file at once, without closing or flushing: a killed program
    // loses no completed tick.
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n2024-05-01 23:59:59.950,230.125,15020.5\n"));

    journal->setChannels({"U1", "SP"}); // unchanged: no header
    journal->setChannels({"SP"});
    journal->append(At.addMSecs(100), v, 1);
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n2024-05-01 23:59:59.950,230.125,15020.5\n"
                                                    "time,SP\n2024-05-02 00:00:00.050,230.125\n"));
    QVERIFY(journal->isWritable());

    const QString path = journal->path();
    journal->finish();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestTrendJournal::valuesReadBackExactly()
{
    const float values[] = {0.0f, -0.0f, 1.0f / 3.0f, 229.87654f, 3.4028235e38f, 1.0e-45f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -123456.78f};
    const int n = int(std::size(values));
    QStringList keys;
    for (int i = 0; i < n; ++i)
        keys << QStringLiteral("K%1").arg(i);
    QString path;
    {
        std::unique_ptr<TrendJournal> journal = TrendJournal::create(keys);
        QVERIFY(journal);
        journal->append(At, values, n);
        path = journal->path();
    }
    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, qint64(1));
    QCOMPARE(loaded.dropped, qint64(0));
    QCOMPARE(store.channels(), keys);
    QCOMPARE(store.timeOfDay(0), At.time().msecsSinceStartOfDay());
    for (int i = 0; i < n; ++i)
        QVERIFY2(sameFloat(store.sample(i, 0), values[i]), qPrintable(keys.at(i)));
    QCOMPARE(TrendJournal::claim(path)->firstTick(), At);
}

void TestTrendJournal::loadReplaysChannelChanges()
{
    // What the page does on the way, applied to a store directly and to a
    // journal; loading the journal must give the same store.
    TrendStore expected;
    QString path;
    {
        std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1"});
        QVERIFY(journal);
        const QList<QStringList> steps{{"U1", "I1"}, {"U1", "I1", "P1"}, {"I1", "P1"}, {"U1", "I1", "P1"}, {}, {"F1"}};
        int tick = 0;
        for (const QStringList &channels : steps) {
            expected.setChannels(channels);
            journal->setChannels(channels);
            for (int k = 0; k < 3; ++k, ++tick) {
                QVector<float> v;
                for (int c = 0; c < channels.size(); ++c)
                    v << float(tick * 10 + c);
                expected.append(tick * 100, v.constData());
                journal->append(QDateTime(At.date(), QTime::fromMSecsSinceStartOfDay(tick * 100)), v.constData(),
                                v.size());
            }
        }
        path = journal->path();
    }
    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, expected.tickCount());
    QCOMPARE(store.channels(), expected.channels());
    for (int c = 0; c < store.channels().size(); ++c)
        QCOMPARE(store.newest(c, 0), expected.newest(c, 0));
    for (qint64 i = 0; i < store.tickCount(); ++i)
        QCOMPARE(store.timeOfDay(i), expected.timeOfDay(i));
}

void TestTrendJournal::damagedJournals_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<qint64>("dropped");
    // After three good ticks of U1 and I1.
    QTest::newRow("intact") << QByteArray() << qint64(3) << qint64(0);
    QTest::newRow("last line cut off") << QByteArray("2024-05-02 00:00:00.250,233,1") << qint64(3) << qint64(1);
    QTest::newRow("cut off in the time") << QByteArray("2024-05-02 00:0") << qint64(3) << qint64(1);
    QTest::newRow("zeros after a power cut") << QByteArray(4096, '\0') << qint64(3) << qint64(1);
    QTest::newRow("zeros with line ends") << QByteArray("\0\0\0\n\0\0\n", 7) << qint64(3) << qint64(2);
    QTest::newRow("broken line, then good ones")
        << QByteArray("2024-05-02 00:00:00.250,2x3,13\n2024-05-02 00:00:00.350,234,14\n"
                      "2024-05-02 00:00:00.450,235\n2024-05-02 00:00:00.550,236,16,17\n"
                      "2024-05-02 00:00:00.650,237,17\n")
        << qint64(5) << qint64(3);
    QTest::newRow("line ends of another system") << QByteArray("2024-05-02 00:00:00.250,233,13\r\n") << qint64(4)
                                                 << qint64(0);
    QTest::newRow("impossible time") << QByteArray("2024-05-02 25:00:00.250,233,13\n") << qint64(3) << qint64(1);
    QTest::newRow("an endless line, then a good one")
        << QByteArray(3 << 20, '7') + "\n2024-05-02 00:00:00.250,233,13\n" << qint64(4) << qint64(1);
    QTest::newRow("an endless last line") << QByteArray(3 << 20, '7') << qint64(3) << qint64(1);
}

void TestTrendJournal::damagedJournals()
{
    QFETCH(QByteArray, tail);
    QFETCH(qint64, ticks);
    QFETCH(qint64, dropped);
    const QString path = leftBehind();
    QVERIFY(!path.isEmpty());
    QVERIFY(appendBytes(path, tail));
    QCOMPARE(TrendJournal::unfinished(), QStringList{path});

    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, ticks);
    QCOMPARE(loaded.dropped, dropped);
    QCOMPARE(store.tickCount(), ticks);
    // The run itself is never dropped: its first ticks are all there.
    QCOMPARE(store.newest(0, 0).mid(0, 3), QVector<double>({230, 231, 232}));
    QCOMPARE(store.newest(1, 0).mid(0, 3), QVector<double>({10, 11, 12}));
}

void TestTrendJournal::appendAfterLoadContinuesAfterTheLastGoodLine()
{
    const QString path = leftBehind();
    QVERIFY(appendBytes(path, "2024-05-02 00:00:00.250,23"));
    const QByteArray before = fileBytes(path);
    {
        std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
        QVERIFY(journal);
        TrendStore store;
        QVERIFY(journal->load(store).ok);
        journal->setChannels({"U1", "I1"}); // as loaded: no header
        const float v[] = {240.0f, 20.0f};
        journal->append(At.addSecs(1), v, 2);
    }
    const QByteArray after = fileBytes(path);
    QVERIFY(after.startsWith(before.left(before.lastIndexOf('\n') + 1)));
    QVERIFY2(after.endsWith("\n2024-05-02 00:00:00.950,240,20\n"), after.constData());
    QVERIFY(!after.contains(".250,23"));

    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QCOMPARE(loaded.ticks, qint64(4));
    QCOMPARE(loaded.dropped, qint64(0));
}

void TestTrendJournal::aHeaderListingAKeyTwiceLoads()
{
    // Edited or damaged on the disk: a later header names U1 twice.
    const QString path = leftBehind();
    QVERIFY(appendBytes(path, "time,U1,U1\n2024-05-02 00:00:00.250,233,13\n"));
    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, qint64(4));
    QCOMPARE(store.channels(), QStringList({"U1", "U1"}));
    QCOMPARE(store.newest(0, 0), QVector<double>({230, 231, 232, 233}));
    QCOMPARE(store.newest(1, 0), QVector<double>({13}));
}

void TestTrendJournal::fullDiskStopsTheJournalAndKeepsWhatWasWritten()
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1"});
    QVERIFY(journal);
    const float v[] = {230.5f, 10.25f};
    journal->append(At, v, 2);
    const qint64 good = QFileInfo(journal->path()).size();
    {
        // Room for half of the next line only.
        FileSizeLimit full(good + 15);
        QVERIFY(full.isSet());
        journal->append(At.addMSecs(100), v, 2);
        QVERIFY(!journal->isWritable());
        QVERIFY(!journal->errorString().isEmpty());
    }
    journal->append(At.addMSecs(200), v, 2); // nothing more once it failed
    QCOMPARE(QFileInfo(journal->path()).size(), good + 15);
    const QString path = journal->path();
    journal.reset();

    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, qint64(1));
    QCOMPARE(loaded.dropped, qint64(1));
}

void TestTrendJournal::ownedJournalsAreNeverOffered()
{
    std::unique_ptr<TrendJournal> running = TrendJournal::create({"U1"});
    QVERIFY(running);
    QVERIFY(TrendJournal::unfinished().isEmpty());
    QVERIFY(!TrendJournal::claim(running->path()));

    const QString path = running->path();
    running.reset(); // not finished: left behind
    QCOMPARE(TrendJournal::unfinished(), QStringList{path});
    std::unique_ptr<TrendJournal> claimed = TrendJournal::claim(path);
    QVERIFY(claimed);
    QVERIFY(TrendJournal::unfinished().isEmpty());
    QVERIFY(!TrendJournal::claim(path));

    const QString newer = leftBehind(); // a second one, in the same second
    QVERIFY(!newer.isEmpty());
    claimed.reset();
    QCOMPARE(TrendJournal::unfinished().size(), 2);
    QCOMPARE(TrendJournal::unfinished().first(), path); // oldest first

    TrendJournal::claim(path)->finish();
    QCOMPARE(TrendJournal::unfinished(), QStringList{newer});
}

void TestTrendJournal::createFailsWhenTheFolderCannotBeMade()
{
    const QString folder = TrendJournal::folder();
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QVERIFY(appendBytes(folder, "a file where the folder should be"));
    QString error;
    QVERIFY(!TrendJournal::create({"U1"}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(TrendJournal::unfinished().isEmpty());
    QVERIFY(QFile::remove(folder));
}

QTEST_GUILESS_MAIN(TestTrendJournal)
#include "tst_trendjournal.moc"
