// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scriptedprompt.h"
#include "waitfor.h"
#include "widgetlookup.h"

#include "app/mainwindow.h"
#include "prompt/modaldialog.h"
#include "link/kvtransport.h"
#include "report/reportpanel.h"
#include "sim/simptyserver.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// The main window connected to the simulated meter, driven as a test
// engineer drives it: pages shown through the navigation list, buttons
// clicked, message boxes and save dialogs answered by a script, the
// program's own dialogs by a handler. A test class derives from it next
// to QObject and calls setUp() from init() and tearDown() from cleanup();
// every test starts with empty settings.
class WindowRig
{
protected:
    static constexpr int ReplyTimeout = 10000;

    // Opens the window on a meter of this seed (with these options besides
    // --port) and connects; once it returns, the meter's rated values
    // (230 V, 50 Hz) have reached the test pages.
    void setUp(int seed = 5, const QStringList &options = QStringList())
    {
        QSettings().clear();
        m_prompt.reset(new ScriptedPrompt);
        m_sim.reset(new SimPtyServer(seed));
        QVERIFY2(m_sim->open(), qPrintable(m_sim->errorString()));
        m_dir.reset(new QTemporaryDir);
        openWindow(options);
    }

    // A new main window on the same meter and settings, as the program
    // started again, with these options besides --port; connected.
    void openWindow(const QStringList &options = QStringList())
    {
        m_window.reset();
        m_window.reset(new MainWindow(QStringList{ QStringLiteral("kv7300"), QStringLiteral("--port"), m_sim->devicePath() }
                                      + options));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_report = page<ReportPanel>();
        QTest::mouseClick(buttonNamed<QPushButton>(m_window.get(), QStringLiteral("连接")), Qt::LeftButton);
        KvTransport *t = m_window->transport();
        QVERIFY(waitFor([t] { return t->isOpen() && t->pendingCount() == 0; }, ReplyTimeout));
    }

    void tearDown()
    {
        ModalDialog::setHandler(nullptr);
        m_window.reset();
        m_sim.reset();
        m_prompt.reset();
        m_dir.reset();
    }

    template <typename Page>
    Page *page() const
    {
        return m_window->findChild<Page *>();
    }

    QListWidget *navigation() const { return m_window->findChild<QListWidget *>(QStringLiteral("navList")); }

    // Shows the page as its navigation entry does.
    void showPage(QWidget *page)
    {
        const int row = m_window->findChild<QStackedWidget *>()->indexOf(page);
        QVERIFY(row >= 0);
        navigation()->setCurrentRow(row);
        QVERIFY(page->isVisible());
    }

    QPushButton *button(QWidget *page, const QString &text) const
    {
        QPushButton *b = buttonNamed<QPushButton>(page, text);
        if (!b)
            qWarning("no button %s", qPrintable(text));
        return b;
    }

    // Clicks on the page and waits until the meter has answered everything.
    void press(QWidget *page, const QString &text)
    {
        showPage(page);
        QPushButton *b = button(page, text);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        KvTransport *t = m_window->transport();
        QVERIFY(waitFor([this, t, page] { return t->pendingCount() == 0 && !status(page).endsWith(QStringLiteral(" ...")); },
                        ReplyTimeout));
    }

    void choose(QWidget *page, const QString &radio)
    {
        showPage(page);
        QRadioButton *b = buttonNamed<QRadioButton>(page, radio);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
        QVERIFY(b->isChecked());
    }

    // The status line: "testStatus" on the test pages, "infoBar" on the others.
    QString status(QWidget *page) const
    {
        auto *label = page->findChild<QLabel *>(QStringLiteral("testStatus"));
        return label ? label->text() : page->findChild<QLabel *>(QStringLiteral("infoBar"))->text();
    }
    QString reportStatus() const { return status(m_report); }
    QTableWidget *loadTable() const { return m_report->findChild<QTableWidget *>(); }

    // Selects the load step row and imports the meter's live values into it.
    void importRow(int row)
    {
        loadTable()->selectRow(row);
        press(m_report, QStringLiteral("导入到选中档"));
        QVERIFY2(reportStatus().startsWith(QStringLiteral("已导入「")), qPrintable(reportStatus()));
    }

    // Opens the test-information dialog, lets fill() fill it in and accepts it.
    void editInfo(const std::function<void(QDialog &)> &fill)
    {
        ModalDialog::setHandler([&fill](QDialog &dialog) {
            fill(dialog);
            dialog.accept();
            return dialog.result();
        });
        showPage(m_report);
        QTest::mouseClick(button(m_report, QStringLiteral("填写试验信息")), Qt::LeftButton);
        ModalDialog::setHandler(nullptr);
        QCOMPARE(reportStatus(), QStringLiteral("试验信息已更新"));
    }

    // The same, with these text fields (by caption) filled in.
    void enterInfo(const QList<QPair<const char *, QString>> &fields)
    {
        editInfo([&fields](QDialog &dialog) {
            for (const auto &field : fields) {
                QLineEdit *edit = infoField<QLineEdit>(dialog, QString::fromUtf8(field.first));
                QVERIFY2(edit, field.first);
                edit->setText(field.second);
            }
        });
    }

    // The dialog's field captioned so; nullptr when there is none.
    template <typename Field>
    static Field *infoField(QDialog &dialog, const QString &caption)
    {
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == caption)
                return qobject_cast<Field *>(label->buddy());
        }
        return nullptr;
    }

    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<SimPtyServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
    ReportPanel *m_report = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};
