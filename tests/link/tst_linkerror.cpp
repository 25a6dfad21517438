// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/uitext.h"
#include "link/kvtransport.h"
#include "link/linkerror.h"
#include "sim/rawpty.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// What a user reads when a port cannot be opened or is lost: a plain
// reason per kind of error, in both languages, and the kind found from
// what really happened on the machine.
class TestLinkError : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, also when a check has returned
    // early, so the English switched on in reasonTexts() does not reach the tests that compare
    // Chinese texts.
    void cleanup() { setEnglishUi(false); }

    void reasonTexts_data();
    void reasonTexts();
    void missingPort();
    void portHeldByAnotherProgram();
    void deviceWithoutPermission();
};

void TestLinkError::reasonTexts_data()
{
    // The kind travels as an int, so LinkError needs no metatype declaration to serve as a column.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
#ifdef Q_OS_LINUX
    const QString hint = QStringLiteral(" (请将当前用户加入 dialout 组, 然后重新登录)");
    const QString englishHint = QStringLiteral(" (add your user to the dialout group, then log in again)");
#else
    // Empty hints let the permission row below be built by the same expression on the other
    // platforms.
    const QString hint, englishHint;
#endif
    QTest::newRow("removed") << int(LinkError::Removed) << "设备已移除"
                             << "device removed";
    QTest::newRow("permission") << int(LinkError::PermissionDenied) << "没有访问串口的权限" + hint
                                << "permission denied" + englishHint;
    QTest::newRow("in use") << int(LinkError::InUse) << "串口已被其他程序占用"
                            << "the port is in use by another program";
    QTest::newRow("not found") << int(LinkError::NotFound) << "串口不存在"
                               << "the port does not exist";
    // The system's words are kept, but never alone.
    QTest::newRow("other") << int(LinkError::Other) << "串口读写错误 (Unknown error)"
                           << "serial port I/O error (Unknown error)";
}

void TestLinkError::reasonTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const QString detail = QStringLiteral("Unknown error");
    // The same detail goes in for every kind, so the rows before "other" also prove that the
    // system's words stay out of their texts.
    QCOMPARE(linkErrorText(LinkError(kind), detail), chinese);
    setEnglishUi(true);
    QCOMPARE(linkErrorText(LinkError(kind), detail), english);
}

void TestLinkError::missingPort()
{
    KvTransport transport;
    QStringList log;
    connect(&transport, &KvTransport::logMessage, this, [&log](const QString &line) { log << line; });
    QVERIFY(!transport.open(QStringLiteral("/dev/kv7300-no-such-port"), 19200));
    QCOMPARE(transport.lastError(), QStringLiteral("串口不存在"));
    // The whole list is compared, so a second line about the same failure would fail the test too.
    QCOMPARE(log, QStringList{ "打开 /dev/kv7300-no-such-port 失败: 串口不存在" });
    QCOMPARE(linkErrorOf(QSerialPort::DeviceNotFoundError, QStringLiteral("ttyKV7300none")), LinkError::NotFound);
}

void TestLinkError::portHeldByAnotherProgram()
{
    RawPty pty;
    QVERIFY(pty.open());
    // Both transports are declared after the pty, so they are destroyed before it.
    KvTransport first;
    QVERIFY(first.open(pty.path(), 19200));
    KvTransport second;
    QVERIFY(!second.open(pty.path(), 19200));
    QCOMPARE(second.lastError(), QStringLiteral("串口已被其他程序占用"));
    QVERIFY(first.isOpen());
}

void TestLinkError::deviceWithoutPermission()
{
    // Root passes over the mode bits, so the file made below would not be locked for it.
    if (::geteuid() == 0)
        QSKIP("root may open any device");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyLocked"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Owner read alone leaves out writing. QSerialPort reports PermissionError for a port in use
    // as well as for missing rights, so the path has to settle which of the two it is.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    QCOMPARE(linkErrorOf(QSerialPort::PermissionError, path), LinkError::PermissionDenied);
}

QTEST_GUILESS_MAIN(TestLinkError)
#include "tst_linkerror.moc"
