// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/uitext.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Reads the text of Qt's standard buttons back from real dialogs and compares it with the language
// the interface is set to. The English test expects loadQtTranslation() to return false and Qt's
// built-in texts to show. Each Chinese row then switches the interface, loads the translation and
// builds one box around the wanted button. Interface language and installed translation are shared
// by the whole process, so the tests depend on Qt Test running the slots in declaration order.
QString boxButton(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

QString messageButton(QMessageBox::StandardButton which)
{
    // The box is built but not executed, so nothing blocks waiting for a click.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"), which);
    return box.button(which)->text();
}

} // namespace

// Qt's standard buttons speak the interface's language: Chinese from Qt's
// own translation in the Chinese interface, Qt's English in the English one.
class TestQtTranslation : public QObject
{
    Q_OBJECT

private slots:
    // First: the translation, once installed, stays for the process.
    void englishKeepsQtEnglish();
    void chineseStandardButtons_data();
    void chineseStandardButtons();
};

void TestQtTranslation::englishKeepsQtEnglish()
{
    setEnglishUi(true);
    QVERIFY(!loadQtTranslation());
    QCOMPARE(boxButton(QDialogButtonBox::Ok), QStringLiteral("OK"));
    QCOMPARE(boxButton(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
    QCOMPARE(messageButton(QMessageBox::Yes), QStringLiteral("&Yes"));
}

void TestQtTranslation::chineseStandardButtons_data()
{
    // Both button enums travel as int so that one column can hold either; messageBox tells the
    // test which enum to cast back to.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("messageBox");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << false << QStringLiteral("确定");
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << false << QStringLiteral("取消");
    QTest::newRow("Close") << int(QDialogButtonBox::Close) << false << QStringLiteral("关闭");
    QTest::newRow("message box OK") << int(QMessageBox::Ok) << true << QStringLiteral("确定");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true << QStringLiteral("是");
    QTest::newRow("No") << int(QMessageBox::No) << true << QStringLiteral("否");
}

void TestQtTranslation::chineseStandardButtons()
{
    QFETCH(int, button);
    QFETCH(bool, messageBox);
    QFETCH(QString, text);
    const QString file = QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QLatin1String("/qtbase_zh_CN.qm");
    // Checked before loading, so that a machine without the translation file fails with the
    // package to install and not with a bare false from loadQtTranslation().
    QVERIFY2(QFileInfo::exists(file), qPrintable(file + QLatin1String(" is missing: install qttranslations5-l10n")));
    setEnglishUi(false);
    QVERIFY(loadQtTranslation());
    const QString shown = messageBox ? messageButton(QMessageBox::StandardButton(button))
                                     : boxButton(QDialogButtonBox::StandardButton(button));
    // An accelerator suffix such as "(&Y)" may follow.
    QVERIFY2(shown.startsWith(text), qPrintable(shown));
}

// The boxes are widgets and need the QApplication this macro creates; a guiless main would not do.
QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
