// SPDX-License-Identifier: GPL-3.0-or-later
#include "cjkscan.h"

#include "text/translationtable.h"
#include "text/uitext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include <algorithm>

namespace {

// The keys every English run must know, one per line, a line break inside a
// key written as \n.
QStringList expectedKeys()
{
    QFile file(QStringLiteral(KV_TEST_SOURCE_DIR "/text/dictionary_keys.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened has already returned an empty list, which everyKeyPresentOnce()
    // turns into a failure through its exact count.
    QStringList keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Empty lines are dropped, so the line break at the end of the file does not add an empty
        // key.
        if (!line.isEmpty())
            keys << QString::fromUtf8(line).replace(QLatin1String("\\n"), QLatin1String("\n"));
    }
    return keys;
}

// The placeholders a text has, each once: QString::arg fills every
// occurrence, so an English text may say once what the Chinese says twice.
QStringList placeholders(const QString &text)
{
    // One digit only: in %10 this finds %1.
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    QStringList found;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    // Sorted so that an English text may use the placeholders in another order, and because
    // std::unique drops only neighbouring duplicates. "%2 of %1, %2" gives %1, %2.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The text as the page shows it: %1 filled with `first`, the others with 0.
QString filled(const QString &text, const QString &first)
{
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    // arg() replaces the lowest-numbered placeholder left, wherever it occurs. A text with %1 to
    // %5 gets `first` for %1 and then takes four rounds of the loop. `first` must hold no
    // placeholder itself, or the loop would fill that too.
    QString shown = text.arg(first);
    while (shown.contains(placeholder))
        shown = shown.arg(0);
    return shown;
}

QString printable(const QString &text)
{
    // A line break shows as \n, the form the key file uses, so each entry stays on one line of a
    // failure message.
    return QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// The string literals of a C++ source, escapes resolved, adjacent ones
// joined as the compiler joins them; comments and character literals are
// passed over.
QStringList stringLiterals(const QString &code)
{
    QStringList literals;
    bool joinNext = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        // Comments are recognised before quotes, so a quote or an apostrophe inside a comment does
        // not open a literal.
        if (c == QLatin1Char('/') && code.mid(i, 2) == QLatin1String("//")) {
            i = code.indexOf(QLatin1Char('\n'), i);
            // Without a further line break indexOf gives -1. Going on from there would let the
            // loop's ++i start the scan again at 0, without end.
            if (i < 0)
                break;
            continue;
        }
        if (c == QLatin1Char('/') && code.mid(i, 2) == QLatin1String("/*")) {
            i = code.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                break;
            // Moves onto the closing slash; the loop's ++i then steps past it.
            i += 1;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A backslash moves i one further, so '\'' does not end at the escaped quote. Passing
            // over the whole literal also keeps '"' from opening a string.
            for (++i; i < code.size() && code.at(i) != QLatin1Char('\''); ++i)
                i += code.at(i) == QLatin1Char('\\');
            continue;
        }
        if (c != QLatin1Char('"')) {
            if (!c.isSpace())
                joinNext = false;
            continue;
        }
        QString text;
        // The R directly before the quote marks a raw string, in which neither a quote nor a
        // backslash ends or escapes anything; the ordinary loop below would cut it short.
        if (i > 0 && code.at(i - 1) == QLatin1Char('R')) {
            // R"delimiter( ... )delimiter"
            const int open = code.indexOf(QLatin1Char('('), i);
            // The delimiter is what stands between the quote and the bracket. For R"x(a"b)x" it is
            // x, the text ends at )x" and the quote after a belongs to it.
            const QString close = QLatin1Char(')') + code.mid(i + 1, open - i - 1) + QLatin1Char('"');
            const int end = code.indexOf(close, open);
            if (open < 0 || end < 0)
                break;
            // Taken as written, with no escapes resolved, and kept as an entry of its own: it is
            // not joined to the literal before or after it.
            literals << code.mid(open + 1, end - open - 1);
            i = end + close.size() - 1;
            joinNext = false;
            continue;
        }
        for (++i; i < code.size() && code.at(i) != QLatin1Char('"'); ++i) {
            QChar t = code.at(i);
            if (t == QLatin1Char('\\') && i + 1 < code.size()) {
                t = code.at(++i);
                if (t == QLatin1Char('n'))
                    t = QLatin1Char('\n');
                else if (t == QLatin1Char('t'))
                    t = QLatin1Char('\t');
            }
            text += t;
        }
        // A long text is often wrapped over several source lines as adjacent literals. Its key is
        // the whole text, so the pieces would not be found one by one.
        if (joinNext && !literals.isEmpty())
            literals.last() += text;
        else
            literals << text;
        joinNext = true;
    }
    return literals;
}

// An invalid QVariant removes the setting, which gives the state of a user who has not chosen a
// language.
void setLanguageSetting(const QVariant &value)
{
    QSettings settings;
    if (value.isValid())
        settings.setValue(QStringLiteral("ui/lang"), value);
    else
        settings.remove(QStringLiteral("ui/lang"));
}

} // namespace

// Looks at the Chinese to English table from three sides: when it is built, what its entries say,
// and whether it covers both the key list and the program's sources. The interface language and
// the built table are state of the whole process, so what one test sets is still there for the
// next.
class TestTranslationTable : public QObject
{
    Q_OBJECT

private slots:
    // These two come first: nothing in this process may have built the
    // table before them.
    void chineseRunNeverBuildsTable_data();
    void chineseRunNeverBuildsTable();
    void englishRunBuildsTableOnFirstText();

    void everyKeyPresentOnce();
    void placeholdersKept();
    void tellingEntries_data();
    void tellingEntries();
    void englishHasNoChinese();
    void standardTerms();
    void directionTemplates_data();
    void directionTemplates();
    void lookupIsExact_data();
    void lookupIsExact();
    void everyChineseSourceTextHasAnEntry();
};

void TestTranslationTable::chineseRunNeverBuildsTable_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::newRow("absent") << QVariant();
    QTest::newRow("0") << QVariant(0);
    // A stored value other than 1 must not switch to English either.
    QTest::newRow("2") << QVariant(2);
}

void TestTranslationTable::chineseRunNeverBuildsTable()
{
    QFETCH(QVariant, setting);
    setLanguageSetting(setting);
    loadLanguage();
    QVERIFY(!englishUi());
    QCOMPARE(uiText("连接"), QStringLiteral("连接"));
    QCOMPARE(uiText("已连接  %1 @ %2"), QStringLiteral("已连接  %1 @ %2"));
    // Asked after the texts were fetched, since fetching a text is what builds the table in an
    // English run.
    QVERIFY(!translationTableBuilt());
}

void TestTranslationTable::englishRunBuildsTableOnFirstText()
{
    setLanguageSetting(1);
    loadLanguage();
    QVERIFY(englishUi());
    // Choosing English alone must not build the table; the first uiText() below does. This also
    // fails if an earlier test has already built it.
    QVERIFY(!translationTableBuilt());
    QCOMPARE(uiText("连接"), QStringLiteral("Connect"));
    QVERIFY(translationTableBuilt());
}

void TestTranslationTable::everyKeyPresentOnce()
{
    const QStringList keys = expectedKeys();
    // The exact count has to change together with the key file. It keeps an unreadable or
    // shortened file from passing with fewer keys to look for.
    QCOMPARE(keys.size(), 526);
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    const QHash<QString, QString> &table = translationTable();
    // A key written twice in the dictionary collapses into one table entry.
    QCOMPARE(translationEntryCount(), table.size());
    // Collected instead of failing at the first, so one run names every missing key. Only this
    // direction is checked: a table entry that the key file lacks is not reported here.
    QStringList missing;
    for (const QString &key : keys) {
        if (!table.contains(key))
            missing << printable(key);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(QLatin1String(" | "))));
}

void TestTranslationTable::placeholdersKept()
{
    const QHash<QString, QString> &table = translationTable();
    QStringList wrong;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // The lists must be equal, so a placeholder lost in the English is reported as well as one
        // added. A lost one would leave arg() with a value and no place to show it.
        if (placeholders(it.key()) != placeholders(it.value()))
            wrong << printable(it.key()) + QLatin1String(" -> ") + printable(it.value());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String(" | "))));
}

void TestTranslationTable::tellingEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    const struct {
        const char *key;
        const char *english;
    } telling[] = {
        { "实时数据", "Live data" },
        { "参数设置", "Parameters" },
        { "趋势图", "Trend" },
        { "谐波分析", "Harmonics" },
        { "波动试验", "Modulation test" },
        { "突加/突卸", "Load step" },
        { "整定试验", "Setting range test" },
        { "录波试验", "Waveform record" },
        { "测试报告", "Test report" },
        { "通信日志", "Comm log" },
        { "串口", "Port" },
        { "刷新", "Refresh" },
        { "波特率", "Baud rate" },
        { "连接", "Connect" },
        { "断开", "Disconnect" },
        { "关于", "About" },
        { "中文", "Chinese" },
        { "未连接", "Disconnected" },
        { "已连接  %1 @ %2", "Connected  %1 @ %2" },
        { "未发现串口", "No serial port found" },
        { "提示", "Notice" },
        { "没有可用串口, 请检查 USB 转串口连接后点“刷新”", "No serial port available; check the USB adapter and click Refresh" },
        { "连接失败", "Connect failed" },
        { "无法打开 %1, 请确认串口未被占用", "Cannot open %1, check the port is free" },
        { "切换界面语言 / Switch language(程序会自动重启)", "Switch language (the program will restart)" },
        { "Korvan KV7300 电参数测试仪", "Korvan KV7300 Power Analyzer" },
        { "Korvan KV7300 电参数测试仪 上位机", "Korvan KV7300 Power Analyzer (PC Software)" },
        { "Korvan仪器 KV7300 电参数测试仪上位机", "Korvan KV7300 Power Analyzer Software" },
        { "报文集 (TX 为上位机发送帧, RX 为仪表回送帧, 均为十六进制)", "Frames (TX = sent by PC, RX = from meter, hex)" },
        { "清空日志", "Clear log" },
        { "数据源", "Data source" },
        { "全部数据 (69 项)", "All data (69 items)" },
        { "部分数据2 (53 项)", "Partial data 2 (53 items)" },
        { "部分数据1 (10 项)", "Partial data 1 (10 items)" },
        { "读取一次", "Read once" },
        { "自动刷新", "Auto refresh" },
        { "清空显示", "Clear display" },
        { "数据源 %1H · %2 项 · 更新于 %3", "Source %1H · %2 items · updated %3" },
        { "读取失败: %1", "Read failed: %1" },
        { "电压电流", "V / A" },
        { "频率角度", "Freq / Angle" },
        { "设置量", "Settings" },
        { "点", "pts" },
        { "未知 (0x%1)", "Unknown (0x%1)" },
        { "暂无有效数据\n(仪表本次回送全为 0, 通常表示还没做该试验)", "No valid data\n(meter returned all zeros - the test has probably not been run)" },
        { "本程序基于 Qt %1 构建, 采用 LGPL v3 动态链接方式使用 Qt。", "Built with Qt %1; Qt is used under the LGPL v3 dynamic linking terms." },
    };
    // The Chinese key is also the row's name, so a failure shows which text is meant.
    for (const auto &t : telling)
        QTest::newRow(t.key) << QString::fromUtf8(t.key) << QString::fromUtf8(t.english);
}

void TestTranslationTable::tellingEntries()
{
    QFETCH(QString, key);
    QFETCH(QString, english);
    // value() gives an empty string for an unknown key, so a missing entry fails here as well as a
    // changed wording.
    QCOMPARE(translationTable().value(key), english);
}

void TestTranslationTable::englishHasNoChinese()
{
    const QHash<QString, QString> &table = translationTable();
    QStringList chinese;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString &value = it.value();
        // Curly quotes and the doubled dash are how the Chinese texts quote
        // and break; the English ones use " and -.
        if (CjkScan::hasCjk(value) || value.contains(QChar(0x201C)) || value.contains(QChar(0x201D))
            || value.contains(QStringLiteral("——")))
            chinese << printable(value);
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1String(" | "))));
}

// The words of the load step test and of the generator set are those of
// ISO 8528-5, one for each thing.
void TestTranslationTable::standardTerms()
{
    // "tolerance" passes only before "band" or "bands": "Tolerance band" is fine, "tolerance
    // limit" and "tolerance bandwidth" are reported.
    const QRegularExpression wrong(QStringLiteral("\\bload o(n|ff)\\b|\\bgen-?set|\\bactive (phase|mode|wiring)\\b"
                                                  "|tolerance(?! bands?\\b)"),
                                   QRegularExpression::CaseInsensitiveOption);
    const QHash<QString, QString> &table = translationTable();
    QStringList found;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString &key = it.key();
        // Lowered for the searches below, since a term may open a text with a capital; the
        // messages print the entry as it is written.
        const QString value = it.value().toLower();
        if (wrong.match(it.value()).hasMatch())
            found << printable(it.value());
        // A direction is named, unless the text names the page or its test.
        const bool step = value.contains(QLatin1String("load step"));
        // The two directions are checked separately, so a key naming both needs both English terms
        // or "load step". "突加/突卸" passes through its "Load step".
        if ((key.contains(QStringLiteral("突加")) && !value.contains(QLatin1String("load increase")) && !step)
            || (key.contains(QStringLiteral("突卸")) && !value.contains(QLatin1String("load decrease")) && !step))
            found << printable(key) + QLatin1String(" -> ") + printable(it.value());
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1String(" | "))));

    // The report's file name is its title.
    QCOMPARE(table.value(QStringLiteral("机组稳态性能测试报告_%1.xlsx")),
             table.value(QStringLiteral("机组稳态性能测试报告")) + QLatin1String("_%1.xlsx"));
}

void TestTranslationTable::directionTemplates_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("starting") << QStringLiteral("正在启动%1试验 (%2H) ...");
    QTest::newRow("started") << QStringLiteral("%1试验已启动, 现在在发电机上做%1动作, 稳定后点“读取曲线”");
    QTest::newRow("deviation line") << QStringLiteral("%1 瞬态偏差:  电压 %2%    频率 %3%    (U 恢复 %4 s, F 恢复 %5 s)");
    QTest::newRow("synced") << QStringLiteral("%1 · U 偏差 %2 % / 恢复 %3 s · F 偏差 %4 % / 恢复 %5 s");
    // %1 stands twice in this Chinese text, yet the test lets the English name the direction only
    // once.
    QTest::newRow("not synced") << QStringLiteral("%1数据无效(回 0) —— 请先在该页做一次%1试验并读取曲线");
    QTest::newRow("export name") << QStringLiteral("%1曲线_%2.xlsx");
}

// Filled with either direction, the text names it once, at its start,
// where the capital belongs.
void TestTranslationTable::directionTemplates()
{
    QFETCH(QString, key);
    const QHash<QString, QString> &table = translationTable();
    // Asked first because value() returns an empty string for an absent key, and the failure would
    // then be about the text instead of the key.
    QVERIFY(table.contains(key));
    const QRegularExpression direction(QStringLiteral("load (in|de)crease"), QRegularExpression::CaseInsensitiveOption);
    // The words come from the table itself, so the templates are tried with exactly what the
    // program would put in.
    for (const QString &word : { table.value(QStringLiteral("突加")), table.value(QStringLiteral("突卸")) }) {
        const QString shown = filled(table.value(key), word);
        QVERIFY2(shown.startsWith(word), qPrintable(shown));
        int count = 0;
        // it.next() in the loop's step is what moves on to the next match; hasNext() alone would
        // stay true for ever. Matches count in either case, so a lower-case repeat later in the
        // text is found too.
        for (auto it = direction.globalMatch(shown); it.hasNext(); it.next())
            ++count;
        QVERIFY2(count == 1, qPrintable(shown));
    }
}

void TestTranslationTable::lookupIsExact_data()
{
    // Bytes and not a QString, because uiText() takes the UTF-8 text of a source literal.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("shown");

    QTest::newRow("button") << QByteArray("连接") << QStringLiteral("Connect");
    QTest::newRow("unit") << QByteArray("点") << QStringLiteral("pts");
    QTest::newRow("two-line chart placeholder")
        << QByteArray("暂无有效数据\n(仪表本次回送全为 0, 通常表示还没做该试验)")
        << QStringLiteral("No valid data\n(meter returned all zeros - the test has probably not been run)");
    QTest::newRow("leading blank kept") << QByteArray(" 分钟") << QStringLiteral(" min");
    QTest::newRow("trailing blank kept") << QByteArray("第 ") << QStringLiteral("Point ");

    // Near misses stay Chinese.
    QTest::newRow("trailing blank added") << QByteArray("连接 ") << QStringLiteral("连接 ");
    QTest::newRow("leading blank added") << QByteArray(" 连接") << QStringLiteral(" 连接");
    // The key is "第 " with its blank, as in the row above; without the blank it is another text.
    QTest::newRow("blank dropped") << QByteArray("第") << QStringLiteral("第");
    // The key has two blanks after "已连接".
    QTest::newRow("one blank for two") << QByteArray("已连接 %1 @ %2") << QStringLiteral("已连接 %1 @ %2");
    QTest::newRow("no-break space") << QByteArray("A\u00A0相") << QStringLiteral("A\u00A0相");
    QTest::newRow("ideographic space") << QByteArray("A\u3000相") << QStringLiteral("A\u3000相");
    QTest::newRow("full-width comma") << QByteArray("未连接，无法执行") << QStringLiteral("未连接，无法执行");
    // Here a backslash and an n stand in the text as two characters, where the key has a real line
    // break.
    QTest::newRow("escaped line break")
        << QByteArray("暂无有效数据\\n(仪表本次回送全为 0, 通常表示还没做该试验)")
        << QStringLiteral("暂无有效数据\\n(仪表本次回送全为 0, 通常表示还没做该试验)");
    QTest::newRow("no entry") << QByteArray("新的提示") << QStringLiteral("新的提示");
}

void TestTranslationTable::lookupIsExact()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, shown);
    // Set here, so the test does not depend on the language an earlier one left behind.
    setEnglishUi(true);
    QCOMPARE(uiText(source.constData()), shown);
}

// Every Chinese text the program's sources hold is a key, including the
// ones a run reaches only when something fails. Left out: the files whose
// Chinese is never translated (the transport's messages, the settings
// names, the style sheet's heading, the table workbook's sheet name, the
// workbook font) and the dictionary itself.
void TestTranslationTable::everyChineseSourceTextHasAnEntry()
{
    // Paths relative to the source directory. Qt writes them with forward slashes on every
    // platform, so a plain comparison works; a file that is moved or renamed no longer matches and
    // is scanned.
    const QStringList untranslated = { "app/main.cpp", "app/stylesheet.cpp", "text/translationtable.cpp",
                                       "xlsx/tablexlsx.cpp", "xlsx/xlsxsheet.cpp" };
    const QDir sources(QStringLiteral(KV_TEST_SOURCE_DIR "/../src"));
    QDirIterator it(sources.path(), { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    QStringList missing;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = sources.relativeFilePath(path);
        if (untranslated.contains(name))
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++files;
        // Chinese in comments does not count, as stringLiterals() passes over it. The lookup is
        // exact, so a changed blank or comma in a source text shows up here until the dictionary
        // follows.
        for (const QString &text : stringLiterals(QString::fromUtf8(file.readAll()))) {
            if (CjkScan::hasCjk(text) && !translationTable().contains(text))
                missing << name + QLatin1String(": ") + printable(text);
        }
    }
    // With a wrong directory the iterator would find nothing, and the empty list of missing texts
    // would pass. The lower bound makes that a failure.
    QVERIFY(files > 50);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no entry for:\n") + missing.join(QLatin1Char('\n'))));
}

// No test here creates a widget, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestTranslationTable)
#include "tst_translationtable.moc"
