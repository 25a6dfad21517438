// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The layering check run on small trees of two rooms, low < high, with one
// file added: what it must refuse and what it must let through.
class TestCheckLayering : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls each slot once per row of the _data slot with the same name, so every row gets
    // its own fresh tree.
    void includes_data();
    void includes();
    void readmeList_data();
    void readmeList();

private:
    // The exit code is the script's own, or -1 when the process could not be run to its end;
    // output then holds the process error instead of the script's text.
    struct Run
    {
        int exitCode;
        QString output;
    };
    static void write(const QString &path, const QByteArray &content);
    static Run check(const QString &root);
    static QByteArray readme(const QByteArray &list);
};

// Creates the parent directories first, so a row may name a room or a nested folder that no other
// file has made.
void TestCheckLayering::write(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The trailing section lists a room that is in no tree. If the script read numbered entries past
// the next heading, it would name src/nothing as a room that does not exist, and the rows of
// includes() that should pass would fail.
QByteArray TestCheckLayering::readme(const QByteArray &list)
{
    return "# Tree\n\n## Layout\n\n" + list + "\n## Other\n\n1. `src/nothing` not a room list\n";
}

TestCheckLayering::Run TestCheckLayering::check(const QString &root)
{
    QProcess process;
    // With both channels merged, a fault is found whether the script prints it to standard output
    // or to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Both macros have to be string literals set by the build, since they are joined to other
    // literals at compile time.
    process.start(QStringLiteral(KV_PYTHON),
                  { QStringLiteral(KV_TEST_SOURCE_DIR "/../scripts/check-layering.py"), root });
    // There is no time limit here, so false means the interpreter failed to start or the wait
    // broke off. The -1 matches neither the 0 nor the 1 the tests expect, so such a run cannot
    // count as a pass.
    if (!process.waitForFinished(-1))
        return { -1, process.errorString() };
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

void TestCheckLayering::includes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault"); // empty: the tree passes

    QTest::newRow("down is fine") << "high/b.cpp" << QByteArray("#include \"low/a.h\"\n") << QString();
    QTest::newRow("own room, beside it") << "low/b.cpp" << QByteArray("#include \"a.h\"\n") << QString();
    QTest::newRow("system header") << "low/b.cpp" << QByteArray("#include <vector>\n#include <QString>\n")
                                   << QString();
    // high/c.h is in the tree, so only skipping both kinds of comment lets this row pass.
    QTest::newRow("commented out") << "low/b.cpp"
                                   << QByteArray("// #include \"high/c.h\"\n/*\n#include \"high/c.h\"\n*/\n")
                                   << QString();
    QTest::newRow("up") << "low/b.cpp" << QByteArray("#include \"high/c.h\"\n")
                        << "src/low/b.cpp:1: includes \"high/c.h: low may not include high";
    QTest::newRow("up, in angle brackets") << "low/b.cpp" << QByteArray("\n#include <high/c.h>\n")
                                           << "src/low/b.cpp:2: includes <high/c.h: low may not include high";
    // The path begins with low, so judging by its first part alone would miss that it ends in
    // high.
    QTest::newRow("up, through ..") << "low/b.cpp" << QByteArray("#include \"low/../high/c.h\"\n")
                                    << "low may not include high";
    QTest::newRow("up, relative") << "low/b.cpp" << QByteArray("#include \"../high/c.h\"\n")
                                  << "low may not include high";
    QTest::newRow("up, after a comment") << "low/b.cpp" << QByteArray("#include /* c */ \"high/c.h\" // x\n")
                                         << "low may not include high";
    // A folder inside a room belongs to that room, and a .inc file is held to the same rule as a
    // .cpp.
    QTest::newRow("up, from a data file") << "low/table/t.inc" << QByteArray("#include \"high/c.h\"\n")
                                          << "src/low/table/t.inc:1:";
    // The bytes in the comment are not valid UTF-8; the script must read on past them and still
    // count lines correctly.
    QTest::newRow("up, from a file not in UTF-8") << "low/b.cpp"
                                                  << QByteArray("// \xb2\xe2\xca\xd4\n#include \"high/c.h\"\n")
                                                  << "src/low/b.cpp:2:";
    QTest::newRow("missing header") << "low/b.cpp" << QByteArray("#include \"nowhere.h\"\n")
                                    << "found neither beside it nor below src/";
    // The file includes nothing: the room's presence below src is the fault.
    QTest::newRow("unlisted room") << "stray/b.cpp" << QByteArray("\n")
                                   << "src/stray/: a room the README's Layout list does not name";
    QTest::newRow("loose file in src") << "b.h" << QByteArray("\n") << "src/b.h: a source file outside every room";
}

void TestCheckLayering::includes()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The order of the list is the ranking: a room may include those listed before it, so high may
    // use low but not the reverse.
    write(dir.filePath("README.md"), readme("1. `src/low` the ground\n2. `src/high` above it\n"));
    write(dir.filePath("src/low/a.h"), "#pragma once\n");
    write(dir.filePath("src/high/c.h"), "#pragma once\n#include \"low/a.h\"\n");
    write(dir.filePath("src/" + file), content);
    const Run run = check(dir.path());
    if (fault.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    } else {
        // Python also exits with 1 on an uncaught exception, so the text compared next is what
        // tells a reported fault from a crash.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(fault), qPrintable(run.output));
    }
}

void TestCheckLayering::readmeList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("fault");

    QTest::newRow("no list") << QByteArray("Nothing here.\n") << "no numbered list of rooms";
    QTest::newRow("room that does not exist")
        << QByteArray("1. `src/low` a\n2. `src/high` b\n3. `src/ghost` c\n") << "names src/ghost, which does not exist";
    QTest::newRow("room twice") << QByteArray("1. `src/low` a\n2. `src/high` b\n3. `src/low` c\n")
                                << "names src/low twice";
    // Only src/low counts as listed, because entry 2 sits between the fences. src/high is on disk
    // all the same and is reported as an unlisted room.
    QTest::newRow("list in a code block does not count")
        << QByteArray("1. `src/low` a\n```\n2. `src/high` b\n```\n") << "src/high/: a room the README's Layout";
}

void TestCheckLayering::readmeList()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath("README.md"), readme(list));
    // Neither header includes anything, so a fault can come only from the list.
    write(dir.filePath("src/low/a.h"), "#pragma once\n");
    write(dir.filePath("src/high/c.h"), "#pragma once\n");
    const Run run = check(dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(fault), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestCheckLayering)
#include "tst_checklayering.moc"
