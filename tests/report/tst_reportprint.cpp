// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesizelimit.h"
#include "reportgrid.h"
#include "reportsession.h"
#include "xlsxreadback.h"

#include "report/reportdata.h"
#include "report/reportdocument.h"
#include "report/reportpdf.h"
#include "report/reportverdict.h"
#include "report/verdictdocument.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime When(QDate(2026, 3, 4), QTime(5, 6, 7));

struct Tool
{
    bool ran = false;
    QString output;
};

// Runs one of the independent readers (poppler, LibreOffice).
Tool runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Tool tool;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return tool;
    }
    tool.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    tool.output = QString::fromUtf8(process.readAll());
    return tool;
}

int pdfPages(const QString &pdf)
{
    const Tool info = runTool(QStringLiteral("pdfinfo"), { pdf });
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(info.output);
    return info.ran && m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of one page as poppler lays it out.
QString pdfText(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    return runTool(QStringLiteral("pdftotext"),
                   { QStringLiteral("-layout"), QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf,
                     QStringLiteral("-") })
        .output;
}

// "0.000" for a text with three decimals, "0" for one without.
QString formatOf(const QString &shown)
{
    const int point = shown.indexOf(QLatin1Char('.'));
    return point < 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(shown.size() - point - 1, QLatin1Char('0'));
}

// The preview's texts of a row joined as a pattern of one line of a PDF's
// text (whose spacing inside a text may differ: "≤5" for "≤ 5").
QString rowPattern(const ReportGrid &grid, int row)
{
    QStringList texts;
    for (auto it = grid.cbegin(); it != grid.cend(); ++it) {
        if (it.key().first == row && !it->value.toString().isEmpty())
            texts << QRegularExpression::escape(it->value.toString()).replace(QStringLiteral("\\ "), QStringLiteral("\\s*"));
    }
    return texts.join(QStringLiteral("\\s+"));
}

// Every line of those rows of the preview is a line of the text.
void expectRows(const QString &text, const ReportGrid &grid, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QString pattern = rowPattern(grid, row);
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(pattern));
    }
}

// Test information as people enter it, in the shapes where a CJK font
// draws characters with glyphs it shares with other code points. The
// set's model is the first text of its kind on the page, so its
// characters, ideographs of consecutive Kangxi radicals, take consecutive
// glyphs of the font.
const struct
{
    const char *shape;
    const char *field;
    const char *text;
} EnteredTexts[] = {
    { "consecutive radicals", "机组型号", "丨丶丿乙亅二亠人儿入八冂冖" },
    { "radicals met before, then not a radical", "机组编号", "一二三" },
    { "radicals beside others", "引擎型号 / 编号", "日本大发一号" },
    { "Latin digits inside Chinese text", "电机型号 / 编号", "斯坦福UCI274H型第3台" },
    // Characters that share a glyph with a CJK Radicals Supplement form.
    { "look-alikes of supplement radicals", "机组原产地", "黄龙、长沙、马鞍山" },
    { "a name", "试验人员", "马青龙" },
    { "full-width punctuation", "调速器", "〈电子〉10～20" },
};

} // namespace

// The report on paper: its workbooks with their number formats and print
// setup, as LibreOffice prints them, and its PDF, read back with poppler.
class TestReportPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workbookNumbersShowTheirDecimals_data();
    void workbookNumbersShowTheirDecimals();
    void workbookPrintSetup_data();
    void workbookPrintSetup();
    void libreOfficePrintsEachOnOnePage();
    void pdfPagesAndFonts_data();
    void pdfPagesAndFonts();
    void pdfTextOfTheWholeSession();
    void pdfTextAsEntered();
    void pdfNotWrittenKeepsTheOldFile();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool havePoppler();

    QTemporaryDir m_dir;
    ReportData m_data;
    QStringList m_parts;
};

bool TestReportPrint::havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty();
}

void TestReportPrint::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_data = wholeSession();
    m_parts = reportPreviewParts(m_data, When);
    QVERIFY(writeReportXlsx(path(QStringLiteral("report.xlsx")), m_data, When));
    QVERIFY(writeVerdictXlsx(path(QStringLiteral("verdict.xlsx")), reportVerdict(m_data)));
    QVERIFY(writeReportPdf(path(QStringLiteral("report.pdf")), m_parts));
    ReportData entered = m_data;
    for (const auto &entry : EnteredTexts)
        entered.info.setField(entry.field, QString::fromUtf8(entry.text));
    QVERIFY(writeReportPdf(path(QStringLiteral("entered.pdf")), reportPreviewParts(entered, When)));
}

void TestReportPrint::workbookNumbersShowTheirDecimals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("numbers"); // at least
    // Section 三: 11 rows of 13 numbers.
    QTest::newRow("report") << "report.xlsx" << 0 << 11 * 13;
    QTest::newRow("verdict") << "verdict.xlsx" << 1 << 13;
}

// Every number cell carries the format of the decimals the preview shows
// in its place, so a spreadsheet shows the same figure; the cell is still
// a number.
void TestReportPrint::workbookNumbersShowTheirDecimals()
{
    QFETCH(QString, file);
    QFETCH(int, part);
    QFETCH(int, numbers);
    QString error;
    const QJsonObject book = readWorkbook(path(file), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ReportGrid preview = parseHtmlTable(m_parts.at(part));
    const ReportGrid saved = workbookGrid(book);
    const QRegularExpression figure(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    int seen = 0;
    for (auto it = preview.cbegin(); it != preview.cend(); ++it) {
        const QString shown = it->value.toString();
        if (shown.isEmpty())
            continue; // a gap in the grid, or a blank cell
        const QString where = QStringLiteral("%1%2: %3")
                                  .arg(QChar('A' + it.key().second))
                                  .arg(it.key().first + 1)
                                  .arg(shown);
        const QJsonObject cell =
            workbookCell(book, QStringLiteral("%1%2").arg(QChar('A' + it.key().second)).arg(it.key().first + 1));
        if (saved.value(it.key()).value.type() != QVariant::Double) {
            QCOMPARE(cell.value(QStringLiteral("numberFormat")).toString(), QStringLiteral("General"));
            continue;
        }
        ++seen;
        QVERIFY2(figure.match(shown).hasMatch(), qPrintable(where));
        QVERIFY2(cell.value(QStringLiteral("numberFormat")).toString() == formatOf(shown), qPrintable(where));
        QVERIFY2(sameValue(saved.value(it.key()).value, QVariant(shown.toDouble())), qPrintable(where));
    }
    QVERIFY2(seen >= numbers, qPrintable(QString::number(seen)));
    if (part == 0) {
        // Section 三: a missing value's dash sits where the numbers sit.
        QCOMPARE(workbookCell(book, QStringLiteral("C25")).value(QStringLiteral("align")).toString(),
                 QStringLiteral("right"));
        ReportData empty;
        QVERIFY(writeReportXlsx(path(QStringLiteral("empty.xlsx")), empty, When));
        const QJsonObject dash = workbookCell(readWorkbook(path(QStringLiteral("empty.xlsx"))), QStringLiteral("C25"));
        QCOMPARE(workbookValue(dash), QVariant(QStringLiteral("—")));
        QCOMPARE(dash.value(QStringLiteral("align")).toString(), QStringLiteral("right"));
    }
}

void TestReportPrint::workbookPrintSetup_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("report") << "report.xlsx";
    QTest::newRow("verdict") << "verdict.xlsx";
}

void TestReportPrint::workbookPrintSetup()
{
    QFETCH(QString, file);
    const QJsonObject print = readWorkbook(path(file))
                                  .value(QStringLiteral("sheets"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QStringLiteral("print"))
                                  .toObject();
    QCOMPARE(print.value("paperSize").toInt(), 9);
    QCOMPARE(print.value("orientation").toString(), QStringLiteral("landscape"));
    QCOMPARE(print.value("fitToWidth").toInt(), 1);
    QCOMPARE(print.value("fitToHeight").toInt(), 1);
    QVERIFY(print.value("fitToPage").toBool());
    QVERIFY(print.value("horizontalCentered").toBool());
}

// Printed as a spreadsheet program prints them: LibreOffice, headless, to
// PDF. Each workbook is one page, and shows the figures with their
// decimals.
void TestReportPrint::libreOfficePrintsEachOnOnePage()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty() || !havePoppler())
        QSKIP("LibreOffice (libreoffice-calc-nogui) or poppler-utils not installed");
    const QString out = path(QStringLiteral("libreoffice"));
    // Both in one run: LibreOffice is slow to start.
    const Tool convert = runTool(soffice,
                                 { QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                   QStringLiteral("-env:UserInstallation=file://%1").arg(path(QStringLiteral("lo-profile"))),
                                   QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), out,
                                   path(QStringLiteral("report.xlsx")), path(QStringLiteral("verdict.xlsx")) },
                                 240000);
    QVERIFY2(convert.ran, qPrintable(convert.output));
    const QString report = QDir(out).filePath(QStringLiteral("report.pdf"));
    const QString verdict = QDir(out).filePath(QStringLiteral("verdict.pdf"));
    QCOMPARE(pdfPages(report), 1);
    QCOMPARE(pdfPages(verdict), 1);

    // The load steps, the summary and section 四 as the preview shows
    // them: 230.50, 230.00, 49.990, 0.0000, 0.410 with all their digits.
    expectRows(pdfText(report, 1), parseHtmlTable(m_parts.at(0)), 24, 42);
    expectRows(pdfText(verdict, 1), parseHtmlTable(m_parts.at(1)), 4, 17);
}

void TestReportPrint::pdfPagesAndFonts_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("whole session") << "report.pdf";
    QTest::newRow("CJK test information") << "entered.pdf";
}

// A4 landscape, the report on page 1 and the verdict on page 2, every
// font embedded, and a file that qpdf finds whole: each object where the
// cross-reference table says, each stream as long as its /Length.
void TestReportPrint::pdfPagesAndFonts()
{
    QFETCH(QString, file);
    if (!havePoppler())
        QSKIP("poppler-utils not installed");
    const QString pdf = path(file);
    QCOMPARE(pdfPages(pdf), 2);
    const Tool info = runTool(QStringLiteral("pdfinfo"), { pdf });
    QVERIFY2(info.output.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595 pts \\(A4\\)"))),
             qPrintable(info.output));
    QVERIFY2(!info.output.contains(QLatin1String("Error")), qPrintable(info.output));

    const Tool fonts = runTool(QStringLiteral("pdffonts"), { pdf });
    QVERIFY(fonts.ran);
    // name, type..., emb sub uni: two header lines, then one line a font.
    const QStringList lines = fonts.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!lines.isEmpty(), qPrintable(fonts.output));
    bool cjk = false;
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        QVERIFY2(fields.size() >= 5 && fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(line));
        cjk = cjk || line.contains(QLatin1String("CJK")) || line.contains(QLatin1String("YaHei"));
    }
    QVERIFY2(cjk, qPrintable(fonts.output));

    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        QSKIP("qpdf not installed");
    const Tool check = runTool(QStringLiteral("qpdf"), { QStringLiteral("--check"), pdf });
    QVERIFY2(check.ran && !check.output.contains(QLatin1String("WARNING")), qPrintable(check.output));
}

// Selectable text: every figure of the load steps in its row's line, the
// fixed texts as the reader typed them, the verdict on its own page.
void TestReportPrint::pdfTextOfTheWholeSession()
{
    if (!havePoppler())
        QSKIP("poppler-utils not installed");
    const QString pdf = path(QStringLiteral("report.pdf"));
    const QString first = pdfText(pdf, 1);
    // Section 三, the summary and section 四.
    expectRows(first, parseHtmlTable(m_parts.at(0)), 24, 42);
    for (const char *text : { "机组稳态性能测试报告", "标准: GB/T 2820.5-2009", "试验日期: 2026-03-04", "一、技术规格",
                              "二、试验项目", "ΔU0(%)", "大气压力 kPa", "GF-200", "张三" })
        QVERIFY2(first.contains(QString::fromUtf8(text)), text);
    QVERIFY(!first.contains(QStringLiteral("机组性能等级判定")));

    const QString second = pdfText(pdf, 2);
    QVERIFY(second.contains(QStringLiteral("机组性能等级判定")));
    QVERIFY(!second.contains(QStringLiteral("一、技术规格")));
    expectRows(second, parseHtmlTable(m_parts.at(1)), 4, 17);
}

// Copied out of the PDF, the test information reads as it was entered,
// and no character anywhere on the page comes out as a radical that looks
// like it (the label 试验人员 as well as the names).
void TestReportPrint::pdfTextAsEntered()
{
    if (!havePoppler())
        QSKIP("poppler-utils not installed");
    const QString first = pdfText(path(QStringLiteral("entered.pdf")), 1);
    for (const auto &entry : EnteredTexts)
        QVERIFY2(first.contains(QString::fromUtf8(entry.text)), entry.shape);
    QVERIFY(first.contains(QStringLiteral("试验人员")));
    const QRegularExpressionMatch radical = QRegularExpression(QStringLiteral("[\\x{2E80}-\\x{2FDF}]")).match(first);
    QVERIFY2(!radical.hasMatch(), qPrintable(radical.captured()));
}

// A PDF is written whole or not at all.
void TestReportPrint::pdfNotWrittenKeepsTheOldFile()
{
    QVERIFY(!writeReportPdf(path(QStringLiteral("missing/report.pdf")), m_parts));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the earlier report");
    }
    {
        FileSizeLimit full(4096);
        QVERIFY(full.isSet());
        QVERIFY(!writeReportPdf(file, m_parts));
    }
    QCOMPARE(readFileBytes(file), QByteArray("the earlier report"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ QStringLiteral("report.pdf") });
}

QTEST_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
