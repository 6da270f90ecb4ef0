#include "ConfigFolder.h"
#include "DeviceFixtures.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "shell/LocalConfigStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {
const QString lengthError = QStringLiteral("分组名需为 1–24 个字符。");
const QString reservedError = QStringLiteral("该名称为系统保留分组。");
const QString duplicateError = QStringLiteral("已有同名分组。");
const QString missingError = QStringLiteral("分组不存在。");
} // namespace

class DeviceGroupStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        removeConfigFolder();
        open();
    }

    void cleanup()
    {
        store_.reset();
        model_.reset();
        config_.reset();
    }

    void createChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("names");
        const QString n24(24, QChar(0x7EC4));
        QTest::newRow("trimmed") << "  柜台 " << "" << QStringList{"前台", "柜台"};
        QTest::newRow("24 code units") << n24 << "" << QStringList{"前台", n24};
        QTest::newRow("25 code units") << n24 + "x" << lengthError << QStringList{"前台"};
        QTest::newRow("blanks only") << "   " << lengthError << QStringList{"前台"};
        QTest::newRow("all devices") << "全部设备" << reservedError << QStringList{"前台"};
        QTest::newRow("ungrouped padded") << " 未分组 " << reservedError << QStringList{"前台"};
        QTest::newRow("existing") << "前台" << duplicateError << QStringList{"前台"};
    }

    void createChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(QStringList, names);
        QVERIFY(store_->create("前台").isEmpty());
        QSignalSpy changed(store_.get(), &DeviceGroupStore::changed);
        QCOMPARE(store_->create(name), error);
        QCOMPARE(store_->names(), names);
        QCOMPARE(changed.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(jq(".deviceGroups.names | length"), QString::number(names.size()));
    }

    void namesThatDifferInCaseAreTwoGroups()
    {
        QVERIFY(store_->create("front").isEmpty());
        QVERIFY(store_->create("Front").isEmpty());
        QCOMPARE(store_->create("front"), duplicateError);
        QCOMPARE(store_->names(), (QStringList{"front", "Front"}));
    }

    void renameKeepsThePlaceAndMovesThePhones()
    {
        QVERIFY(store_->create("A").isEmpty());
        QVERIFY(store_->create("B").isEmpty());
        QVERIFY(store_->assign({"001", "002"}, "A").isEmpty());
        QSignalSpy changed(store_.get(), &DeviceGroupStore::changed);
        QCOMPARE(store_->rename("A", "A"), QString());
        QCOMPARE(store_->rename("A", "  A "), QString());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store_->rename("A", "B"), duplicateError);
        QCOMPARE(store_->rename("X", "Y"), missingError);
        QCOMPARE(store_->rename("A", "未分组"), reservedError);
        QCOMPARE(store_->rename("A", " C "), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store_->names(), (QStringList{"C", "B"}));
        QCOMPARE(store_->groupForUdid("aa-bb"), QStringLiteral("C"));
        QCOMPARE(model_->deviceById("002").value("group").toString(), QStringLiteral("C"));
        QCOMPARE(jq(".deviceGroups"), QStringLiteral(R"({"assignments":{"AABB":"C","CCDD":"C"},"names":["C","B"]})"));
    }

    void removeUngroupsItsPhones()
    {
        QVERIFY(store_->create("A").isEmpty());
        QVERIFY(store_->assign({"001"}, "A").isEmpty());
        QCOMPARE(store_->remove(" A"), missingError);
        QCOMPARE(store_->remove("A"), QString());
        QCOMPARE(store_->groupForUdid("AABB"), QStringLiteral("未分组"));
        QCOMPARE(model_->deviceById("001").value("group").toString(), QStringLiteral("未分组"));
        QCOMPARE(store_->remove("A"), missingError);
        QVERIFY(model_->deviceById("001").contains("id"));
    }

    void assignChecks()
    {
        QVERIFY(store_->create("A").isEmpty());
        QCOMPARE(store_->assign({}, "unknown"), QStringLiteral("请选择有效分组。"));
        QCOMPARE(store_->assign({}, "A"), QStringLiteral("请勾选目标设备。"));
        QSignalSpy changed(store_.get(), &DeviceGroupStore::changed);
        QCOMPARE(store_->assign({"009", "004"}, "A"), QString());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store_->assign({"001", "002", "009"}, "A"), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store_->assign({"001", "002"}, "A"), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store_->assign({"001", "002"}, "未分组"), QString());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store_->groupForUdid("CCDD"), QStringLiteral("未分组"));
        QCOMPARE(jq(".deviceGroups.assignments"), QStringLiteral("{}"));
    }

    void storedGroupsAreRepairedAtLoad()
    {
        cleanup();
        const QString n25(25, QLatin1Char('n'));
        writeConfigFile(QStringLiteral(R"({"version":1,"deviceGroups":{"names":["A"," B ","A",7,"%1","全部设备","未分组",""],)"
                                       R"("assignments":{"aa-bb":"A","AABB":"B","cc-dd":"missing","EEFF":3,"ee-ff":"A"}}})")
                            .arg(n25)
                            .toUtf8());
        open();
        QCOMPARE(store_->names(), (QStringList{"A", "B"}));
        QCOMPARE(store_->groupForUdid("AABB"), QStringLiteral("A"));
        QCOMPARE(store_->groupForUdid("CCDD"), QStringLiteral("未分组"));
        QCOMPARE(store_->groupForUdid("e-e-f-f"), QStringLiteral("A"));
        const QByteArray before = readConfigFile();
        QVERIFY(config_->flush());
        QCOMPARE(readConfigFile(), before);
    }

    void unloadableConfigurationIsReportedNotOverwritten()
    {
        cleanup();
        const QByteArray original = R"(["not", "an", "object"])";
        writeConfigFile(original);
        open();
        QSignalSpy changed(store_.get(), &DeviceGroupStore::changed);
        QCOMPARE(store_->create("A"), QStringLiteral("保存分组失败：配置文件根节点必须是 JSON 对象"));
        QCOMPARE(store_->names(), QStringList{"A"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readConfigFile(), original);
    }

    void failedWriteKeepsTheChangeWithoutSignal()
    {
        QVERIFY(QDir().mkpath(configFilePath()));
        QSignalSpy changed(store_.get(), &DeviceGroupStore::changed);
        const QString error = store_->create("A");
        QVERIFY2(error.startsWith(QStringLiteral("保存分组失败：")) && error.size() > 7, qPrintable(error));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store_->names(), QStringList{"A"});
        QVERIFY(QDir(configFilePath()).removeRecursively());
        QVERIFY(store_->create("B").isEmpty());
        QCOMPARE(jq(".deviceGroups.names"), QStringLiteral(R"(["A","B"])"));
    }

    // Pinyin order, not code-point order (上 U+4E0A sorts before 北 U+5317 by code point); the
    // Chinese collation puts Han names ahead of Latin ones.
    void sortedByNameFollowsChineseCollation()
    {
        const QStringList names{"深圳", "北京", "上海", "广州", "Bay", "北京"};
        QCOMPARE(store_->sortedByName(names), (QStringList{"北京", "北京", "广州", "上海", "深圳", "Bay"}));
        QCOMPARE(store_->sortedByName({}), QStringList{});
    }

private:
    void open()
    {
        config_ = std::make_unique<LocalConfigStore>();
        model_ = std::make_unique<DeviceModel>();
        store_ = std::make_unique<DeviceGroupStore>(config_.get(), model_.get());
        model_->setGroupStore(store_.get());
        connect(store_.get(), &DeviceGroupStore::changed, model_.get(), &DeviceModel::refreshGroups);
        model_->setDevices(listOf({usbPhone("001", "aa-bb"), usbPhone("002", "CC-DD"), QVariantMap{{"id", "004"}, {"source", "USB"}}}));
    }

    std::unique_ptr<LocalConfigStore> config_;
    std::unique_ptr<DeviceModel> model_;
    std::unique_ptr<DeviceGroupStore> store_;
};

QTEST_GUILESS_MAIN(DeviceGroupStoreTest)
#include "DeviceGroupStoreTest.moc"
