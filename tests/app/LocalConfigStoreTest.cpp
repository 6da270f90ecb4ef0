#include "ConfigFolder.h"

#include "shell/LocalConfigStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tavrin::test;

class LocalConfigStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void noFileStartsEmptyAndFirstChangeCreatesTheFile()
    {
        LocalConfigStore store;
        QCOMPARE(store.filePath(), configFilePath());
        QVERIFY(store.error().isEmpty());
        QCOMPARE(store.value(QStringLiteral("display.groupSize"), 480), QJsonValue(480));
        store.setValue(QStringLiteral("display.groupSize"), 720);
        QVERIFY(!configFileExists());
        QTRY_VERIFY_WITH_TIMEOUT(configFileExists(), 2000);
        QCOMPARE(jq(QStringLiteral(".version")), QStringLiteral("1"));
        QCOMPARE(jq(QStringLiteral(".display.groupSize")), QStringLiteral("720"));
        QVERIFY(store.error().isEmpty());
    }

    void tenChangesWithin300msGiveOneWrite()
    {
        LocalConfigStore store;
        QElapsedTimer sinceLastChange;
        for (int i = 1; i <= 10; ++i) {
            store.setValue(QStringLiteral("display.groupSize"), 240 + i);
            store.setValue(QStringLiteral("appearance.darkMode"), i % 2 == 0);
            sinceLastChange.start();
            QTest::qWait(20);
            QVERIFY2(!configFileExists(), "saved before the burst ended");
        }
        QTRY_VERIFY_WITH_TIMEOUT(configFileExists(), 2000);
        QVERIFY2(sinceLastChange.elapsed() >= 295, "saved sooner than 300 ms after the last change");
        const QDateTime written = QFileInfo(configFilePath()).lastModified();
        const QByteArray bytes = readConfigFile();
        QTest::qWait(450);
        QCOMPARE(readConfigFile(), bytes);
        QCOMPARE(QFileInfo(configFilePath()).lastModified(), written);
        QCOMPARE(jq(QStringLiteral("[.version, .display.groupSize, .appearance.darkMode]")),
                 QStringLiteral("[1,250,true]"));
    }

    void savedFileIsIndentedWithSortedMembers()
    {
        LocalConfigStore store;
        store.setValue(QStringLiteral("zeta"), 1);
        store.setValue(QStringLiteral("alpha.beta"), true);
        QVERIFY(store.flush());
        const QByteArray bytes = readConfigFile();
        QVERIFY(bytes.contains("\n    \""));
        QVERIFY(bytes.indexOf("\"alpha\"") < bytes.indexOf("\"version\""));
        QVERIFY(bytes.indexOf("\"version\"") < bytes.indexOf("\"zeta\""));
    }

    void writingTheStoredValueSchedulesNoSave()
    {
        const QByteArray original = R"({"version":1,"display":{"groupSize":480},"n":null})";
        writeConfigFile(original);
        LocalConfigStore store;
        store.setValue(QStringLiteral("display.groupSize"), 480);
        store.setValue(QStringLiteral("n"), QJsonValue(QJsonValue::Null));
        QVERIFY(store.flush());
        QCOMPARE(readConfigFile(), original);
    }

    void dottedKeyForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "display.groupSize";
        QTest::newRow("doubled dots") << "display..groupSize";
        QTest::newRow("leading dot") << ".display.groupSize";
        QTest::newRow("trailing dots") << "display.groupSize..";
    }

    void dottedKeyForms()
    {
        QFETCH(QString, key);
        LocalConfigStore store;
        store.setValue(key, 300);
        QCOMPARE(store.value(QStringLiteral("display.groupSize")), QJsonValue(300));
        store.setValue(QStringLiteral("display.groupSize"), 301);
        QCOMPARE(store.value(key), QJsonValue(301));
        QVERIFY(store.flush());
        QCOMPARE(jq(QStringLiteral(".display")), QStringLiteral(R"({"groupSize":301})"));
    }

    void keysCaseSensitive()
    {
        LocalConfigStore store;
        store.setValue(QStringLiteral("Display.size"), 1);
        QCOMPARE(store.value(QStringLiteral("display.size"), 7), QJsonValue(7));
    }

    void keysWithoutSegmentsReadDefaultAndWriteNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "";
        QTest::newRow("one dot") << ".";
        QTest::newRow("dots only") << "...";
    }

    void keysWithoutSegmentsReadDefaultAndWriteNothing()
    {
        QFETCH(QString, key);
        LocalConfigStore store;
        QCOMPARE(store.value(key, QStringLiteral("fallback")), QJsonValue(QStringLiteral("fallback")));
        store.setValue(key, 5);
        QVERIFY(store.flush());
        QVERIFY(!configFileExists());
    }

    void numberInTheWayIsReplacedByObject()
    {
        LocalConfigStore store;
        store.setValue(QStringLiteral("display"), 5);
        store.setValue(QStringLiteral("display.groupSize"), 480);
        QCOMPARE(store.value(QStringLiteral("display")), QJsonValue(QJsonObject{{QStringLiteral("groupSize"), 480}}));
        store.setValue(QStringLiteral("display.independentSize"), 640);
        QVERIFY(store.flush());
        QCOMPARE(jq(QStringLiteral(".display")), QStringLiteral(R"({"groupSize":480,"independentSize":640})"));
    }

    void versionIsNeverWrittenThroughAKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("version") << "version";
        QTest::newRow("below version") << "version.major";
        QTest::newRow("dotted version") << ".version.";
    }

    void versionIsNeverWrittenThroughAKey()
    {
        QFETCH(QString, key);
        LocalConfigStore store;
        store.setValue(key, 2);
        QVERIFY(store.flush());
        QVERIFY(!configFileExists());
        store.setValue(QStringLiteral("other"), 1);
        QVERIFY(store.flush());
        QCOMPARE(jq(QStringLiteral(".version")), QStringLiteral("1"));
    }

    void storedNullIsReturnedAsNull()
    {
        writeConfigFile(R"({"version":1,"a":{"b":null}})");
        LocalConfigStore store;
        QVERIFY(store.value(QStringLiteral("a.b"), 5).isNull());
        QCOMPARE(store.value(QStringLiteral("a.b.c"), 5), QJsonValue(5));
        QCOMPARE(store.value(QStringLiteral("a.missing"), 5), QJsonValue(5));
    }

    void unusableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QString version = QStringLiteral("配置文件版本不受支持");
        const QString root = QStringLiteral("配置文件根节点必须是 JSON 对象");
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"appearance":{"darkMode":true}})") << version;
        QTest::newRow("version as text") << QByteArray(R"({"version":"1","display":{"groupSize":900}})") << version;
        QTest::newRow("version missing") << QByteArray(R"({"display":{"groupSize":900}})") << version;
        QTest::newRow("version with fraction") << QByteArray(R"({"version":1.5})") << version;
        QTest::newRow("array") << QByteArray(R"([{"version":1}])") << root;
        QTest::newRow("broken JSON") << QByteArray(R"({"version":1,"display":)") << QString();
    }

    void unusableFileIsNeverOverwritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        writeConfigFile(content);
        QTemporaryDir keep;
        const QString original = keep.filePath(QStringLiteral("original.json"));
        QVERIFY(QFile::copy(configFilePath(), original));
        {
            LocalConfigStore store;
            if (error.isEmpty())
                QVERIFY2(store.error().startsWith(QStringLiteral("配置文件 JSON 无效：")) &&
                             store.error().size() > QStringLiteral("配置文件 JSON 无效：").size(),
                         qPrintable(store.error()));
            else
                QCOMPARE(store.error(), error);
            QVERIFY(store.isWriteBlocked());
            QCOMPARE(store.value(QStringLiteral("display.groupSize"), 480), QJsonValue(480));
            QCOMPARE(store.value(QStringLiteral("version"), 0), QJsonValue(0));
            store.setValue(QStringLiteral("display.groupSize"), 640);
            QCOMPARE(store.value(QStringLiteral("display.groupSize"), 480), QJsonValue(480));
            QVERIFY(store.flush());
            // Told to the operator, the same run does not count as saved.
            QCOMPARE(store.saveNow(), store.error());
        }
        QVERIFY(sameBytes(original, configFilePath()));
    }

    void unreadableFileBlocksWithTheFileError()
    {
        // A folder where the file should be cannot be opened for reading as a file.
        QVERIFY(QDir().mkpath(configFilePath()));
        LocalConfigStore store;
        QVERIFY(store.isWriteBlocked());
        QVERIFY(!store.error().isEmpty());
        store.setValue(QStringLiteral("a"), 1);
        QVERIFY(store.flush());
        QVERIFY(QFileInfo(configFilePath()).isDir());
    }

    void folderThatCannotBeCreatedFailsTheSave()
    {
        const QString folder = QFileInfo(configFilePath()).absolutePath();
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LocalConfigStore store;
        QSignalSpy errors(&store, &LocalConfigStore::errorChanged);
        store.setValue(QStringLiteral("a"), 1);
        QVERIFY(!store.flush());
        QCOMPARE(store.error(), QStringLiteral("无法创建配置目录"));
        QCOMPARE(store.saveNow(), QStringLiteral("无法创建配置目录"));
        QCOMPARE(errors.count(), 1);
        QVERIFY(QFile::remove(folder));
        QCOMPARE(store.saveNow(), QString());
        QVERIFY(store.error().isEmpty());
        QCOMPARE(errors.count(), 2);
        QCOMPARE(jq(QStringLiteral(".a")), QStringLiteral("1"));
    }

    void failedSaveKeepsTheChangePendingAndTheNextChangeRetries()
    {
        writeConfigFile(R"({"version":1,"a":1})");
        LocalConfigStore store;
        store.setValue(QStringLiteral("a"), 2);
        // Something in the way of the file's replacement: the save cannot go through.
        QVERIFY(QFile::remove(configFilePath()));
        QVERIFY(QDir().mkpath(configFilePath()));
        QFile marker(QDir(configFilePath()).filePath(QStringLiteral("marker")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("kept");
        marker.close();
        QSignalSpy errors(&store, &LocalConfigStore::errorChanged);
        QVERIFY(!store.flush());
        QVERIFY(!store.error().isEmpty());
        QCOMPARE(errors.count(), 1);
        QVERIFY(QFileInfo(marker.fileName()).exists());
        QTest::qWait(400);
        QCOMPARE(errors.count(), 1);
        QVERIFY(QDir(configFilePath()).removeRecursively());
        store.setValue(QStringLiteral("b"), 3);
        QTRY_VERIFY_WITH_TIMEOUT(configFileExists(), 2000);
        QCOMPARE(jq(QStringLiteral("[.a, .b]")), QStringLiteral("[2,3]"));
        QVERIFY(store.error().isEmpty());
        QCOMPARE(errors.count(), 2);
    }

    void destructorWritesPendingChanges()
    {
        {
            LocalConfigStore store;
            store.setValue(QStringLiteral("capture.folder"), QStringLiteral("/tmp/shots"));
        }
        QCOMPARE(jq(QStringLiteral(".capture.folder")), QStringLiteral(R"("/tmp/shots")"));
        LocalConfigStore reread;
        QCOMPARE(reread.value(QStringLiteral("capture.folder")).toString(), QStringLiteral("/tmp/shots"));
    }
};

QTEST_GUILESS_MAIN(LocalConfigStoreTest)
#include "LocalConfigStoreTest.moc"
