// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appicon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void source_data();
    void source();

private:
    QString m_oldDir;
    QTemporaryDir m_dir;
};

void TestAppIcon::init()
{
    m_oldDir = QDir::currentPath();
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestAppIcon::cleanup()
{
    QDir::setCurrent(m_oldDir);
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestAppIcon::source_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ownIcon");
    QTest::newRow("no file in the folder") << "" << false;
    QTest::newRow("a site's own icon") << "ico" << true;
    QTest::newRow("a file that is no image") << "garbage" << false;
    QTest::newRow("an empty file") << "empty" << false;
    QTest::newRow("a folder of that name") << "folder" << false;
}

// Started from any folder the window has an icon: the one in the folder
// when it can be read, else the built-in one.
void TestAppIcon::source()
{
    QFETCH(QString, file);
    QFETCH(bool, ownIcon);
    const QString name = QStringLiteral("appicon.ico");
    if (file == QLatin1String("ico")) {
        QImage red(24, 24, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(name, "ICO"));
    } else if (file == QLatin1String("garbage") || file == QLatin1String("empty")) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (file == QLatin1String("garbage"))
            f.write(QByteArray(500, 'x'));
    } else if (file == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(name));
    }

    const QIcon icon = appWindowIcon();
    QVERIFY(!icon.isNull());
    if (ownIcon) {
        QCOMPARE(icon.availableSizes(), QList<QSize> { QSize(24, 24) });
        QCOMPARE(icon.pixmap(24).toImage().pixelColor(12, 12), QColor(Qt::red));
        return;
    }
    QList<QSize> expected;
    for (const int s : { 16, 32, 48, 64, 128, 256 })
        expected.append(QSize(s, s));
    QCOMPARE(icon.availableSizes(), expected);
    // The built-in drawing: the theme's blue in the middle of the tile's left edge.
    const QImage image = icon.pixmap(48).toImage();
    QCOMPARE(image.size(), QSize(48, 48));
    QCOMPARE(image.pixelColor(4, 24), QColor(0x1E, 0x6F, 0xFF));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
