// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pagerig.h"
#include "waitfor.h"
#include "xlsxreadback.h"

#include "plot/curvewidget.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtTest>

// What the generator test pages' tests share: the page on the simulated
// meter (PageRig), its buttons and cards as a user finds them, the
// requests as the meter received them, and exported sheets read back.
template <typename Panel>
class TestPageRig : public PageRig<Panel>
{
protected:
    using PageRig<Panel>::m_link;
    using PageRig<Panel>::m_panel;
    using PageRig<Panel>::status;

    static constexpr int ReplyTimeout = 5000;
    // Three transmissions of a silent request (7.2 s each for the 6049
    // bytes of a step curve), with room to spare.
    static constexpr int SilentTimeout = 30000;

    void connectLink() { QVERIFY(m_link->connect()); }
    void click(const char *text)
    {
        QPushButton *b = this->button(text);
        QVERIFY2(b, text);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Clicks a meter button: the status shows busyText at once, then the
    // request ends and the status no longer reads as in progress.
    void act(const char *buttonText, const QString &busyText, int timeoutMs = ReplyTimeout)
    {
        click(buttonText);
        QCOMPARE(status(), busyText);
        QVERIFY(waitFor([this] { return m_link->transport.pendingCount() == 0; }, timeoutMs));
        QVERIFY2(!status().endsWith(QStringLiteral(" ...")), qPrintable(status()));
    }

    // Without an open link each of these buttons says "未连接", and nothing
    // reaches the meter.
    void checkSendsNothing(std::initializer_list<const char *> buttons)
    {
        for (const char *text : buttons) {
            click(text);
            QCOMPARE(status(), QStringLiteral("未连接"));
        }
        QTest::qWait(50);
        QVERIFY(m_link->frames.isEmpty());
    }

    // The value label of the card named `name`.
    QLabel *card(const QString &name) const
    {
        for (QLabel *label : m_panel->template findChildren<QLabel *>()) {
            if (label->text() == name && label->objectName() != QLatin1String("metricValue"))
                return label->parentWidget()->template findChild<QLabel *>(QStringLiteral("metricValue"));
        }
        return nullptr;
    }
    QString cardText(const char *name) const
    {
        QLabel *value = card(QString::fromUtf8(name));
        return value ? value->text() : QStringLiteral("(no card %1)").arg(QString::fromUtf8(name));
    }

    // The texts of the buttons in w's row, in layout order.
    QStringList rowButtons(QWidget *w) const
    {
        for (QBoxLayout *row : m_panel->template findChildren<QBoxLayout *>()) {
            if (row->indexOf(w) < 0)
                continue;
            QStringList texts;
            for (int i = 0; i < row->count(); ++i) {
                if (auto *b = qobject_cast<QAbstractButton *>(row->itemAt(i)->widget()))
                    texts << b->text();
            }
            return texts;
        }
        return {};
    }

    // The cards of the group box in grid order, three to a row, each a
    // "metricCell" with its name, its value "--" at valueFontPx pixels and
    // its unit.
    void checkMetricCards(const QString &title, const QStringList &names, const QStringList &units, int valueFontPx)
    {
        auto *group = m_panel->template findChild<QGroupBox *>();
        QCOMPARE(group->title(), title);
        auto *grid = qobject_cast<QGridLayout *>(group->layout());
        QCOMPARE(grid->spacing(), 12);
        QCOMPARE(grid->count(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QLabel *value = card(names.at(i));
            QVERIFY2(value, qPrintable(names.at(i)));
            QWidget *cell = value->parentWidget();
            QCOMPARE(cell->objectName(), QStringLiteral("metricCell"));
            QCOMPARE(grid->itemAtPosition(i / 3, i % 3)->widget(), cell);
            QCOMPARE(value->text(), QStringLiteral("--"));
            QCOMPARE(value->styleSheet(), QStringLiteral("font-size:%1px;").arg(valueFontPx));
            QCOMPARE(cell->template findChild<QLabel *>(QStringLiteral("metricUnit"))->text(), units.at(i));
        }
    }

    // With nothing held, "导出 Excel" only says so.
    void checkNothingToExport(const QString &text)
    {
        this->m_answers.asked.clear();
        this->m_answers.savePath = m_dir.filePath(QStringLiteral("never.xlsx"));
        click("导出 Excel");
        QCOMPARE(this->m_answers.asked, QStringList { QStringLiteral("information|提示|%1").arg(text) });
        QVERIFY(!QFile::exists(this->m_answers.savePath));
    }

    // The result sheet of the modulation and setting pages: "项目", "数值",
    // "单位" (widths 28, 16, 10), then one row per item.
    static void checkItemSheet(const QJsonObject &book, const QList<QVariantList> &items)
    {
        const QList<QVariantList> rows = sheetRows(book, 4);
        QCOMPARE(rows.size(), items.size() + 1);
        QVERIFY(sameRow(rows.at(0), { "项目", "数值", "单位", QVariant() }));
        for (int r = 0; r < items.size(); ++r)
            QVERIFY2(sameRow(rows.at(r + 1), items.at(r) + QVariantList { QVariant() }), qPrintable(rowText(rows.at(r + 1))));
        const QJsonObject widths = sheetWidths(book);
        QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 28.0);
        QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 16.0);
        QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 10.0);
    }

    CurveWidget *chart() const { return m_panel->template findChild<CurveWidget *>(); }

    // The payloads of the frames with this command that reached the meter,
    // in order.
    QList<QByteArray> payloadsOf(quint8 command) const
    {
        QList<QByteArray> list;
        for (const SimMeter::Frame &f : m_link->frames) {
            if (f.command == command)
                list << f.payload;
        }
        return list;
    }

    // Sheet 0 of a workbook as rows of cell values (a number as a double,
    // a text as a QString), `columns` wide, up to the last row present.
    static QList<QVariantList> sheetRows(const QJsonObject &book, int columns)
    {
        QList<QVariantList> rows;
        for (int r = 1;; ++r) {
            QVariantList row;
            bool any = false;
            for (int c = 0; c < columns; ++c) {
                const QJsonObject cell = workbookCell(book, QString(QChar('A' + c)) + QString::number(r));
                any = any || !cell.isEmpty();
                row << workbookValue(cell);
            }
            if (!any)
                return rows;
            rows << row;
        }
    }

    static QJsonObject sheetWidths(const QJsonObject &book)
    {
        return book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("widths")).toObject();
    }

    // Exact comparison of a row read back against the expected values.
    static bool sameRow(const QVariantList &actual, const QVariantList &expected)
    {
        if (actual.size() != expected.size())
            return false;
        for (int i = 0; i < actual.size(); ++i) {
            if (!sameValue(actual.at(i), expected.at(i)))
                return false;
        }
        return true;
    }

    static QString rowText(const QVariantList &row)
    {
        QStringList texts;
        for (const QVariant &v : row)
            texts << v.toString();
        return texts.join(QLatin1Char('|'));
    }

    QTemporaryDir m_dir;
};
