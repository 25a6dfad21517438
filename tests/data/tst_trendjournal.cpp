// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesizelimit.h"

#include "data/trendjournal.h"
#include "data/trendstore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <limits>

namespace {

// Lies 50 ms before midnight, so a tick 100 ms later falls on the next day at 00:00:00.050 and the
// tests cross a date change without extra effort.
const QDateTime At(QDate(2024, 5, 1), QTime(23, 59, 59, 950));

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Append mode creates a file that does not exist but not its folder, so callers that build a
// journal by hand must make the folder first. A short write counts as failure.
bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

bool sameFloat(float a, float b)
{
    // Comparing bytes tells -0 from 0, which == would not. NaN is accepted for any NaN, because
    // its bit pattern need not survive being written as text.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A finished run's journal that was not ended: three ticks of U1 and I1.
QString leftBehind()
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1"});
    if (!journal)
        return QString();
    // The ticks lie at 23:59:59.950, 00:00:00.050 and 00:00:00.150 with the values 230/10, 231/11
    // and 232/12. The lines that tests add afterwards go on from 00:00:00.250.
    for (int i = 0; i < 3; ++i) {
        const float v[] = {230.0f + i, 10.0f + i};
        journal->append(At.addMSecs(100 * i), v, 2);
    }
    // The journal is destroyed here without finish(), which leaves its file on the disk and free
    // to be claimed.
    return journal->path();
}

// Claims a journal left behind and loads it into an empty store; not ok
// when it cannot be claimed.
TrendJournal::LoadResult reload(const QString &path, TrendStore &store)
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    // The journal is released on return, so the same path can be claimed again right after a
    // reload.
    return journal ? journal->load(store) : TrendJournal::LoadResult();
}

} // namespace

// Follows a journal through its life: create() starts the file, setChannels() and append() extend
// it, and finish() removes it. Destroying the object without finish() leaves the file behind, as a
// killed program would; unfinished() then lists it, claim() takes ownership and load() replays it
// into a TrendStore. The tests damage or rewrite the file between these steps and check how much
// is read and what is reported as dropped. They share one folder on the disk, which init() empties
// before each of them.
class TestTrendJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oneLinePerTickAtOnce();
    void valuesReadBackExactly();
    void loadReplaysChannelChanges();
    void damagedJournals_data();
    void damagedJournals();
    void timesAsASpreadsheetWritesThem_data();
    void timesAsASpreadsheetWritesThem();
    void keysAsTheHeaderGivesThem_data();
    void keysAsTheHeaderGivesThem();
    void keysOfADamagedFirstLine_data();
    void keysOfADamagedFirstLine();
    void appendAfterACompleteLoadContinuesAtTheEnd();
    void anIncompleteJournalIsSetAsideAndCopied();
    void aHeaderListingAKeyTwiceLoads();
    void fullDiskStopsTheJournalAndKeepsWhatWasWritten();
    void ownedJournalsAreNeverOffered();
    void createFailsWhenTheFolderCannotBeMade();
};

void TestTrendJournal::initTestCase()
{
    // Zone suffixes are converted to local time: a fixed local zone (China,
    // no daylight saving time; a POSIX rule, so no zone database needed).
    qputenv("TZ", "CST-8");
    // POSIX offsets are counted west of Greenwich, so CST-8 means eight hours ahead of UTC and
    // 00:00:00.250Z reads as 08:00:00.250 local time. tzset() makes the C library take up the
    // changed variable.
    tzset();
}

void TestTrendJournal::init()
{
    // Qt calls this before each test function and each data row, so unfinished() sees only the
    // journals of the current one. A folder that does not exist yet also counts as removed.
    QVERIFY(QDir(TrendJournal::folder()).removeRecursively());
}

void TestTrendJournal::oneLinePerTickAtOnce()
{
    // The folder lies in the data location, here the test's private one.
    QVERIFY(TrendJournal::folder().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // init() deletes this folder with everything in it, so it must not lie among a user's real
    // data.
    QVERIFY(TrendJournal::folder().startsWith(QDir::tempPath()));

    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "SP"});
    QVERIFY(journal);
    QVERIFY(QFileInfo(journal->path()).fileName().startsWith(QLatin1String("trend-")));
    QCOMPARE(QFileInfo(journal->path()).absolutePath(), TrendJournal::folder());
    // The header must be in the file straight after create(), before the first tick.
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n"));

    // Both numbers are exact as floats, so the expected text involves no rounding.
    const float v[] = {230.125f, 15020.5f};
    journal->append(At, v, 2);
    // On the file at once, without closing or flushing: a killed program
    // loses no completed tick.
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n2024-05-01 23:59:59.950,230.125,15020.5\n"));

    journal->setChannels({"U1", "SP"}); // unchanged: no header
    journal->setChannels({"SP"});
    // One value is taken from v, so SP now gets 230.125, the number U1 had before. The time passes
    // midnight and the written date must change with it.
    journal->append(At.addMSecs(100), v, 1);
    QCOMPARE(fileBytes(journal->path()), QByteArray("time,U1,SP\n2024-05-01 23:59:59.950,230.125,15020.5\n"
                                                    "time,SP\n2024-05-02 00:00:00.050,230.125\n"));
    QVERIFY(journal->isWritable());

    const QString path = journal->path();
    // Ending a run properly takes away the journal and its lock file, so nothing is offered at the
    // next start.
    journal->finish();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestTrendJournal::valuesReadBackExactly()
{
    // Covers the edges of the format: both zeros, a fraction without a finite binary form, the
    // largest float, the smallest subnormal (which 1.0e-45 rounds to), and the three non-finite
    // kinds. The written text needs enough digits to give back the same bits.
    const float values[] = {0.0f, -0.0f, 1.0f / 3.0f, 229.87654f, 3.4028235e38f, 1.0e-45f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -123456.78f};
    const int n = int(std::size(values));
    QStringList keys;
    for (int i = 0; i < n; ++i)
        keys << QStringLiteral("K%1").arg(i);
    QString path;
    {
        // The inner scope destroys the journal without finish(); only then can reload() claim the
        // file.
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
    // The store is asked for the time of day only, so the date is checked through firstTick().
    // Claiming works because reload() has already let go of the file.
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
        // The steps keep the list, add a channel, remove one, bring it back, remove them all and
        // start with a new one. With three ticks each this gives 18 ticks.
        const QList<QStringList> steps{{"U1", "I1"}, {"U1", "I1", "P1"}, {"I1", "P1"}, {"U1", "I1", "P1"}, {}, {"F1"}};
        int tick = 0;
        for (const QStringList &channels : steps) {
            expected.setChannels(channels);
            journal->setChannels(channels);
            for (int k = 0; k < 3; ++k, ++tick) {
                QVector<float> v;
                // The value encodes tick and channel: tick 4 gives 40 in channel 0 and 41 in
                // channel 1, so a swapped column or a shifted tick shows.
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
    // The three ticks recorded without channels go into both sides, so the journal must treat them
    // just as the store does.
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
    // Empty lines, with or without a CR, are neither ticks nor losses.
    QTest::newRow("blank lines") << QByteArray("\n\r\n2024-05-02 00:00:00.250,233,13\n\n") << qint64(4) << qint64(0);
    QTest::newRow("empty fields at the end, as a spreadsheet writes them")
        << QByteArray("2024-05-02 00:00:00.250,233,13,,\n") << qint64(4) << qint64(0);
    // An empty field is accepted only after the last value. Inside the line it would leave U1
    // without a number, so the whole line is dropped.
    QTest::newRow("an empty field inside") << QByteArray("2024-05-02 00:00:00.250,,13\n") << qint64(3) << qint64(1);
    // A surplus field that holds a number cannot be assigned to a channel, unlike the empty ones
    // above.
    QTest::newRow("one field too many") << QByteArray("2024-05-02 00:00:00.250,233,13,7\n") << qint64(3) << qint64(1);
    QTest::newRow("a last line without its end") << QByteArray("2024-05-02 00:00:00.250,233,13") << qint64(3)
                                                 << qint64(1);
    // Cut short, 13 reads as a valid 1, and the missing line end is the only sign of it. That is
    // why the row above must be dropped as well, although all its digits are there.
    QTest::newRow("last line cut off") << QByteArray("2024-05-02 00:00:00.250,233,1") << qint64(3) << qint64(1);
    QTest::newRow("cut off in the time") << QByteArray("2024-05-02 00:0") << qint64(3) << qint64(1);
    // 4096 zero bytes without a line end are one line and count as one loss, whereas the next row
    // has two line ends and counts two.
    QTest::newRow("zeros after a power cut") << QByteArray(4096, '\0') << qint64(3) << qint64(1);
    QTest::newRow("zeros with line ends") << QByteArray("\0\0\0\n\0\0\n", 7) << qint64(3) << qint64(2);
    // Of the five lines the first has a bad number, the third one value too few and the fourth one
    // too many. The second and fifth are good, which gives 3 + 2 ticks and 3 losses.
    QTest::newRow("broken line, then good ones")
        << QByteArray("2024-05-02 00:00:00.250,2x3,13\n2024-05-02 00:00:00.350,234,14\n"
                      "2024-05-02 00:00:00.450,235\n2024-05-02 00:00:00.550,236,16,17\n"
                      "2024-05-02 00:00:00.650,237,17\n")
        << qint64(5) << qint64(3);
    QTest::newRow("line ends of another system") << QByteArray("2024-05-02 00:00:00.250,233,13\r\n") << qint64(4)
                                                 << qint64(0);
    QTest::newRow("impossible time") << QByteArray("2024-05-02 25:00:00.250,233,13\n") << qint64(3) << qint64(1);
    // 5 << 20 is 5242880 digits in one line. It must count as a single loss, with reading resumed
    // at the line after it.
    QTest::newRow("an endless line, then a good one")
        << QByteArray(5 << 20, '7') + "\n2024-05-02 00:00:00.250,233,13\n" << qint64(4) << qint64(1);
    QTest::newRow("an endless last line") << QByteArray(5 << 20, '7') << qint64(3) << qint64(1);
}

void TestTrendJournal::damagedJournals()
{
    QFETCH(QByteArray, tail);
    QFETCH(qint64, ticks);
    QFETCH(qint64, dropped);
    const QString path = leftBehind();
    QVERIFY(!path.isEmpty());
    QVERIFY(appendBytes(path, tail));
    // Damage must not hide a journal: it is still offered by its path, whatever the tail holds.
    QCOMPARE(TrendJournal::unfinished(), QStringList{path});

    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, ticks);
    QCOMPARE(loaded.dropped, dropped);
    QCOMPARE(loaded.complete(), dropped == 0);
    QCOMPARE(store.tickCount(), ticks);
    // The run itself is never dropped: its first ticks are all there.
    QCOMPARE(store.newest(0, 0).mid(0, 3), QVector<double>({230, 231, 232}));
    // Only the first three values are compared, because some tails add good ticks of their own.
    QCOMPARE(store.newest(1, 0).mid(0, 3), QVector<double>({10, 11, 12}));
}

void TestTrendJournal::timesAsASpreadsheetWritesThem_data()
{
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QDateTime>("local"); // invalid: the line cannot be read
    const QDate day(2024, 5, 1);
    const auto at = [day](int h, int m, int s, int ms) { return QDateTime(day, QTime(h, m, s, ms)); };
    QTest::newRow("as the journal writes it") << QByteArray("2024-05-01 08:00:00.125") << at(8, 0, 0, 125);
    QTest::newRow("no milliseconds") << QByteArray("2024-05-01 08:00:07") << at(8, 0, 7, 0);
    QTest::newRow("no seconds") << QByteArray("2024-05-01 08:01") << at(8, 1, 0, 0);
    // A fraction is read by its place, so .5 is 500 ms and not 5.
    QTest::newRow("tenths") << QByteArray("2024-05-01 08:00:00.5") << at(8, 0, 0, 500);
    // Digits beyond the milliseconds are accepted when they are zeros, since nothing is lost;
    // .1255 further down would lose a digit and is refused.
    QTest::newRow("microseconds of zeros") << QByteArray("2024-05-01 08:00:00.125000") << at(8, 0, 0, 125);
    QTest::newRow("slashes, one digit") << QByteArray("2024/5/1 8:00:00") << at(8, 0, 0, 0);
    QTest::newRow("ISO with T") << QByteArray("2024-05-01T08:00:00.125") << at(8, 0, 0, 125);
    QTest::newRow("zone of the local time") << QByteArray("2024-05-01T08:00:00.125+08:00") << at(8, 0, 0, 125);
    QTest::newRow("UTC") << QByteArray("2024-05-01T00:00:00.250Z") << at(8, 0, 0, 250);
    // 02:00 at +02:00 is midnight UTC and so 08:00 in the fixed local zone.
    QTest::newRow("another zone, without colon") << QByteArray("2024-05-01 02:00:00+0200") << at(8, 0, 0, 0);
    // 23:30 at -00:30 is midnight UTC of the next day, so the conversion has to move the date from
    // 30 April to 1 May.
    QTest::newRow("a zone the day before") << QByteArray("2024-04-30 23:30:00 -00:30") << at(8, 0, 0, 0);
    QTest::newRow("hours only in the zone") << QByteArray("2024-05-01 09:00:00+09") << at(8, 0, 0, 0);
    // Nothing is guessed or rounded away.
    QTest::newRow("a sub-millisecond digit") << QByteArray("2024-05-01 08:00:00.1255") << QDateTime();
    QTest::newRow("hour 24") << QByteArray("2024-05-01 24:00:00") << QDateTime();
    QTest::newRow("30 February") << QByteArray("2024-02-30 08:00:00") << QDateTime();
    QTest::newRow("mixed separators") << QByteArray("2024-05/01 08:00:00") << QDateTime();
    QTest::newRow("a blank after it") << QByteArray("2024-05-01 08:00:00 ") << QDateTime();
    QTest::newRow("a zone of one digit") << QByteArray("2024-05-01 08:00:00+8") << QDateTime();
    QTest::newRow("day first") << QByteArray("01.05.2024 08:00:00") << QDateTime();
}

void TestTrendJournal::timesAsASpreadsheetWritesThem()
{
    QFETCH(QByteArray, time);
    QFETCH(QDateTime, local);
    // init() has removed the folder, and appendBytes() cannot create it.
    QDir().mkpath(TrendJournal::folder());
    const QString path = QDir(TrendJournal::folder()).filePath(QStringLiteral("trend-20240501-080000.csv"));
    QVERIFY(appendBytes(path, "time,U1\r\n" + time + ",230.5\r\n"));

    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    QVERIFY(journal);
    bool unreadable = false;
    // Two invalid QDateTime values compare equal, so this line also covers the rows whose time
    // cannot be read; the flag below tells that case from a journal with no tick at all.
    QCOMPARE(journal->firstTick(&unreadable), local);
    QCOMPARE(unreadable, !local.isValid());
    TrendStore store;
    const TrendJournal::LoadResult loaded = journal->load(store);
    QCOMPARE(loaded.ticks, qint64(local.isValid() ? 1 : 0));
    QCOMPARE(loaded.complete(), local.isValid());
    if (local.isValid()) {
        QCOMPARE(store.timeOfDay(0), local.time().msecsSinceStartOfDay());
        QCOMPARE(store.sample(0, 0), 230.5f);
    }
}

void TestTrendJournal::keysAsTheHeaderGivesThem_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("as written") << QByteArray("time,U1,I1") << QStringList{"U1", "I1"};
    // Keys are taken as they stand and not checked against the catalogue.
    QTest::newRow("keys the program does not list") << QByteArray("time,U4,XYZ") << QStringList{"U4", "XYZ"};
    QTest::newRow("empty cells at the end") << QByteArray("time,U1,I1,,") << QStringList{"U1", "I1"};
    // An empty key between others is kept, as removing it would shift I1 onto the value of the
    // column before it.
    QTest::newRow("an empty key inside") << QByteArray("time,U1,,I1") << QStringList{"U1", "", "I1"};
    // The explicit length of 11 is needed because the literal would otherwise end at its NUL byte.
    QTest::newRow("a NUL byte") << QByteArray("time,\0U1,I1", 11) << QStringList{QString(QChar(0)) + "U1", "I1"};
    // CRs are dropped at the end of each key, not just at the end of the line.
    QTest::newRow("CRs of other systems") << QByteArray("time,U1\r,I1\r\r") << QStringList{"U1", "I1"};
    QTest::newRow("UTF-8") << QByteArray("time,U\xc3\xa4,I1") << QStringList{QStringLiteral("U\u00e4"), "I1"};
    // Leading byte order marks are removed from a key. The last cell holds nothing else, so it
    // becomes empty and falls away like the empty cell before it.
    QTest::newRow("byte order marks as keys") << QByteArray("time,\xef\xbb\xbf\xef\xbb\xbfU1,I1,,\xef\xbb\xbf")
                                              << QStringList{"U1", "I1"};
}

// Whatever a header holds, the keys read are the keys a journal writes
// back: a copy of what could be read loads the same channels.
void TestTrendJournal::keysAsTheHeaderGivesThem()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, keys);
    QDir().mkpath(TrendJournal::folder());
    const QString path = QDir(TrendJournal::folder()).filePath(QStringLiteral("trend-20240501-080000.csv"));
    // One value for each expected key: with U1 and I1 the line ends in ",0,1". The load is
    // complete only if the header yields that same number of keys.
    QByteArray tick("2024-05-01 08:00:00.000");
    for (int i = 0; i < keys.size(); ++i)
        tick += ',' + QByteArray::number(i);
    QVERIFY(appendBytes(path, header + '\n' + tick + '\n'));
    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.complete());
    QCOMPARE(store.channels(), keys);

    QString error;
    std::unique_ptr<TrendJournal> copy = TrendJournal::copyReadable(path, {}, &error);
    QVERIFY2(copy, qPrintable(error));
    const QString copyPath = copy->path();
    // Lets go of the copy without finish(), so that its file remains and reload() can claim it.
    copy.reset();
    TrendStore again;
    QVERIFY(reload(copyPath, again).complete());
    QCOMPARE(again.channels(), keys);
}

void TestTrendJournal::keysOfADamagedFirstLine_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QStringList>("channels"); // empty: the ticks cannot be read
    // The commas survived, so two keys still face two values per tick and the ticks can be read.
    // The length of 10 keeps the NUL bytes in the array.
    QTest::newRow("the start overwritten") << QByteArray("\0\0\0e,U1,I1", 10) << QStringList{"U1", "I1"};
    QTest::newRow("a key damaged") << QByteArray("tim\xff,U1,I\x01") << QStringList{"U1", QStringLiteral("I\x01")};
    // One key faces two values, so none of the three ticks fits and no channels are taken over.
    QTest::newRow("a comma lost") << QByteArray("xtime,U1I1") << QStringList();
    QTest::newRow("no header: ticks from the start") << QByteArray("2024-05-01 23:59:59.900,229,9") << QStringList();
}

void TestTrendJournal::keysOfADamagedFirstLine()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QStringList, channels);
    const QString path = leftBehind();
    QByteArray bytes = fileBytes(path);
    // Replaces the header up to its line end; the three ticks after it stay as they were.
    bytes.replace(0, bytes.indexOf('\n'), firstLine);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    QVERIFY(journal);
    bool unreadable = false;
    QCOMPARE(journal->firstTick(&unreadable).isValid(), !channels.isEmpty());
    // The flag must be set even where a first tick is found, because the line before it was
    // damaged.
    QVERIFY(unreadable);
    TrendStore store;
    const TrendJournal::LoadResult loaded = journal->load(store);
    QVERIFY(loaded.ok);
    QVERIFY(!loaded.complete());
    // With usable keys only the first line is lost. Without them that line and the three ticks are
    // lost, which makes four.
    QCOMPARE(loaded.dropped, channels.isEmpty() ? qint64(4) : qint64(1));
    QCOMPARE(loaded.keysFromDamagedLine, !channels.isEmpty());
    QCOMPARE(store.channels(), channels);
    QCOMPARE(loaded.ticks, channels.isEmpty() ? qint64(0) : qint64(3));
    if (!channels.isEmpty())
        QCOMPARE(store.newest(1, 0), QVector<double>({10, 11, 12}));
}

void TestTrendJournal::appendAfterACompleteLoadContinuesAtTheEnd()
{
    // Edited and saved by a spreadsheet, every line read: the run goes on
    // after the last byte, nothing before it touched.
    const QString path = leftBehind();
    // Typical marks of a spreadsheet in one line: a shortened fraction (.25 for 250 ms), an empty
    // cell at the end, CRLF and a blank line. None of them counts as a loss.
    QVERIFY(appendBytes(path, "2024-05-02 00:00:00.25,233,13,\r\n\r\n"));
    const QByteArray before = fileBytes(path);
    {
        std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
        QVERIFY(journal);
        TrendStore store;
        QVERIFY(journal->load(store).complete());
        journal->setChannels({"U1", "I1"}); // as loaded: no header
        const float v[] = {240.0f, 20.0f};
        journal->append(At.addSecs(1), v, 2);
        QVERIFY(journal->isWritable());
    }
    const QByteArray after = fileBytes(path);
    // The new line is in the journal's own form, with a plain LF, although the file now ends in
    // CRLF; the older bytes are not converted.
    QCOMPARE(after, before + "2024-05-02 00:00:00.950,240,20\n");
    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    // Three original ticks, one edited and one appended.
    QCOMPARE(loaded.ticks, qint64(5));
    QVERIFY(loaded.complete());
}

void TestTrendJournal::anIncompleteJournalIsSetAsideAndCopied()
{
    const QString path = leftBehind();
    // Adds an unreadable tick, a good one, a header that replaces I1 by XYZ, a good tick under it
    // and a line cut off in its time. So 3 + 2 ticks load and 2 lines are dropped.
    QVERIFY(appendBytes(path, "2024-05-02 00:00:00.250,2x3,13\n2024-05-02 00:00:00.350,234,14\n"
                              "time,U1,XYZ\n2024-05-02 00:00:00.450,235,1.5\n2024-05-02 00:00:00.5"));
    const QByteArray original = fileBytes(path);
    std::unique_ptr<TrendJournal> journal = TrendJournal::claim(path);
    QVERIFY(journal);
    TrendStore store;
    const TrendJournal::LoadResult loaded = journal->load(store);
    QCOMPARE(loaded.ticks, qint64(5));
    QCOMPARE(loaded.dropped, qint64(2));

    // Not fully read: neither written nor removed.
    const float v[] = {1.0f, 2.0f};
    journal->setChannels({"U1", "I1"});
    // The append must be ignored without touching the file: writing on after the cut line would
    // join the new tick to it.
    journal->append(At, v, 2);
    QVERIFY(!journal->isWritable());
    QCOMPARE(fileBytes(path), original);

    QString error;
    const QString aside = journal->setAside(&error);
    QVERIFY2(!aside.isEmpty(), qPrintable(error));
    QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath());
    // The new name is the old base name with "-damaged-" and a date and time of eight and six
    // digits. The base name is escaped because it goes into a pattern.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1-damaged-\\d{8}_\\d{6}\\.csv$")
                                    .arg(QRegularExpression::escape(QFileInfo(path).completeBaseName())))
                 .match(QFileInfo(aside).fileName())
                 .hasMatch(),
             qPrintable(aside));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".lock"));
    // After setAside() the file no longer belongs to the journal, so finish() must not remove it;
    // the comparison below would fail if it did.
    journal->finish();
    journal.reset();
    QCOMPARE(fileBytes(aside), original);
    QVERIFY(TrendJournal::unfinished().isEmpty()); // the user's file now

    // What could be read, in a journal of its own that loads completely to
    // the same store and takes the run on.
    std::unique_ptr<TrendJournal> copy = TrendJournal::copyReadable(aside, {}, &error);
    QVERIFY2(copy, qPrintable(error));
    const QString copyPath = copy->path();
    // These are the channels of the last header, so the added tick continues under U1 and XYZ.
    copy->setChannels(store.channels());
    copy->append(At.addSecs(2), v, 2);
    copy.reset();
    QCOMPARE(TrendJournal::unfinished(), QStringList{copyPath});
    TrendStore again;
    const TrendJournal::LoadResult reloaded = reload(copyPath, again);
    QVERIFY(reloaded.complete());
    QCOMPARE(reloaded.ticks, loaded.ticks + 1);
    QCOMPARE(again.channels(), QStringList({"U1", "XYZ"}));
    // 233 is missing because its line held 2x3, and the final 1 is the tick appended to the copy.
    QCOMPARE(again.newest(0, 0), QVector<double>({230, 231, 232, 234, 235, 1}));
    // XYZ starts with the later header, so it has two values while U1 has six; the I1 values are
    // not counted towards it.
    QCOMPARE(again.newest(1, 0), QVector<double>({1.5, 2}));
    // The copy keeps the original times, so its first tick is still the first tick of the run.
    QCOMPARE(TrendJournal::claim(copyPath)->firstTick(), At);
    QCOMPARE(fileBytes(aside), original);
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
    // The first U1 carries on the existing values, and the second starts empty with 13. The old
    // history must not be given to both.
    QCOMPARE(store.newest(0, 0), QVector<double>({230, 231, 232, 233}));
    QCOMPARE(store.newest(1, 0), QVector<double>({13}));
}

void TestTrendJournal::fullDiskStopsTheJournalAndKeepsWhatWasWritten()
{
    std::unique_ptr<TrendJournal> journal = TrendJournal::create({"U1", "I1"});
    QVERIFY(journal);
    const float v[] = {230.5f, 10.25f};
    journal->append(At, v, 2);
    // The size of the header and one complete tick, from which the limit below is counted.
    const qint64 good = QFileInfo(journal->path()).size();
    {
        // Room for half of the next line only.
        FileSizeLimit full(good + 15);
        QVERIFY(full.isSet());
        // The 15 bytes left hold "2024-05-02 00:0" of a 36-byte line, so the write stops inside
        // the time.
        journal->append(At.addMSecs(100), v, 2);
        QVERIFY(!journal->isWritable());
        QCOMPARE(journal->errorString(), qt_error_string(EFBIG)); // the system's reason
    }
    journal->append(At.addMSecs(200), v, 2); // nothing more once it failed
    // The fragment stays the last thing in the file; a further line would merge with it into one
    // that cannot be read.
    QCOMPARE(QFileInfo(journal->path()).size(), good + 15);
    const QString path = journal->path();
    journal.reset();

    TrendStore store;
    const TrendJournal::LoadResult loaded = reload(path, store);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.ticks, qint64(1));
    // The fragment counts as the one loss, and the complete tick before it is kept.
    QCOMPARE(loaded.dropped, qint64(1));
}

void TestTrendJournal::ownedJournalsAreNeverOffered()
{
    std::unique_ptr<TrendJournal> running = TrendJournal::create({"U1"});
    QVERIFY(running);
    // A journal with a living owner is neither listed nor claimable, even from within the same
    // process.
    QVERIFY(TrendJournal::unfinished().isEmpty());
    QVERIFY(!TrendJournal::claim(running->path()));

    const QString path = running->path();
    running.reset(); // not finished: left behind
    QCOMPARE(TrendJournal::unfinished(), QStringList{path});
    std::unique_ptr<TrendJournal> claimed = TrendJournal::claim(path);
    QVERIFY(claimed);
    QVERIFY(TrendJournal::unfinished().isEmpty());
    // Claiming takes ownership just as creating does, so a second claim on the same path gives
    // null.
    QVERIFY(!TrendJournal::claim(path));

    const QString newer = leftBehind(); // a second one, in the same second
    QVERIFY(!newer.isEmpty());
    // The first journal has to be released before both can be listed, and before the claim further
    // down, whose result is used without a check.
    claimed.reset();
    QCOMPARE(TrendJournal::unfinished().size(), 2);
    QCOMPARE(TrendJournal::unfinished().first(), path); // oldest first

    TrendJournal::claim(path)->finish();
    QCOMPARE(TrendJournal::unfinished(), QStringList{newer});
}

void TestTrendJournal::createFailsWhenTheFolderCannotBeMade()
{
    const QString folder = TrendJournal::folder();
    // init() removed the folder but its parent may not exist either, and the blocking file needs
    // that parent.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QVERIFY(appendBytes(folder, "a file where the folder should be"));
    QString error;
    QVERIFY(!TrendJournal::create({"U1"}, &error));
    QVERIFY(!error.isEmpty());
    // Listing must cope with a plain file in the folder's place and simply find nothing.
    QVERIFY(TrendJournal::unfinished().isEmpty());
    // Left in place, this file would keep any later test on the same data location from creating
    // its folder.
    QVERIFY(QFile::remove(folder));
}

// Creates a QCoreApplication, from whose names Qt builds the data location, but needs no display.
QTEST_GUILESS_MAIN(TestTrendJournal)
#include "tst_trendjournal.moc"
