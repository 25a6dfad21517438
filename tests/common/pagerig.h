// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scriptedprompt.h"
#include "simlink.h"
#include "widgetlookup.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

// One page on the simulated meter as the main window wires it, with the
// message boxes and save dialogs answered by a script. A test class
// derives from it next to QObject and calls setUp() from init() and
// tearDown() from cleanup(); every test starts with empty settings.
template <typename Panel>
class PageRig
{
protected:
    bool setUp()
    {
        QSettings().clear();
        m_answers.asked.clear();
        m_answers.savePath.clear();
        UserPrompt::setResponder(&m_answers);
        m_link.reset(new SimLink);
        return m_link->start();
    }

    void tearDown()
    {
        m_panel.reset();
        m_link.reset();
        UserPrompt::setResponder(nullptr);
    }

    void makePanel(bool withTransport = true)
    {
        m_panel.reset(new Panel);
        if (!withTransport)
            return;
        m_panel->setTransport(&m_link->transport);
        QObject::connect(&m_link->transport, &KvTransport::connectedChanged, m_panel.get(), &Panel::setConnected);
    }

    // The status line: "testStatus" on the test pages (where "infoBar" is
    // the information bar), "infoBar" on the others.
    QString status() const
    {
        auto *line = m_panel->template findChild<QLabel *>(QStringLiteral("testStatus"));
        if (!line)
            line = m_panel->template findChild<QLabel *>(QStringLiteral("infoBar"));
        return line->text();
    }
    QPushButton *button(const char *text) const
    {
        return buttonNamed<QPushButton>(m_panel.get(), QString::fromUtf8(text));
    }

    // Clicks "导出 Excel" with the save dialog answered by path: the dialog
    // shows caption, proposes "<topic>_yyyyMMdd_HHmmss.xlsx" with the Excel
    // filter, and the status line reports the path ("已导出: %1", or the
    // page's own done text already filled but for the path). The caller
    // checks QTest::currentTestFailed() before reading the file.
    void exportTo(const QString &path, const QString &caption, const QString &topic,
                  const QString &done = QStringLiteral("已导出: %1"))
    {
        m_answers.asked.clear();
        m_answers.savePath = path;
        QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
        QCOMPARE(m_answers.asked.size(), 1);
        const QString dialog = QStringLiteral("^save\\|%1\\|%2_\\d{8}_\\d{6}\\.xlsx\\|Excel 文件 \\(\\*\\.xlsx\\)$")
                                   .arg(QRegularExpression::escape(caption), QRegularExpression::escape(topic));
        QVERIFY2(QRegularExpression(dialog).match(m_answers.asked.at(0)).hasMatch(), qPrintable(m_answers.asked.at(0)));
        QCOMPARE(status(), done.arg(path));
    }

    // With data at hand: a cancelled dialog writes and says nothing; a path
    // in a folder that does not exist gives the "导出失败" warning
    // failFormat (with the path), and why. The status line stays as it was.
    void checkExportRefused(const QString &dir, const QString &failFormat)
    {
        const QString before = status();
        const QStringList files = QDir(dir).entryList(QDir::Files);
        m_answers.asked.clear();
        m_answers.savePath.clear();
        QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
        QCOMPARE(m_answers.asked.size(), 1);
        QVERIFY(m_answers.asked.at(0).startsWith(QStringLiteral("save|")));
        QCOMPARE(QDir(dir).entryList(QDir::Files), files);
        QCOMPARE(status(), before);

        m_answers.asked.clear();
        m_answers.savePath = QDir(dir).filePath(QStringLiteral("missing/export.xlsx"));
        QTest::mouseClick(button("导出 Excel"), Qt::LeftButton);
        QCOMPARE(m_answers.asked.size(), 2);
        QCOMPARE(m_answers.asked.at(1),
                 QStringLiteral("warning|导出失败|%1\n原因: 文件夹不存在").arg(failFormat.arg(m_answers.savePath)));
        QCOMPARE(status(), before);
    }

    std::unique_ptr<SimLink> m_link;
    std::unique_ptr<Panel> m_panel;
    ScriptedPrompt m_answers;
};
