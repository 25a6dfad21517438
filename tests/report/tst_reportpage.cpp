// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowrig.h"

#include "report/verdictpanel.h"

#include <QMouseEvent>
#include <QSplitter>
#include <QtTest>

namespace {

// The rows of the table that show whole, without scrolling.
int wholeRows(QTableWidget *table)
{
    int n = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QRect rect = table->visualRect(table->model()->index(r, 0));
        n += table->viewport()->rect().contains(rect) ? 1 : 0;
    }
    return n;
}

// Drags the splitter's handle by dy pixels, as a person does.
void dragHandle(QSplitter *split, int dy)
{
    QSplitterHandle *handle = split->handle(1);
    const QPoint from = handle->rect().center();
    const QPoint to = from + QPoint(0, dy);
    QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

} // namespace

// The report page in the main window: the load steps and the verdict
// share its height.
class TestReportPage : public QObject, public WindowRig
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void allLoadStepsAtDesignSize();
    void verdictFoldsAndIsRemembered();

private:
    QSplitter *splitter() const { return m_report->findChild<QSplitter *>(); }
};

void TestReportPage::allLoadStepsAtDesignSize()
{
    QCOMPARE(m_window->size(), QSize(1360, 880));
    showPage(m_report);
    QTableWidget *table = loadTable();
    QCOMPARE(wholeRows(table), 11);
    // With values in, the columns widen: no horizontal scroll bar eats a row.
    for (int row : { 0, 4, 10 })
        importRow(row);
    QCOMPARE(wholeRows(table), 11);
    // The verdict has the rest of the page, not nothing.
    auto *verdict = m_report->findChild<VerdictPanel *>();
    QVERIFY2(verdict->height() > 150, qPrintable(QString::number(verdict->height())));
}

void TestReportPage::verdictFoldsAndIsRemembered()
{
    showPage(m_report);
    QSplitter *split = splitter();
    QVERIFY(split);
    const int verdictHeight = split->sizes().at(1);
    QVERIFY(verdictHeight > 0);

    // Shrunk: the table takes the height given up.
    dragHandle(split, 100);
    QCOMPARE(split->sizes().at(1), verdictHeight - 100);
    QCOMPARE(wholeRows(loadTable()), 11);

    // Folded away, and so again in the next session.
    dragHandle(split, 2000);
    QCOMPARE(split->sizes().at(1), 0);
    QVERIFY(!QSettings().value(QStringLiteral("report/splitter")).toByteArray().isEmpty());
    m_window.reset(new MainWindow({ QStringLiteral("kv7300") }));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_report = page<ReportPanel>();
    showPage(m_report);
    QCOMPARE(splitter()->sizes().at(1), 0);

    // Dragged back out, it shows its rows again.
    dragHandle(splitter(), -250);
    QVERIFY2(splitter()->sizes().at(1) >= 200, qPrintable(QString::number(splitter()->sizes().at(1))));
    QVERIFY(m_report->findChild<VerdictPanel *>()->isVisible());
}

QTEST_MAIN(TestReportPage)
#include "tst_reportpage.moc"
