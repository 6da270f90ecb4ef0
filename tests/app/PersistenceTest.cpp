/*
 * Runs a separate program once per step against one config folder, so what a later run prints, or
 * what the file holds afterwards, must have reached the disk. Each test passes the program a log
 * path and a command, then compares its output line, the stored JSON, the log or the raw bytes.
 * The config folder is removed before each test, so no test depends on what another one saved.
 */
#include "ConfigFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin::test;

namespace {

// One run of the workbench stand-in, logging to `log`; its output line, or a marker when it did
// not end with 0.
QString runWorkbench(const QString& log, const QStringList& arguments)
{
    QByteArray output;
    const int code = runProgram(QStringLiteral(TAVRIN_WORKBENCH_PROBE), QStringList{log} + arguments, &output);
    // A failed run becomes text such as "<exit 3>", which no expected line equals, so comparing
    // the output also checks the exit code.
    if (code != 0)
        return QStringLiteral("<exit %1>").arg(code);
    return QString::fromUtf8(output).trimmed();
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class PersistenceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init()
    {
        removeConfigFolder();
        QVERIFY(folder_.isValid());
        log_ = folder_.filePath(QStringLiteral("logs/capture.txt"));
        QFile::remove(log_);
    }

    void displayIdsKeepTheirNumbersAcrossRuns()
    {
        writeConfigFile(R"({"version":1,"devices":{"displayIds":{"AAAA":"005","BBBB":"002"}}})");
        // The highest stored number is 005, so the unknown CCCC gets 006 although 001, 003 and 004
        // are free. "aaaa" and "BB-BB" find their entries despite case and hyphen.
        QCOMPARE(runWorkbench(log_, {"ids", "aaaa", "BB-BB", "CCCC"}), QStringLiteral("005 002 006"));
        QCOMPARE(runWorkbench(log_, {"ids", "CCCC", "AAAA", "DDDD", "BBBB"}), QStringLiteral("006 005 007 002"));
        QCOMPARE(jq(".devices.displayIds"), QStringLiteral(R"({"AAAA":"005","BBBB":"002","CCCC":"006","DDDD":"007"})"));
    }

    void groupRenameAndProfileAliasSurvive()
    {
        QCOMPARE(runWorkbench(log_, {"organise", "0000-8030-ABCD"}), QString());
        QCOMPARE(runWorkbench(log_, {"show", "00008030abcd"}), QStringLiteral("001|柜台|收银台|柜台"));
    }

    void forcedQuitShortlyAfterAChangeStillSavesIt()
    {
        QCOMPARE(runWorkbench(log_, {"change-then-quit", "100"}), QString());
        QCOMPARE(jq("[.version, .display.groupSize, .appearance.darkMode]"), QStringLiteral("[1,720,true]"));
        const QString text = readText(log_);
        QVERIFY2(text.contains(QStringLiteral(" [app] 退出诊断: event=shutdown_forced step= elapsed_ms=0\n")),
                 qPrintable(text));
    }

    void unloadableFileIsByteIdenticalAfterARun_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"display":{"groupSize":300}})");
        QTest::newRow("array") << QByteArray(R"([{"version":1}])");
        QTest::newRow("broken JSON") << QByteArray("{\"version\":1,\n");
    }

    void unloadableFileIsByteIdenticalAfterARun()
    {
        QFETCH(QByteArray, content);
        writeConfigFile(content);
        const QString original = folder_.filePath(QStringLiteral("original.json"));
        // QFile::copy refuses to overwrite, and folder_ lives through all data rows, so the
        // previous row's copy has to go first.
        QFile::remove(original);
        QVERIFY(QFile::copy(configFilePath(), original));
        QCOMPARE(runWorkbench(log_, {"change-then-quit", "50"}), QString());
        QCOMPARE(runWorkbench(log_, {"organise", "AAAA"}).contains(QStringLiteral("保存分组失败：")), true);
        QVERIFY(sameBytes(original, configFilePath()));
    }

private:
    QTemporaryDir folder_;
    QString log_;
};

QTEST_GUILESS_MAIN(PersistenceTest)
#include "PersistenceTest.moc"
