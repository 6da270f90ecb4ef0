/*
 * Checks how per-device profiles (alias, projection source, control source) are validated, saved
 * to the configuration file and shown as device names. A fresh configuration store, device model
 * and profile store are built for each test and wired so that a profile change refreshes the
 * model. The profile store finds a device through the model and files its profile under the
 * normalised udid, so a device has to be in the model before it can be saved. Tests that need a
 * prepared file take the three objects down, write the file and build them again.
 */
#include "ConfigFolder.h"
#include "DeviceFixtures.h"

#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "shell/LocalConfigStore.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {
// Shared by the rows for a name that is too long and one that is blank.
const QString lengthError = QStringLiteral("显示名称需为 1–32 个字符。");
}

class DeviceProfileStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        // The folder goes before the stores are made, so no profile of an earlier test is loaded
        // and configFileExists starts out false.
        removeConfigFolder();
        config_ = std::make_unique<LocalConfigStore>();
        model_ = std::make_unique<DeviceModel>();
        store_ = std::make_unique<DeviceProfileStore>(config_.get(), model_.get());
        model_->setProfileStore(store_.get());
        connect(store_.get(), &DeviceProfileStore::profilesChanged, model_.get(), &DeviceModel::refreshProfiles);
        // Device 002 has no udid on purpose: it is in the model, yet it offers no identity to save
        // under.
        model_->setDevices(listOf({usbPhone("001", "aa-bb", "Ann's iPhone"), QVariantMap{{"id", "002"}, {"source", "USB"}}}));
        model_->setWirelessDevices(listOf({airPlaySender("003", "CC:DD", "Den")}));
    }

    void cleanup()
    {
        // The profile store was given plain pointers to the other two, so it goes first. Some
        // tests call this themselves; the second run after the test is harmless because resetting
        // an empty unique_ptr does nothing.
        store_.reset();
        model_.reset();
        config_.reset();
    }

    void defaultsWithoutAProfile()
    {
        QCOMPARE(store_->profileFor("001"),
                 (QVariantMap{{"alias", "Ann's iPhone"}, {"projectionSource", "usb"}, {"controlSource", "usb"}}));
        // The default projection follows the device's own source, so the AirPlay sender does not
        // get "usb".
        QCOMPARE(store_->profileFor("003").value("projectionSource").toString(), QStringLiteral("airplay"));
        QVERIFY(store_->profileFor("009").isEmpty());
    }

    void saveChecks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("projection");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("error");
        const QString a32(32, QLatin1Char('x'));
        // The alias is invalid here too, so the expected message fixes the order: identity is
        // checked before the name.
        QTest::newRow("unknown device before the alias") << "009" << "" << "usb" << "usb" << "找不到可保存的设备身份。";
        QTest::newRow("device without udid") << "002" << "Desk" << "usb" << "usb" << "找不到可保存的设备身份。";
        QTest::newRow("32 characters") << "001" << a32 << "usb" << "usb" << "";
        QTest::newRow("33 characters") << "001" << a32 + "y" << "usb" << "usb" << lengthError;
        // The text is 35 characters long but 32 after trimming, so the limit applies to the
        // trimmed alias.
        QTest::newRow("32 characters with blanks") << "001" << "  " + a32 + " " << "airplay" << "ble" << "";
        QTest::newRow("blanks only") << "001" << "   " << "usb" << "usb" << lengthError;
        // Unlike the alias, sources are matched exactly: neither upper case nor a leading blank is
        // forgiven.
        QTest::newRow("projection USB") << "001" << "Desk" << "USB" << "usb" << "投屏来源无效。";
        QTest::newRow("projection padded") << "001" << "Desk" << " usb" << "usb" << "投屏来源无效。";
        QTest::newRow("control AirPlay") << "001" << "Desk" << "airplay" << "AirPlay" << "控制来源无效。";
        QTest::newRow("control wireless") << "003" << "Den" << "airplay" << "wireless" << "";
    }

    void saveChecks()
    {
        QFETCH(QString, id);
        QFETCH(QString, alias);
        QFETCH(QString, projection);
        QFETCH(QString, control);
        QFETCH(QString, error);
        QSignalSpy changed(store_.get(), &DeviceProfileStore::profilesChanged);
        QCOMPARE(store_->save(id, alias, projection, control), error);
        // A refused save must leave no trace: no signal and no file. An accepted one signals
        // exactly once.
        QCOMPARE(changed.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(configFileExists(), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(store_->profileFor(id),
                     (QVariantMap{{"alias", alias.trimmed()}, {"projectionSource", projection}, {"controlSource", control}}));
    }

    void aliasReplacesTheNameAndIsWrittenAtOnce()
    {
        QVERIFY(store_->save("001", "  收银台 ", "usb", "usb").isEmpty());
        QCOMPARE(model_->deviceById("001").value("name").toString(), QStringLiteral("收银台"));
        // The phone reports "aa-bb", but the profile is filed under AABB, without dashes and in
        // upper case. The alias is stored trimmed.
        QCOMPARE(jq(".deviceProfiles.AABB"),
                 QStringLiteral(R"({"alias":"收银台","controlSource":"usb","projectionSource":"usb"})"));
        // The spy starts after the first save, so it counts the second alone. Saving identical
        // values still signals once.
        QSignalSpy changed(store_.get(), &DeviceProfileStore::profilesChanged);
        QVERIFY(store_->save("001", "收银台", "usb", "usb").isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store_->aliasForUdid(" aabb "), QStringLiteral("收银台"));
        QCOMPARE(store_->aliasForUdid("CCDD"), QString());
    }

    void storedProfilesAreUsedAsTheyAre()
    {
        cleanup();
        // A stored alias that is not text counts as missing, so the phone's name is used, while an
        // empty projection source is kept and not replaced by the default. The key "cc-dd" is
        // never matched, because lookups use the normalised CCDD.
        writeConfigFile(R"({"version":1,"deviceProfiles":{"AABB":{"alias":7,"projectionSource":"","controlSource":"ble"},)"
                        R"("cc-dd":{"alias":"never found"}}})");
        config_ = std::make_unique<LocalConfigStore>();
        model_ = std::make_unique<DeviceModel>();
        store_ = std::make_unique<DeviceProfileStore>(config_.get(), model_.get());
        model_->setDevices(listOf({usbPhone("001", "AABB", "Ann"), usbPhone("002", "cc-dd", "Bob")}));
        QCOMPARE(store_->profileFor("001"),
                 (QVariantMap{{"alias", "Ann"}, {"projectionSource", ""}, {"controlSource", "ble"}}));
        QCOMPARE(store_->aliasForUdid("AABB"), QString());
        QCOMPARE(store_->profileFor("002").value("alias").toString(), QStringLiteral("Bob"));
    }

    void unloadableConfigurationIsReportedNotOverwritten()
    {
        cleanup();
        const QByteArray original = R"({"version":2})";
        writeConfigFile(original);
        config_ = std::make_unique<LocalConfigStore>();
        model_ = std::make_unique<DeviceModel>();
        store_ = std::make_unique<DeviceProfileStore>(config_.get(), model_.get());
        model_->setProfileStore(store_.get());
        connect(store_.get(), &DeviceProfileStore::profilesChanged, model_.get(), &DeviceModel::refreshProfiles);
        model_->setDevices(listOf({usbPhone("001", "AABB", "Ann")}));
        // With a version it cannot load, the save reports an error, yet the alias takes effect in
        // memory and the model shows it. The file must keep its exact bytes, or settings in the
        // other format would be lost.
        QCOMPARE(store_->save("001", "收银台", "usb", "usb"), QStringLiteral("保存失败：配置文件版本不受支持"));
        QCOMPARE(model_->deviceById("001").value("name").toString(), QStringLiteral("收银台"));
        QCOMPARE(readConfigFile(), original);
    }

    void failedWriteKeepsTheProfilePending()
    {
        // Something in the way of the file: the save fails, and the next save writes both.
        QVERIFY(QDir().mkpath(configFilePath()));
        const QString error = store_->save("001", "Desk", "usb", "usb");
        // The prefix is five characters long, so a size above 5 proves that a reason follows it.
        QVERIFY2(error.startsWith(QStringLiteral("保存失败：")) && error.size() > 5, qPrintable(error));
        QCOMPARE(model_->deviceById("001").value("name").toString(), QStringLiteral("Ann's iPhone"));
        QVERIFY(QDir(configFilePath()).removeRecursively());
        // Saving a different device writes AABB as well, which shows that the failed profile
        // stayed in the configuration waiting for the next write.
        QVERIFY(store_->save("003", "Den", "airplay", "usb").isEmpty());
        QCOMPARE(jq(".deviceProfiles | keys"), QStringLiteral("[\"AABB\",\"AIRPLAY://CC:DD\"]"));
    }

private:
    // Declared in order of dependence: members are destroyed in reverse, so the profile store
    // would go before the objects it points to even without cleanup.
    std::unique_ptr<LocalConfigStore> config_;
    std::unique_ptr<DeviceModel> model_;
    std::unique_ptr<DeviceProfileStore> store_;
};

QTEST_GUILESS_MAIN(DeviceProfileStoreTest)
#include "DeviceProfileStoreTest.moc"
