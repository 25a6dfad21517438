// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/exportcurves.h"

#include "xlsxreadback.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using SeriesList = QList<CurveSeries>;
// Test columns travel as QVariant, so the element type is declared to let a whole SeriesList be a
// column.
Q_DECLARE_METATYPE(CurveSeries)

class TestCurveExport : public QObject
{
    Q_OBJECT

private slots:
    void nothingToWrite_data();
    void nothingToWrite();
    void table();
    void writerFailure();

private:
    // Shared by the test functions and deleted with the object; each writes a file name of its
    // own, so none sees another's output.
    QTemporaryDir m_dir;
};

void TestCurveExport::nothingToWrite_data()
{
    QTest::addColumn<SeriesList>("series");
    QTest::newRow("no series") << SeriesList();
    // Two named series without a single sample count as nothing to write, just like an empty list.
    QTest::newRow("series without points") << SeriesList{{"U", "V", Qt::red, {}}, {"I", "", Qt::blue, {}}};
}

void TestCurveExport::nothingToWrite()
{
    QFETCH(SeriesList, series);
    // The row's tag goes into the name, so a file left by one row cannot make the other row's
    // existence check fail.
    const QString path = m_dir.filePath(QString("empty_%1.xlsx").arg(QTest::currentDataTag()));
    QVERIFY(!exportCurves(path, series));
    QVERIFY(!QFile::exists(path));
}

void TestCurveExport::table()
{
    // Series of unequal length: the shorter one leaves its cells empty.
    const SeriesList series{{"录波电压", "V", Qt::red, {1.23456789, -2.5, 0.0000004}},
                            {"录波码值", "", Qt::blue, {10, 20, 30, 40, 50}}};
    const QString path = m_dir.filePath("curves.xlsx");
    QVERIFY(exportCurves(path, series));

    QString error;
    const QJsonObject book = readWorkbook(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(book.value("sheets").toArray().size(), 1);

    auto value = [&](const QString &ref) { return workbookCell(book, ref).value("value"); };
    QCOMPARE(value("A1").toString(), QString("序号"));
    QCOMPARE(value("B1").toString(), QString("录波电压(V)"));
    QCOMPARE(value("C1").toString(), QString("录波码值"));
    QVERIFY(workbookCell(book, "D1").isEmpty());

    // What six decimals leave of the input: 1.23456789 becomes 1.234568 and 0.0000004 becomes 0.
    const QList<double> voltage{1.234568, -2.5, 0.0};
    for (int r = 0; r < 5; ++r) {
        // Row 1 holds the headings, so sample r stands in row r + 2: the five samples fill rows 2
        // to 6, and A7 must be empty.
        const QString row = QString::number(r + 2);
        QCOMPARE(value("A" + row).toDouble(), double(r + 1));
        QCOMPARE(workbookCell(book, "A" + row).value("type").toString(), QString("n"));
        QCOMPARE(value("C" + row).toDouble(), 10.0 * (r + 1));
        if (r < voltage.size())
            QCOMPARE(value("B" + row).toDouble(), voltage.at(r)); // rounded to 6 decimals
        else
            QVERIFY2(value("B" + row).toString().isEmpty() && !value("B" + row).isDouble(),
                     qPrintable(row));
    }
    QVERIFY(workbookCell(book, "A7").isEmpty());

    const QJsonObject widths = book.value("sheets").toArray().at(0).toObject().value("widths").toObject();
    QCOMPARE(widths.value("A").toDouble(), 10.0);
    QCOMPARE(widths.value("B").toDouble(), 16.0);
    QCOMPARE(widths.value("C").toDouble(), 16.0);
}

void TestCurveExport::writerFailure()
{
    // The parent folders do not exist, so the file cannot be created although there is data; the
    // failure has to come back as false.
    const QString path = m_dir.filePath("missing/dir/curves.xlsx");
    QVERIFY(!exportCurves(path, {{"U", "V", Qt::red, {1, 2}}}));
}

QTEST_MAIN(TestCurveExport)
#include "tst_curveexport.moc"
