/*
 * Drives a worker with a scripted fake core library and a fake sysfs tree, and checks the answers
 * that its signals bring from other threads. A request carries an id that comes back in its
 * answer, which scanOnce uses to pair the two for scans. The bridge and the fake core are built
 * once for all tests, while the tree starts anew for each test with one phone. The physical list
 * comes from the tree and not from the core, so a test can make the two disagree.
 */
#include "FakeCoreLibrary.h"
#include "SignalWait.h"
#include "devtree/SysfsFixture.h"

#include "devices/MirrorCoreBridge.h"
#include "devices/PhysicalPhoneEnumeration.h"
#include "devices/UsbCoreWorker.h"

#include "platform/environment.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <filesystem>
#include <memory>

using namespace tavrin::test;

namespace {

FixtureDevice applePhone(const std::string& sysName, const std::string& serial, std::uint16_t productId = 0x12A8)
{
    FixtureDevice described;
    described.sysName = sysName;
    described.serial = serial;
    described.productId = productId;
    return described;
}

QStringList udids(const QVariantList& records)
{
    QStringList list;
    for (const QVariant& record : records)
        list << record.toMap().value("udid").toString();
    return list;
}

struct ScanAnswer {
    int result = 0;
    QVariantList devices;
    QVariantList physical;
};

// The spy is attached before the request, so an answer that arrives at once is still seen. -999
// means no answer within the 5 seconds of waitForCount and -998 an answer to another id; no test
// expects either as a result.
ScanAnswer scanOnce(UsbCoreWorker& worker, quint64 id)
{
    QSignalSpy spy(&worker, &UsbCoreWorker::deviceScanFinished);
    worker.requestDeviceScan(id);
    if (!waitForCount(spy, 1))
        return {-999, {}, {}};
    const QList<QVariant> arguments = spy.takeFirst();
    if (arguments[0].toULongLong() != id)
        return {-998, {}, {}};
    return {arguments[1].toInt(), arguments[2].toList(), arguments[3].toList()};
}

} // namespace

class UsbCoreWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the bridge is built: its constructor takes no path, and isLoaded() is
        // checked right after it.
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder("complete").toStdString());
        bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
        fake = std::make_unique<FakeCore>(fakeCoreFolder("complete"));
    }

    void init()
    {
        tree = std::make_unique<SysfsFixture>();
        tree->addRootHub(1, 8);
        tree->addDevice(applePhone("1-1", "00008110001A2C3E0E81801E"));
    }

    void withoutACoreScansAnswerNotLoadedWhileThePollStillSeesPhones()
    {
        UsbCoreWorker worker(nullptr, tree->roots());
        QVERIFY(!worker.available());
        QCOMPARE(worker.error(), QStringLiteral("USB 核心不可用。"));
        QSignalSpy phones(&worker, &UsbCoreWorker::physicalPhonesChanged);
        // The scan answers -2 with both lists empty although the tree holds a phone; that phone
        // shows up only through the poll's own signal.
        const ScanAnswer answer = scanOnce(worker, 1);
        QCOMPARE(answer.result, -2);
        QVERIFY(answer.devices.isEmpty());
        QVERIFY(answer.physical.isEmpty());
        QVERIFY(waitForCount(phones, 1));
        QCOMPARE(udids(phones.first()[0].toList()), QStringList{"00008110001A2C3E0E81801E"});

        QSignalSpy environment(&worker, &UsbCoreWorker::environmentCheckFinished);
        worker.requestEnvironmentCheck(4);
        QVERIFY(waitForCount(environment, 1));
        // The whole map is compared, so a check without a core must not carry keys such as
        // appleInstalled.
        QCOMPARE(environment.first()[1].toMap(),
                 (QVariantMap{{"result", -2}, {"detail", QStringLiteral("USB 核心不可用。")}}));
        QSignalSpy libusb(&worker, &UsbCoreWorker::libusbCheckFinished);
        worker.requestLibusbCheck(5, "001", "libusb-phone");
        QVERIFY(waitForCount(libusb, 1));
        QCOMPARE(libusb.first(), (QList<QVariant>{5ull, "001", -2, false}));
    }

    void scanResults_data()
    {
        // The first three columns script the core call by call: its return value, the count it
        // reports and the number of entries it fills. A scan that finds devices needs one call for
        // the size and one for the fill, and coreCalls pins how many were made.
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QList<unsigned>>("counts");
        QTest::addColumn<QList<unsigned>>("filled");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("coreCalls");
        // -3 makes the scan try again, but only up to the third time; then the -3 itself becomes
        // the answer.
        QTest::newRow("three times too small") << QList<int>{-3, -3, -3} << QList<unsigned>{0, 0, 0}
                                               << QList<unsigned>{0, 0, 0} << -3 << 0 << 3;
        // Call 1 reports 1 device, call 2 finds the buffer too small for the fill, so call 3 asks
        // for the size again and call 4 fills 2 entries.
        QTest::newRow("grew between size and fill")
            << QList<int>{0, -3, 0, 0} << QList<unsigned>{1, 0, 2, 2} << QList<unsigned>{1, 0, 2, 2} << 0 << 2 << 4;
        // A count of 0 ends the scan after the size call, as there is nothing to fill.
        QTest::newRow("no devices") << QList<int>{0} << QList<unsigned>{0} << QList<unsigned>{0} << 0 << 0 << 1;
        // The limit is 256: a reported count of 257 turns into -100 without a fill call, while 256
        // in the next row is still fetched with a second call.
        QTest::newRow("more than 256") << QList<int>{0} << QList<unsigned>{257} << QList<unsigned>{0} << -100 << 0 << 1;
        QTest::newRow("exactly 256") << QList<int>{0} << QList<unsigned>{256} << QList<unsigned>{256} << 0 << 256 << 2;
        // The size call announces 3 but the fill delivers 2, and the list is cut to those 2, so no
        // unfilled entry becomes a record.
        QTest::newRow("filled fewer than asked")
            << QList<int>{0, 0} << QList<unsigned>{3, 3} << QList<unsigned>{3, 2} << 0 << 2 << 2;
        QTest::newRow("usb busy passes through") << QList<int>{-10} << QList<unsigned>{0} << QList<unsigned>{0} << -10 << 0 << 1;
        QTest::newRow("fill fails") << QList<int>{0, -100} << QList<unsigned>{2, 0} << QList<unsigned>{2, 0} << -100 << 0 << 2;
    }

    void scanResults()
    {
        QFETCH(QList<int>, results);
        QFETCH(QList<unsigned>, counts);
        QFETCH(QList<unsigned>, filled);
        QFETCH(int, answer);
        QFETCH(int, devices);
        QFETCH(int, coreCalls);
        UsbCoreWorker worker(bridge.get(), tree->roots());
        fake->scriptRefresh(results, counts, filled);
        // The fake core is shared by all rows and tests, so its counter may already be above 0;
        // only the growth during this scan is compared.
        const int callsBefore = fake->calls("im_refresh_devices_ex");
        const ScanAnswer scan = scanOnce(worker, 7);
        QCOMPARE(scan.result, answer);
        QCOMPARE(scan.devices.size(), devices);
        QCOMPARE(fake->calls("im_refresh_devices_ex") - callsBefore, coreCalls);
        QCOMPARE(fake->lastWithMetadata(), 0u);
        // Holds for the failing rows too: once a core is loaded, its error does not empty the
        // physical list.
        QCOMPARE(udids(scan.physical), QStringList{"00008110001A2C3E0E81801E"});
    }

    void aCoreEntryBecomesACoreDeviceRecord()
    {
        UsbCoreWorker worker(bridge.get(), tree->roots());
        fake->scriptRefresh({0, 0}, {1, 1}, {1, 1});
        const ScanAnswer scan = scanOnce(worker, 1);
        QCOMPARE(scan.devices.size(), 1);
        // Compared as a whole map, so a key added to the record or dropped from it fails here.
        QCOMPARE(scan.devices[0].toMap(), (QVariantMap{{"udid", "00008000-FAKE"},
                                                       {"name", "Fake iPhone"},
                                                       {"productType", "iPhone14,2"},
                                                       {"osVersion", "17.4"},
                                                       {"state", 4},
                                                       {"usbConnected", true},
                                                       {"pairRecordPresent", true},
                                                       {"lockdownAccessible", true},
                                                       {"status", "ready"}}));
    }

    void checksRunOnTheWorkerThreadAndScansOnTheScanThread()
    {
        UsbCoreWorker worker(bridge.get(), tree->roots());
        QString scanThread;
        QString checkThread;
        QString pollThread;
        // A direct connection runs the lambda on the emitting thread, so currentThread() names the
        // worker. With the default connection type it would be queued to this object's thread and
        // report that one instead.
        connect(&worker, &UsbCoreWorker::deviceScanFinished, this,
                [&] { scanThread = QThread::currentThread()->objectName(); }, Qt::DirectConnection);
        connect(&worker, &UsbCoreWorker::environmentCheckFinished, this,
                [&] { checkThread = QThread::currentThread()->objectName(); }, Qt::DirectConnection);
        connect(&worker, &UsbCoreWorker::physicalPhonesChanged, this,
                [&] { pollThread = QThread::currentThread()->objectName(); }, Qt::DirectConnection);
        // Connected after the lambdas on purpose of order: Qt calls slots in the order they were
        // connected, so when this spy has counted the signal, checkThread is already written. The
        // spy inside scanOnce stands in the same relation to scanThread.
        QSignalSpy environment(&worker, &UsbCoreWorker::environmentCheckFinished);
        fake->scriptRefresh({0}, {0}, {0});
        scanOnce(worker, 1);
        worker.requestEnvironmentCheck(2);
        QVERIFY(waitForCount(environment, 1));
        QTRY_VERIFY(!pollThread.isEmpty());
        QCOMPARE(scanThread, QStringLiteral("UsbDeviceScanWorker"));
        QCOMPARE(checkThread, QStringLiteral("UsbCoreWorker"));
        QCOMPARE(pollThread, QStringLiteral("UsbPhysicalPresenceWorker"));
        QCOMPARE(environment.first()[1].toMap(), (QVariantMap{{"result", 0},
                                                              {"appleInstalled", true},
                                                              {"appleRunning", true},
                                                              {"standardMux", false},
                                                              {"captureMux", true},
                                                              {"diagnostic", "usbmuxd answers"}}));
        QSignalSpy libusb(&worker, &UsbCoreWorker::libusbCheckFinished);
        worker.requestLibusbCheck(3, "004", "libusb-phone");
        QVERIFY(waitForCount(libusb, 1));
        QCOMPARE(libusb.first(), (QList<QVariant>{3ull, "004", 0, true}));
    }

    void enumerationKeepsSupportedPhonesOnce()
    {
        tree->addDevice(applePhone("1-2", "00008110001a2c3e0e81801e"));  // same serial, other case
        tree->addDevice(applePhone("1-3", "BROKENPID000000000000001", 0x12A7));
        tree->addDevice(applePhone("1-4", "NOTAPPLE", 0x12A8));
        // Replaces the vendor that addDevice wrote; the value ends in a newline as sysfs
        // attributes do. The supported product id alone does not get this device into the list.
        tree->setAttribute("1-4", "idVendor", "18d1\n");
        FixtureDevice unnamed = applePhone("1-5", "00008030000A1B2C3D4E5F60", 0x12AC);
        unnamed.product.clear();
        tree->addDevice(unnamed);
        PhysicalScanCounters counters;
        const QVariantList phones = enumeratePhysicalPhones(tree->tree(), &counters);
        QCOMPARE(udids(phones), (QStringList{"00008110001A2C3E0E81801E", "00008030000A1B2C3D4E5F60"}));
        // An empty product string falls back to the name "iPhone", and the instance id is put
        // together from vendor id, product id and serial.
        QCOMPARE(phones[1].toMap(), (QVariantMap{{"udid", "00008030000A1B2C3D4E5F60"},
                                                 {"name", "iPhone"},
                                                 {"instanceId", "USB\\VID_05AC&PID_12AC\\00008030000A1B2C3D4E5F60"}}));
        // Three of the five attached devices count as candidates but only two phones are listed,
        // so this counter is not the length of the list.
        QCOMPARE(counters.pnpCandidates, 3);
        QCOMPARE(counters.hubDisconnected, 0);
        QCOMPARE(counters.hubUnknown, 0);
    }

    void aPhoneWhoseHubCannotBeAskedIsKeptAndCountedUnknown()
    {
        // Takes away the entry for port 1 of the hub, where the phone sits. Its connection can
        // then be neither confirmed nor denied, and such a phone is kept and counted in
        // hubUnknown, not in hubDisconnected.
        std::filesystem::remove_all(std::filesystem::path(tree->roots().sysfs) / "bus/usb/devices/1-0:1.0/usb1-port1");
        PhysicalScanCounters counters;
        const QVariantList phones = enumeratePhysicalPhones(tree->tree(), &counters);
        QCOMPARE(udids(phones), QStringList{"00008110001A2C3E0E81801E"});
        QCOMPARE(counters.pnpCandidates, 1);
        QCOMPARE(counters.hubUnknown, 1);
    }

    void thePollReportsOnlyChanges()
    {
        SysfsFixture empty;
        empty.addRootHub(1);
        UsbCoreWorker worker(nullptr, empty.roots());
        QSignalSpy phones(&worker, &UsbCoreWorker::physicalPhonesChanged);
        QSignalSpy summaries(&worker, &UsbCoreWorker::physicalScanSummaryChanged);
        // The first poll is reported even though it found nothing; from then on a signal needs a
        // difference.
        QVERIFY(waitForCount(phones, 1));
        QCOMPARE(phones.first()[0].toList(), QVariantList());
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries.first(), (QList<QVariant>{0, 0, 0}));
        // Gives the poll time to look at the unchanged tree again. The spies count signals and not
        // polls, so both have to stay at 1.
        QTest::qWait(600);
        QCOMPARE(phones.size(), 1);
        QCOMPARE(summaries.size(), 1);

        empty.addDevice(applePhone("1-1", "PHONEA"));
        QVERIFY(waitForCount(phones, 2));
        QCOMPARE(udids(phones.last()[0].toList()), QStringList{"PHONEA"});
        QCOMPARE(summaries.last(), (QList<QVariant>{1, 0, 0}));

        // The counters change, the list does not: only the summary is reported.
        std::filesystem::remove_all(std::filesystem::path(empty.roots().sysfs) / "bus/usb/devices/1-0:1.0/usb1-port1");
        // Third summary after the empty start and the added phone: the missing port entry raises
        // the last value from 0 to 1 while the first one stays 1.
        QVERIFY(waitForCount(summaries, 3));
        QCOMPARE(summaries.last(), (QList<QVariant>{1, 0, 1}));
        // Leaves time for a wrong third phone list to arrive before the count is taken.
        QTest::qWait(400);
        QCOMPARE(phones.size(), 2);
    }

    void requestsAfterShutdownBeganGetNoAnswer()
    {
        UsbCoreWorker worker(bridge.get(), tree->roots());
        QSignalSpy scans(&worker, &UsbCoreWorker::deviceScanFinished);
        QSignalSpy checks(&worker, &UsbCoreWorker::environmentCheckFinished);
        QSignalSpy phones(&worker, &UsbCoreWorker::physicalPhonesChanged);
        worker.beginShutdown();
        // Dropped requests do not even get an error result, so a caller must not wait for an id it
        // sends after beginShutdown(). This differs from a missing core, where each request is
        // answered with -2.
        worker.requestDeviceScan(1);
        worker.requestEnvironmentCheck(2);
        worker.requestLibusbCheck(3, "001", "x");
        QTest::qWait(400);
        QCOMPARE(scans.size(), 0);
        QCOMPARE(checks.size(), 0);
        // The poll has to be silent as well, although the tree holds a phone that its first look
        // would otherwise report.
        QCOMPARE(phones.size(), 0);
    }

private:
    // Workers are given the raw pointer, so the bridge has to outlive them; they are locals of the
    // tests and end before this object does.
    std::unique_ptr<MirrorCoreBridge> bridge;
    std::unique_ptr<FakeCore> fake;
    // init() replaces it only after the previous test's local worker, whose poll reads these
    // files, has been destroyed.
    std::unique_ptr<SysfsFixture> tree;
};

QTEST_GUILESS_MAIN(UsbCoreWorkerTest)
#include "UsbCoreWorkerTest.moc"
