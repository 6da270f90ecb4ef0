// The mapping store against a real configuration store in the suite's own configuration folder:
// every check of a save in its order with its text, editing in place, deletion, and the layout
// of the saved file as jq reads it.
#include "ConfigFolder.h"
#include "KeyMappingFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tavrin::test;

namespace {

const QString lengths = QStringLiteral("请输入映射名称与按键；名称最多 32 字，按键最多 20 字");
const QString ranges = QStringLiteral("坐标需为 0–100%，持续时间需为 1–10000 毫秒");
const QString saved = QStringLiteral("映射已保存到本机配置");

QVariantMap without(QVariantMap request, const QString& key)
{
    request.remove(key);
    return request;
}

QStringList keysOf(const QVariantList& list)
{
    QStringList keys;
    for (const QVariant& entry : list)
        keys.append(entry.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

} // namespace

class KeyMappingStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void checksOfASave_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("status");
        const QVariantMap tap = mappingRequest(QStringLiteral("J"), QStringLiteral("tap"));
        QTest::newRow("plain tap") << tap << true << saved;
        QTest::newRow("name of 32") << with(tap, "name", QString(32, QChar(u'键'))) << true << saved;
        QTest::newRow("name of 33") << with(tap, "name", QString(33, QLatin1Char('n'))) << false << lengths;
        QTest::newRow("name only blanks") << with(tap, "name", QStringLiteral("   ")) << false << lengths;
        QTest::newRow("key only blanks") << with(tap, "key", QStringLiteral("  ")) << false << lengths;
        QTest::newRow("two combinations") << with(tap, "key", QStringLiteral("J, K")) << false << lengths;
        QTest::newRow("key of 23 characters") << with(tap, "key", QStringLiteral("Ctrl+Alt+Shift+Meta+F12")) << false << lengths;
        QTest::newRow("capital Tap") << with(tap, "action", QStringLiteral("Tap")) << false << QStringLiteral("不支持的映射动作");
        QTest::newRow("no action") << without(tap, "action") << false << QStringLiteral("不支持的映射动作");
        QTest::newRow("duration 0") << with(tap, "duration", 0) << false << ranges;
        QTest::newRow("duration 1") << with(tap, "duration", 1) << true << saved;
        QTest::newRow("duration 10000") << with(tap, "duration", 10000) << true << saved;
        QTest::newRow("duration 10001") << with(tap, "duration", 10001) << false << ranges;
        QTest::newRow("x 100") << with(tap, "x", 100) << true << saved;
        QTest::newRow("x 100.5") << with(tap, "x", 100.5) << false << ranges;
        QTest::newRow("y2 below 0") << with(tap, "y2", -0.5) << false << ranges;
        QTest::newRow("y not a number") << with(tap, "y", std::nan("")) << false << ranges;
        QTest::newRow("x2 text") << with(tap, "x2", QStringLiteral("left")) << false << ranges;
        // The order of the checks: a bad action is reported before a bad range.
        QTest::newRow("bad action and range") << with(with(tap, "action", "poke"), "x", 200) << false
                                              << QStringLiteral("不支持的映射动作");
        QTest::newRow("bad name and action") << with(with(tap, "name", ""), "action", "poke") << false << lengths;
    }

    void checksOfASave()
    {
        QFETCH(QVariantMap, request);
        QFETCH(bool, accepted);
        QFETCH(QString, status);
        KeyMappingBench bench;
        QCOMPARE(bench.mappings.saveMapping(request), accepted);
        QCOMPARE(bench.mappings.status(), status);
        QCOMPARE(bench.mappings.mappings().size(), accepted ? 1 : 0);
        QVERIFY(bench.store.flush());
        if (!accepted)
            QVERIFY2(!configFileExists(), "a refused save reached the file");
    }

    void lengthsAreCountedInUtf16Units()
    {
        KeyMappingBench bench;
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
        QVariantMap request = mappingRequest(QStringLiteral("J"), QStringLiteral("tap"), 120, face.repeated(16));
        QVERIFY(bench.mappings.saveMapping(request));
        request.insert(QStringLiteral("name"), face.repeated(17));
        request.insert(QStringLiteral("key"), QStringLiteral("K"));
        QVERIFY(!bench.mappings.saveMapping(request));
        QCOMPARE(bench.mappings.status(), lengths);
    }

    void theRecordHasEightFieldsWithIntegerDurationInTheFile()
    {
        KeyMappingBench bench;
        QVariantMap request = without(without(mappingRequest(QStringLiteral(" ctrl+j "), QStringLiteral("swipe"), 300,
                                                             QStringLiteral("  滑动 ")), "x2"), "y2");
        request.insert(QStringLiteral("originalKey"), QString());
        request.insert(QStringLiteral("extra"), QStringLiteral("dropped"));
        QVERIFY(bench.mappings.saveMapping(request));
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral(".control.keyMappings[\"001\"]")),
                 QStringLiteral("[{\"action\":\"swipe\",\"duration\":300,\"key\":\"Ctrl+J\",\"name\":\"滑动\","
                                "\"x\":25,\"x2\":70,\"y\":40,\"y2\":50}]"));
        QCOMPARE(jq(QStringLiteral(".control.keyMappings[\"001\"][0].duration | type")), QStringLiteral("\"number\""));
        QCOMPARE(jq(QStringLiteral(".control.keyMappings[\"001\"][0].duration | . == floor")), QStringLiteral("true"));
        const QVariantMap stored = bench.mappings.mappings().value(0).toMap();
        QCOMPARE(stored.size(), 8);
        QCOMPARE(stored.value(QStringLiteral("duration")).toInt(), 300);
        QCOMPARE(bench.mappingLog(), QStringList{QStringLiteral("键位映射 001: 已保存 Ctrl+J → 滑动")});
    }

    void editingInPlaceAndUniquenessIgnoreLetterCase()
    {
        KeyMappingBench bench;
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("K"), QStringLiteral("long"))));
        // A new mapping under j while J exists.
        QVERIFY(!bench.mappings.saveMapping(mappingRequest(QStringLiteral("j"), QStringLiteral("double"))));
        QCOMPARE(bench.mappings.status(), QStringLiteral("该设备已使用此触发按键"));
        // Editing J, saved under j: replaced where it stands.
        QVERIFY(bench.mappings.saveMapping(with(mappingRequest(QStringLiteral("j"), QStringLiteral("double"), 120,
                                                               QStringLiteral("双击")), "originalKey", "J")));
        QCOMPARE(keysOf(bench.mappings.mappings()), (QStringList{"J", "K"}));
        QCOMPARE(bench.mappings.mappings().value(0).toMap().value(QStringLiteral("action")), QVariant("double"));
        // Editing K under J's key is taken by J.
        QVERIFY(!bench.mappings.saveMapping(with(mappingRequest(QStringLiteral("J"), QStringLiteral("tap")), "originalKey", "k")));
        QCOMPARE(bench.mappings.status(), QStringLiteral("该设备已使用此触发按键"));
        // An edited key that no entry has: appended.
        QVERIFY(bench.mappings.saveMapping(with(mappingRequest(QStringLiteral("L"), QStringLiteral("tap")), "originalKey", "Q")));
        QCOMPARE(keysOf(bench.mappings.mappings()), (QStringList{"J", "K", "L"}));
    }

    void deletingWritesAnEmptyArrayAndKeepsOtherPhones()
    {
        writeConfigFile(R"({"version":1,"window":{"alwaysOnTop":true},)"
                        R"("control":{"keyMappings":{"002":[{"name":"B","key":"B","action":"tap","duration":120,)"
                        R"("x":1,"y":2,"x2":3,"y2":4}]}}})");
        KeyMappingBench bench;
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("K"), QStringLiteral("tap"))));
        QVERIFY(!bench.mappings.deleteMapping(QStringLiteral("Z")));
        QCOMPARE(bench.mappings.status(), QStringLiteral("请先选择要删除的映射"));
        QVERIFY(bench.mappings.deleteMapping(QStringLiteral("j")));
        QCOMPARE(bench.mappings.status(), QStringLiteral("映射已删除"));
        QVERIFY(bench.mappings.deleteMapping(QStringLiteral("K")));
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral(".control.keyMappings[\"001\"]")), QStringLiteral("[]"));
        QCOMPARE(jq(QStringLiteral(".control.keyMappings[\"002\"][0] | [.key, .x, .y2]")), QStringLiteral("[\"B\",1,4]"));
        QCOMPARE(jq(QStringLiteral(".window.alwaysOnTop")), QStringLiteral("true"));
        QCOMPARE(jq(QStringLiteral(".version")), QStringLiteral("1"));
        QCOMPARE(bench.mappingLog().mid(2), (QStringList{QStringLiteral("键位映射 001: 已删除按键 j"),
                                                         QStringLiteral("键位映射 001: 已删除按键 K")}));
    }

    void deletingAKeyThatNoEntryHasLeavesTheFileUntouched()
    {
        KeyMappingBench bench;
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QVERIFY(bench.store.flush());
        const QByteArray before = readConfigFile();
        QVERIFY(!bench.mappings.deleteMapping(QStringLiteral("K")));
        QVERIFY(bench.store.flush());
        QCOMPARE(readConfigFile(), before);
    }

    void listsFollowTheActivePhone()
    {
        KeyMappingBench bench;
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QSignalSpy changed(&bench.mappings, &KeyMappingController::changed);
        bench.devices.setActiveId(QStringLiteral("002"));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(bench.mappings.deviceId(), QStringLiteral("002"));
        QVERIFY(bench.mappings.mappings().isEmpty());
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("long"))));
        bench.devices.setActiveId(QStringLiteral("001"));
        QCOMPARE(bench.mappings.mappings().value(0).toMap().value(QStringLiteral("action")), QVariant("tap"));
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral("[.control.keyMappings[][0].action]")), QStringLiteral("[\"tap\",\"long\"]"));
    }

    void withoutAnActivePhoneNothingIsListedOrStored()
    {
        KeyMappingBench bench;
        bench.devices.setDevices({});
        QVERIFY(bench.mappings.deviceId().isEmpty());
        QVERIFY(bench.mappings.mappings().isEmpty());
        QVERIFY(!bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QCOMPARE(bench.mappings.status(), QStringLiteral("请先连接并选择目标 iPhone"));
        QVERIFY(!bench.mappings.deleteMapping(QStringLiteral("J")));
        QCOMPARE(bench.mappings.status(), QStringLiteral("没有选中的设备"));
        QVERIFY(bench.mappingLog().isEmpty());
    }

    void aBlockedStoreStillReportsSuccessAndKeepsTheFile()
    {
        const QByteArray broken = "{\"version\": 1, \"control\": ";
        writeConfigFile(broken);
        KeyMappingBench bench;
        QVERIFY(bench.store.isWriteBlocked());
        QVERIFY(bench.mappings.saveMapping(mappingRequest(QStringLiteral("J"), QStringLiteral("tap"))));
        QCOMPARE(bench.mappings.status(), saved);
        QVERIFY(bench.mappings.mappings().isEmpty());
        bench.store.flush();
        QCOMPARE(readConfigFile(), broken);
    }

    void theStatusSignalsOnlyWhenItsTextChanges()
    {
        KeyMappingBench bench;
        QSignalSpy changed(&bench.mappings, &KeyMappingController::changed);
        QVERIFY(!bench.mappings.deleteMapping(QStringLiteral("J")));
        QVERIFY(!bench.mappings.deleteMapping(QStringLiteral("J")));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(KeyMappingStoreTest)

#include "KeyMappingStoreTest.moc"
