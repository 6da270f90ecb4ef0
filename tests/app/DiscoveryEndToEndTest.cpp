// Discovery over the real core library, the simulated usbmuxd (as a program) and a simulated
// device tree: the whole road from the mux and the kernel's device list to the device model.
#include "ConfigFolder.h"
#include "devtree/SysfsFixture.h"

#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "devices/UsbDeviceDiscovery.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "shell/LocalConfigStore.h"
#include "support/LineReader.h"
#include "support/ManualClock.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// The device tree gives this serial without a dash, while the mux fixture below writes the same
// phone as 00008110-001A.... Discovery has to join the two into one device.
const std::string muxedSerial = "00008110001A2C3E0E81801E";
// Absent from the mux fixture, so this phone is seen in the device tree alone.
const std::string unmuxedSerial = "00008120000B1C2D3E4F5061";
const char muxFixture[] = "{\"phones\": [{\"deviceId\": 3, \"udid\": \"00008110-001A2C3E0E81801E\", "
                          "\"name\": \"Ann's iPhone\", \"productType\": \"iPhone14,2\", "
                          "\"productVersion\": \"17.4\", \"paired\": true}]}";

// Sets what differs between the phones and leaves the rest to the defaults of FixtureDevice.
FixtureDevice applePhone(const std::string& sysName, const std::string& serial)
{
    FixtureDevice described;
    described.sysName = sysName;
    described.serial = serial;
    return described;
}

} // namespace

// The simulated mux and the device tree live as long as the whole class, while each test builds
// its own Workbench on them. A test that unplugs a phone therefore has to plug it in again, or the
// tests after it start with one device fewer.
class DiscoveryEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        // Done once for the class and not before each test, so whatever one test's stores write is
        // still there for the next.
        removeConfigFolder();
        const QString folder = QString::fromStdString(scratch.path().string());
        QFile fixture(folder + "/phones.json");
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(muxFixture);
        // Closing flushes the text to disk before the simulator is started on it.
        fixture.close();
        const QString socket = "UNIX:" + folder + "/usbmuxd";
        platform::process::LaunchOptions options;
        options.program = TAVRIN_SIM_USBMUXD;
        options.arguments = {"--listen", socket.toStdString(), "--fixture", (folder + "/phones.json").toStdString()};
        options.input = platform::process::Stream::Pipe;
        options.output = platform::process::Stream::Pipe;
        mux = platform::process::spawn(options);
        // Waiting for this line keeps the tests from connecting before the socket is open.
        const auto announced = LineReader(mux->outputHandle()).next(std::chrono::seconds(5));
        QVERIFY2(announced.has_value(), "the simulated usbmuxd's \"listening\" line within 5 s");
        QVERIFY(announced->rfind("listening", 0) == 0);
        // The environment is set before the first Workbench exists, so a core loaded by one finds
        // the socket, log file and runtime folder in place.
        platform::env::set("USBMUXD_SOCKET_ADDRESS", socket.toStdString());
        platform::env::set("TAVRIN_LOG_FILE", (folder + "/tavrin.log").toStdString());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);

        tree.addRootHub(1, 8);
        tree.addDevice(applePhone("1-1", muxedSerial));
        tree.addDevice(applePhone("1-2", unmuxedSerial));
    }

    void cleanupTestCase()
    {
        // The simulated usbmuxd ends when its input does.
        endChild(mux.get(), Ask::CloseInput);
    }

    void theModelShowsTheMuxedPhoneReadyAndTheOtherUnreachable()
    {
        Workbench bench(tree);
        QVERIFY2(bench.bridge.isLoaded(), qPrintable(bench.bridge.loadError()));
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.devices().size(), 2, 5000);
        // Two devices in the list do not yet mean that the mux has answered for the first one, so
        // its state is polled separately.
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.deviceById("001").value("state").toString(), QStringLiteral("待投屏"), 5000);
        const QVariantMap ready = bench.model.deviceById("001");
        QCOMPARE(ready.value("udid").toString(), QStringLiteral("00008110-001A2C3E0E81801E"));
        QCOMPARE(ready.value("name").toString(), QStringLiteral("Ann's iPhone"));
        QCOMPARE(ready.value("osVersion").toString(), QStringLiteral("17.4"));
        QCOMPARE(ready.value("presence").toString(), QStringLiteral("Present"));
        // The instance id carries the serial from the device tree, without the dash, although the
        // udid above has the mux's spelling.
        QCOMPARE(ready.value("physicalInstanceId").toString(),
                 QStringLiteral("USB\\VID_05AC&PID_12A8\\") + QString::fromStdString(muxedSerial));
        const QVariantMap unreachable = bench.model.deviceById("002");
        QCOMPARE(unreachable.value("udid").toString(), QString::fromStdString(unmuxedSerial));
        QCOMPARE(unreachable.value("state").toString(), QStringLiteral("通信异常"));
        QCOMPARE(bench.discovery.status(), QStringLiteral("系统已识别 2 台设备，其中 1 台尚未接入 Apple USB 通信服务。"));
        // The scan counts both phones, because it looks at the device tree and not at the mux.
        QTRY_VERIFY_WITH_TIMEOUT(bench.lines.contains("event=physical_scan pnp_candidates=2 hub_disconnected=0 hub_unknown=0"), 5000);
    }

    void aRemovedPhoneIsUnknownThenConfirmedGone()
    {
        Workbench bench(tree);
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.devices().size(), 2, 5000);
        tree.removeDevice("1-2");
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.deviceById("002").value("presence").toString(), QStringLiteral("Unknown"), 5000);
        const QString confirmed = "event=physical_disconnect_confirmed serial_fp=" + serialFingerprint(QString::fromStdString(unmuxedSerial));
        // The manual clock has not moved, so the grace cannot have run out, however long the
        // polling above took.
        QVERIFY(!bench.lines.contains(confirmed));
        // Exactly the grace of 750 ms. Its end is exclusive, so this is just enough for the phone
        // to count as gone.
        bench.clock.advance(750ms);
        QTRY_VERIFY_WITH_TIMEOUT(bench.lines.contains(confirmed), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.devices().size(), 1, 5000);
        QCOMPARE(bench.discovery.status(), QStringLiteral("已识别 1 台 USB 设备。"));
        // Restores the shared tree for the tests that follow.
        tree.addDevice(applePhone("1-2", unmuxedSerial));
    }

    void anAnnouncedReenumerationKeepsThePhone()
    {
        Workbench bench(tree);
        // The phone has to be known before the announcement, since a window for an unknown phone
        // is not kept.
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.deviceById("001").value("state").toString(), QStringLiteral("待投屏"), 5000);
        // Lower case and a dash are fine here, as the registry reduces the udid to its key.
        bench.discovery.expectReenumeration(QStringLiteral("00008110-001a2c3e0e81801e"));
        tree.removeDevice("1-1");
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.deviceById("001").value("presence").toString(), QStringLiteral("Reenumerating"), 5000);
        // Far beyond the 750 ms grace, so from here on the announced window alone holds the phone.
        bench.clock.advance(20s);
        // Real time, unlike the step above: it gives discovery a chance to scan with the advanced
        // clock, so the next check does not merely read the old state.
        QTest::qWait(600);
        QCOMPARE(bench.model.deviceById("001").value("presence").toString(), QStringLiteral("Reenumerating"));
        tree.addDevice(applePhone("1-1", muxedSerial));
        QTRY_COMPARE_WITH_TIMEOUT(bench.model.deviceById("001").value("presence").toString(), QStringLiteral("Present"), 5000);
        // Still epoch 1: the return inside the window continues the old connection.
        QCOMPARE(bench.model.deviceById("001").value("connectionEpoch").toULongLong(), 1u);
    }

    void theCoreLogHoldsTheStartUpIdentity()
    {
        {
            // The inner block creates and destroys a complete Workbench before the log is read, so
            // this test does not depend on an earlier one having loaded the core.
            Workbench bench(tree);
        }
        QFile log(QString::fromStdString(scratch.path().string()) + "/tavrin.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The excerpt keeps the failure message short if the log is long.
        QVERIFY2(text.contains("runtime_identity revision=usb-startup-v1 pid="), qPrintable(text.left(2000)));
        QVERIFY(text.contains("app_identity revision=connection-framework-v1"));
    }

private:
    // The back-end objects of the start-up that take part, in start-up order.
    struct Workbench {
        // Members are initialised in the order of their declarations, so the worker, model and
        // clock exist before discovery receives them. Advancing the clock in a test reaches
        // discovery, which means the two share one clock.
        explicit Workbench(const SysfsFixture& devices)
            : ids(&config), worker(&bridge, devices.roots()), discovery(&worker, &model, nullptr, clock)
        {
            discovery.setIdentityStore(&ids);
            QObject::connect(&discovery, &UsbDeviceDiscovery::diagnostic, &discovery,
                             [this](const QString& line) { lines << line; });
        }
        // The body runs before any member is destroyed, so the worker is told to stop while the
        // bridge and the other objects still exist.
        ~Workbench() { worker.beginShutdown(); }

        LocalConfigStore config;
        DeviceModel model;
        DeviceIdentityStore ids;
        MirrorCoreBridge bridge;
        UsbCoreWorker worker;
        ManualClock clock;
        UsbDeviceDiscovery discovery;
        QStringList lines;
    };

    // Declared first and so destroyed last: the folder with the socket and the log outlives the
    // process object.
    TempDir scratch;
    SysfsFixture tree;
    std::unique_ptr<platform::process::Process> mux;
};

QTEST_GUILESS_MAIN(DiscoveryEndToEndTest)
#include "DiscoveryEndToEndTest.moc"
