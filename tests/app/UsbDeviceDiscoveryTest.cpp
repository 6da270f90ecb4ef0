/*
 * Checks how discovery merges two views of the connected phones, the core's records and the
 * physical list, into the device model, with an id, a state and a presence for each phone and one
 * status text. Most tests hand both views straight to applyScan or observePhysical without a
 * worker, and move a manual clock to reach the time limits. init() builds the objects discovery
 * relies on, start() builds discovery on top of them, and cleanup() removes it before they are
 * replaced. Diagnostic lines are collected in one list that tests clear to look at a single step.
 */
#include "ConfigFolder.h"
#include "SignalWait.h"
#include "devtree/SysfsFixture.h"

#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/UsbCoreWorker.h"
#include "devices/UsbDeviceDiscovery.h"
#include "devices/UsbProjectionActivity.h"
#include "shell/LocalConfigStore.h"
#include "support/ManualClock.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The projection side as discovery sees it.
class ProjectionDouble final : public UsbProjectionActivity {
public:
    bool starting() const override { return isStarting; }
    bool active(const QString& deviceId) const override { return activeIds.contains(deviceId); }
    // Only records the request: the id stays in activeIds, so the projection still counts as
    // active until the test changes the set.
    void stop(const QString& deviceId) override { stopped << deviceId; }

    bool isStarting = false;
    QSet<QString> activeIds;
    QStringList stopped;
};

QVariantMap corePhone(const QString& udid, bool pair = true, bool lock = true, int state = 4,
                      const QString& osVersion = QStringLiteral("17.4"))
{
    // The text "core status" is easy to recognise in a record's detail field, where it shows that
    // discovery passed the core's text on and did not put its own in place.
    return {{"udid", udid},           {"name", "Ann's iPhone"},  {"productType", "iPhone14,2"},
            {"osVersion", osVersion}, {"state", state},          {"usbConnected", true},
            {"pairRecordPresent", pair}, {"lockdownAccessible", lock}, {"status", "core status"}};
}

QVariantMap physicalPhone(const QString& udid, const QString& name = QStringLiteral("iPhone"))
{
    return {{"udid", udid}, {"name", name}, {"instanceId", QStringLiteral("USB\\VID_05AC&PID_12A8\\") + udid}};
}

} // namespace

class UsbDeviceDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        // The folder goes before a store is built over it, so no saved number carries over and the
        // first phone of a test is 001 again.
        removeConfigFolder();
        config = std::make_unique<LocalConfigStore>();
        ids = std::make_unique<DeviceIdentityStore>(config.get());
        model = std::make_unique<DeviceModel>();
        clock = std::make_unique<ManualClock>();
        projection = std::make_unique<ProjectionDouble>();
        lines.clear();
    }

    // Runs after a failed test too. Discovery holds raw pointers to the model, the id store and
    // the projection and uses the clock, all of which the next init() replaces, so it has to go
    // first.
    void cleanup() { discovery.reset(); }

    void theFirstScanIsAskedForOnTheFirstTurnOfTheEventLoop()
    {
        SysfsFixture tree;
        UsbCoreWorker worker(nullptr, tree.roots());
        QSignalSpy scans(&worker, &UsbCoreWorker::deviceScanFinished);
        start(&worker);
        QVERIFY(waitForCount(scans, 1, 700));
        QCOMPARE(scans.first()[0].toULongLong(), 1u);
        // The spy may count the answer on the emitting thread before discovery has handled it on
        // this one, so the status is polled and not compared at once.
        QTRY_COMPARE(discovery->status(), QStringLiteral("USB 核心不可用。"));
    }

    void anAnswerToAnOlderRequestIsIgnored()
    {
        SysfsFixture tree;
        UsbCoreWorker worker(nullptr, tree.roots());
        QSignalSpy scans(&worker, &UsbCoreWorker::deviceScanFinished);
        start(&worker);
        QVERIFY(waitForCount(scans, 1, 700));
        // The answer to request 1 is queued; a stale answer before it changes nothing.
        discovery->applyScan(7, 0, {corePhone("A")}, {physicalPhone("A")});
        // 7 is not the id of the outstanding request, which is 1, so the phone in that answer must
        // not reach the model.
        QVERIFY(model->devices().isEmpty());
        QTRY_COMPARE(discovery->status(), QStringLiteral("USB 核心不可用。"));
    }

    void scansWaitWhileAProjectionIsInItsUsbTransition()
    {
        SysfsFixture tree;
        UsbCoreWorker worker(nullptr, tree.roots());
        QSignalSpy scans(&worker, &UsbCoreWorker::deviceScanFinished);
        // Set before start(), so that even the automatic first scan is held back.
        projection->isStarting = true;
        start(&worker);
        for (int tick = 0; tick < 4; ++tick)
            discovery->refresh();
        QTest::qWait(100);
        QCOMPARE(scans.size(), 0);
        // Several attempts were held back but there is one line: the deferral is logged when it
        // begins, not at each refresh.
        QCOMPARE(lines, QStringList{"event=scan_deferred reason=usb_lifecycle"});
        projection->isStarting = false;
        discovery->refresh();
        QVERIFY(waitForCount(scans, 1, 700));
        // Deferred attempts use up no request id, so the first one really sent is still number 1.
        QCOMPARE(scans.first()[0].toULongLong(), 1u);
        QCOMPARE(lines, (QStringList{"event=scan_deferred reason=usb_lifecycle",
                                     "event=scan_resumed reason=usb_lifecycle_completed"}));
    }

    void failedScansSetTheirStatusAndKeepTheList_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::newRow("no core") << -2 << QStringLiteral("USB 核心不可用。");
        QTest::newRow("usb busy") << -10 << QStringLiteral("USB 正在重新枚举，稍后重试。");
        QTest::newRow("odd result") << -100 << QStringLiteral("设备扫描结果异常。");
        // A code without a text of its own is written into the message, here -3.
        QTest::newRow("other") << -3 << QStringLiteral("扫描设备失败，错误码 -3。");
    }

    void failedScansSetTheirStatusAndKeepTheList()
    {
        QFETCH(int, result);
        QFETCH(QString, status);
        // Without a worker no request goes out, so the current request id stays 0 and answers
        // passed to applyScan with id 0 are accepted. The tests below rely on this.
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A")}, {physicalPhone("A")});
        const QVariantList before = model->devices();
        QCOMPARE(before.size(), 1);
        // After a failed scan the empty lists mean that nothing is known, not that no phone is
        // there, so only the status may change.
        discovery->applyScan(0, result, {}, {});
        QCOMPARE(discovery->status(), status);
        QCOMPARE(model->devices(), before);
        // A good scan with an empty physical list does not take a known phone away either: it is
        // still counted.
        discovery->applyScan(0, 0, {corePhone("A")}, {});
        QCOMPARE(discovery->status(), QStringLiteral("已识别 1 台 USB 设备。"));
    }

    void theSameStatusTwiceIsSignalledOnce()
    {
        start(nullptr);
        QSignalSpy changes(discovery.get(), &UsbDeviceDiscovery::statusChanged);
        discovery->applyScan(0, -10, {}, {});
        discovery->applyScan(0, -10, {}, {});
        QCOMPARE(changes.size(), 1);
    }

    void aPhysicalListBeforeAnyScanSeedsPlaceholders()
    {
        start(nullptr);
        // No core record exists yet, so the model gets a placeholder made from the physical view
        // alone. It already has its lasting id and name, but its state and flags say that no
        // channel is ready.
        discovery->observePhysical({physicalPhone("00008110-AAAA", "Bob's iPhone")});
        QCOMPARE(model->devices().size(), 1);
        const QVariantMap record = model->devices()[0].toMap();
        QCOMPARE(record.value("id").toString(), QStringLiteral("001"));
        QCOMPARE(record.value("state").toString(), QStringLiteral("通信异常"));
        QCOMPARE(record.value("name").toString(), QStringLiteral("Bob's iPhone"));
        QCOMPARE(record.value("presence").toString(), QStringLiteral("Present"));
        QCOMPARE(record.value("connectionEpoch").toULongLong(), 1u);
        QCOMPARE(record.value("communicationReady"), QVariant(false));
        QCOMPARE(record.value("lockdownAccessible"), QVariant(false));
        QCOMPARE(record.value("detail").toString(),
                 QStringLiteral("Apple 管理通道暂不可用，正在独立检查 USB 投屏接口；建立控制时再检查手机信任状态。"));
        QCOMPARE(discovery->status(), QStringLiteral("系统已识别 1 台设备，其中 1 台尚未接入 Apple USB 通信服务。"));
        // The log names a phone by fingerprint, so expected lines are built with
        // serialFingerprint() and not with the serial.
        QVERIFY(lines.contains(QStringLiteral("event=device_id_map source=physical id=001 serial_fp=%1")
                                   .arg(serialFingerprint("00008110-AAAA"))));
    }

    void aShortDropOnlyFlipsThePresence()
    {
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A")}, {physicalPhone("A")});
        lines.clear();
        discovery->observePhysical({});
        // One list without the phone makes its presence uncertain, but the record stays in the
        // model.
        QCOMPARE(presenceOf("001"), QStringLiteral("Unknown"));
        // 500 ms is still below the 750 ms after which a missing phone is given up, so the
        // reconcile step changes nothing.
        clock->advance(500ms);
        discovery->reconcilePresence();
        discovery->observePhysical({physicalPhone("A")});
        QCOMPARE(presenceOf("001"), QStringLiteral("Present"));
        // One line for the change to Unknown and one for the way back. The count stays 1 in both,
        // since a phone in doubt is still counted.
        QCOMPARE(lines, (QStringList{"event=physical_presence old_count=1 count=1 source=stable_registry",
                                     "event=physical_presence old_count=1 count=1 source=stable_registry"}));
        // A drop that ends in time is not a new connection, so the epoch does not move on.
        QCOMPARE(model->devices()[0].toMap().value("connectionEpoch").toULongLong(), 1u);
    }

    void aPhoneGoneForGoodIsConfirmedAndItsProjectionStopped()
    {
        start(nullptr);
        // "ab-cd" and "ABCD" are one phone: hyphens and case are ignored when the two views are
        // matched.
        discovery->applyScan(0, 0, {corePhone("ab-cd")}, {physicalPhone("ABCD")});
        projection->activeIds = {"001"};
        discovery->observePhysical({});
        lines.clear();
        discovery->reconcilePresence();
        QVERIFY(lines.isEmpty());
        // The limit is 750 ms from the first list without the phone: at 749 ms nothing is logged,
        // and the 1 ms that follows confirms the loss.
        clock->advance(749ms);
        discovery->reconcilePresence();
        QVERIFY(lines.isEmpty());
        clock->advance(1ms);
        discovery->reconcilePresence();
        QCOMPARE(lines, (QStringList{QStringLiteral("event=physical_disconnect_confirmed serial_fp=%1").arg(serialFingerprint("ABCD")),
                                     "event=physical_presence old_count=1 count=0 source=stable_registry"}));
        // The projection is addressed by the display id 001 and not by the serial.
        QCOMPARE(projection->stopped, QStringList{"001"});
    }

    void aReenumerationKeepsThePhoneUntilItIsFinished()
    {
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A")}, {physicalPhone("A")});
        lines.clear();
        // The blanks and the lower case do not matter: the line below carries the fingerprint of
        // "A".
        discovery->expectReenumeration(" a ");
        QCOMPARE(lines, QStringList{QStringLiteral("event=presence_expect_reenumeration serial_fp=%1 deadline_ms=30000")
                                        .arg(serialFingerprint("A"))});
        discovery->observePhysical({});
        QCOMPARE(presenceOf("001"), QStringLiteral("Reenumerating"));
        // Far beyond the usual 750 ms and 1 ms short of the 30000 ms deadline: while a
        // re-enumeration is expected, the short limit does not apply.
        clock->advance(29999ms);
        discovery->reconcilePresence();
        QCOMPARE(presenceOf("001"), QStringLiteral("Reenumerating"));
        projection->activeIds = {"001"};
        // The phone is still absent when the re-enumeration is declared finished, so the loss is
        // confirmed at once, without another wait or a reconcilePresence() call.
        discovery->finishReenumeration("A");
        QVERIFY(lines.contains(QStringLiteral("event=physical_disconnect_confirmed serial_fp=%1").arg(serialFingerprint("A"))));
        QCOMPARE(projection->stopped, QStringList{"001"});
    }

    void anUnchangedPhysicalViewLogsAndMergesNothing()
    {
        start(nullptr);
        discovery->observePhysical({physicalPhone("A")});
        QSignalSpy changes(model.get(), &DeviceModel::devicesChanged);
        lines.clear();
        // Five steps of 250 ms make 1250 ms, more than the 750 ms limit. The time runs only for a
        // phone missing from the last physical list, so one that was in it does not expire without
        // new lists.
        for (int tick = 0; tick < 5; ++tick) {
            clock->advance(250ms);
            discovery->reconcilePresence();
        }
        QVERIFY(lines.isEmpty());
        QCOMPARE(changes.size(), 0);
    }

    void coreRecordsAreSkippedWithoutAConnectionAUdidOrAPhysicalPhone()
    {
        start(nullptr);
        QVariantMap unplugged = corePhone("A");
        unplugged.insert("usbConnected", false);
        // Each record fails for one reason: A is not connected by USB, the second has no UDID, and
        // GONE is not in the physical list. A is still in the model, but as a placeholder from the
        // physical view.
        discovery->applyScan(0, 0, {unplugged, corePhone(""), corePhone("GONE")}, {physicalPhone("A")});
        QCOMPARE(model->devices().size(), 1);
        QCOMPARE(model->devices()[0].toMap().value("state").toString(), QStringLiteral("通信异常"));
        QCOMPARE(model->devices()[0].toMap().value("detail").toString(),
                 QStringLiteral("Apple 管理通道暂不可用，正在独立检查 USB 投屏接口；建立控制时再检查手机信任状态。"));
    }

    void onePhoneWrittenTwoWaysIsOneCoreRecordWithTheCoresUdid()
    {
        start(nullptr);
        discovery->observePhysical({physicalPhone("ABCD12")});
        QCOMPARE(model->devices()[0].toMap().value("id").toString(), QStringLiteral("001"));
        lines.clear();
        // The physical list is empty here, so the instance id and the presence checked below must
        // come from the earlier observation, found again although the serial is written
        // differently.
        discovery->applyScan(0, 0, {corePhone("ab-cd-12")}, {});
        QCOMPARE(model->devices().size(), 1);
        const QVariantMap record = model->devices()[0].toMap();
        QCOMPARE(record.value("id").toString(), QStringLiteral("001"));
        QCOMPARE(record.value("udid").toString(), QStringLiteral("ab-cd-12"));
        QCOMPARE(record.value("physicalInstanceId").toString(), QStringLiteral("USB\\VID_05AC&PID_12A8\\ABCD12"));
        QCOMPARE(record.value("presence").toString(), QStringLiteral("Present"));
        QCOMPARE(record.value("state").toString(), QStringLiteral("待投屏"));
        // The core's spelling is a new text for a known phone, so the mapping is logged again
        // while the id stays 001. The same scan a second time logs nothing.
        QCOMPARE(lines, QStringList{QStringLiteral("event=device_id_map source=core id=001 serial_fp=%1")
                                        .arg(serialFingerprint("ab-cd-12"))});
        lines.clear();
        discovery->applyScan(0, 0, {corePhone("ab-cd-12")}, {});
        QVERIFY2(lines.isEmpty(), "a known UDID text is logged once");
    }

    void statesOfCoreBackedRecords_data()
    {
        QTest::addColumn<bool>("pair");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<int>("coreState");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("detail");
        // An invalid QVariant expects no value under this key, which differs from an explicit
        // false.
        QTest::addColumn<QVariant>("communicationReady");
        const QString paired = QStringLiteral("手机已配对，但 Apple 管理通道暂时不可用；正在独立检查 USB 投屏接口。");
        // Without lockdown access the pair record decides: a paired phone has a communication
        // fault and gets discovery's own text, while an unpaired one, as in the last row, waits
        // for trust.
        QTest::newRow("paired, no lockdown") << true << false << 4 << "通信异常" << paired << QVariant(false);
        // With lockdown access the core's state decides: 3 is ready for projection even without a
        // pair record, while 2 in the next row waits for trust although the phone is paired.
        QTest::newRow("lockdown, state 3") << false << true << 3 << "待投屏" << "core status" << QVariant();
        QTest::newRow("lockdown, state 2") << true << true << 2 << "等待信任" << "core status" << QVariant();
        QTest::newRow("nothing") << false << false << 4 << "等待信任" << "core status" << QVariant();
    }

    void statesOfCoreBackedRecords()
    {
        QFETCH(bool, pair);
        QFETCH(bool, lock);
        QFETCH(int, coreState);
        QFETCH(QString, state);
        QFETCH(QString, detail);
        QFETCH(QVariant, communicationReady);
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A", pair, lock, coreState)}, {physicalPhone("A")});
        const QVariantMap record = model->devices()[0].toMap();
        QCOMPARE(record.value("state").toString(), state);
        QCOMPARE(record.value("detail").toString(), detail);
        QCOMPARE(record.value("communicationReady"), communicationReady);
        QCOMPARE(record.value("pairRecordPresent").toBool(), pair);
        // The product type can stand in for an empty name, but it is not passed on as a field of
        // its own.
        QVERIFY(!record.contains("productType"));
    }

    void theLastReportedVersionIsKeptAndTrimmed()
    {
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A", true, true, 4, " 17.5 ")}, {physicalPhone("A")});
        QCOMPARE(model->devices()[0].toMap().value("osVersion").toString(), QStringLiteral("17.5"));
        // An empty version counts as not reported, so it does not erase the 17.5 that the earlier
        // scan left behind.
        discovery->applyScan(0, 0, {corePhone("A", true, true, 4, "")}, {});
        QCOMPARE(model->devices()[0].toMap().value("osVersion").toString(), QStringLiteral("17.5"));
    }

    void anEmptyNameFallsBackToTheProductType()
    {
        start(nullptr);
        QVariantMap unnamed = corePhone("A");
        unnamed.insert("name", "");
        QVariantMap bare = corePhone("B");
        bare.insert("name", "");
        bare.insert("productType", "");
        discovery->applyScan(0, 0, {unnamed, bare}, {physicalPhone("A"), physicalPhone("B")});
        QCOMPARE(model->deviceById("001").value("name").toString(), QStringLiteral("iPhone14,2"));
        // B has neither a name nor a product type, so its name stays empty; the "iPhone" of the
        // physical view does not fill the gap.
        QCOMPARE(model->deviceById("002").value("name").toString(), QString());
    }

    void aMirroredPhoneTheCoreStoppedListingGetsNoPlaceholder()
    {
        start(nullptr);
        discovery->applyScan(0, 0, {corePhone("A")}, {physicalPhone("A")});
        projection->activeIds = {"001"};
        discovery->applyScan(0, 0, {}, {});
        QVERIFY(!lines.filter("source=physical").size());
        // With no controller no phone counts as mirrored, so the same empty scan now turns the
        // phone into a placeholder with the communication fault.
        discovery->setProjectionController(nullptr);
        discovery->applyScan(0, 0, {}, {});
        QCOMPARE(model->devices().size(), 1);
        QCOMPARE(model->devices()[0].toMap().value("state").toString(), QStringLiteral("通信异常"));
    }

    void statusCounts()
    {
        start(nullptr);
        discovery->applyScan(0, 0, {}, {});
        QCOMPARE(model->devices(), QVariantList());
        QCOMPARE(discovery->status(), QStringLiteral("未发现已连接的 iPhone。"));
        discovery->observePhysical({physicalPhone("A"), physicalPhone("B"), physicalPhone("C")});
        // The core lists two of the three phones on the bus, so the status names 3 - 2 = 1 as not
        // yet reached. The empty physical list leaves the three seen before in place.
        discovery->applyScan(0, 0, {corePhone("A"), corePhone("B")}, {});
        QCOMPARE(discovery->status(), QStringLiteral("系统已识别 3 台设备，其中 1 台尚未接入 Apple USB 通信服务。"));
    }

    void fingerprintsIgnoreHowASerialIsWritten()
    {
        // The first 12 hex digits of the hash, taken over the serial in upper case without hyphens
        // and outer blanks: "ab-cd-12" becomes ABCD12 before it is hashed.
        QCOMPARE(serialFingerprint("ABCD12"), QStringLiteral("d653fe5fbe74")); // printf ABCD12 | sha256sum
        for (const char* form : {"ab-cd-12", " abcd12 ", "A-B-C-D-1-2"})
            QCOMPARE(serialFingerprint(QString::fromLatin1(form)), serialFingerprint("ABCD12"));
        QCOMPARE(serialFingerprint(""), QStringLiteral("e3b0c44298fc"));
    }

private:
    // The first scan is asked for on a later turn of the event loop and not in the constructor, so
    // the id store, the projection and the log connection set here are in place by then.
    void start(UsbCoreWorker* worker)
    {
        discovery = std::make_unique<UsbDeviceDiscovery>(worker, model.get(), nullptr, *clock);
        discovery->setIdentityStore(ids.get());
        discovery->setProjectionController(projection.get());
        connect(discovery.get(), &UsbDeviceDiscovery::diagnostic, this, [this](const QString& line) { lines << line; });
    }

    QString presenceOf(const QString& id) const { return model->deviceById(id).value("presence").toString(); }

    // Members are destroyed in reverse order, so the id store goes before the config it was built
    // on, and discovery before the model, the clock and the projection it uses.
    std::unique_ptr<LocalConfigStore> config;
    std::unique_ptr<DeviceIdentityStore> ids;
    std::unique_ptr<DeviceModel> model;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<ProjectionDouble> projection;
    std::unique_ptr<UsbDeviceDiscovery> discovery;
    QStringList lines;
};

QTEST_GUILESS_MAIN(UsbDeviceDiscoveryTest)
#include "UsbDeviceDiscoveryTest.moc"
