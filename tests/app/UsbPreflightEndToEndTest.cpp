// The preflight and the driver environment over the real core library: usbmuxd is the simulated
// one (as a program), the phone a simulated USB device that the core's libusb-0.1 probe opens on
// umockdev's bus. The program restarts itself under umockdev's preload library.
#include "DeviceFixtures.h"
#include "SimulatedPhoneOnBus.h"
#include "devtree/SysfsFixture.h"

#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/LineReader.h"
#include "support/ManualClock.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>
#include <fstream>
#include <poll.h>

using namespace tavrin::test;
using namespace std::chrono_literals;
namespace process = platform::process;

namespace {

// Checks the driver environment and the projection preflight for one phone, first on the simulated
// bus and then unplugged. Setup starts the simulated usbmuxd and points the core at it through
// environment variables, which must happen before the test loads the bridge. The bridge serves the
// worker, and the driver manager and preflight send their questions through that worker and
// publish status texts once the event loop delivers the answers. A manual clock decides when a
// missing driver counts as settled.
const QString udid = QStringLiteral("00008110-001A2C3E0E81801E");
// Repeats the identifier held in `udid`; the two must be changed together, or usbmuxd and the
// device model would describe different phones.
const char muxFixture[] = "{\"phones\": [{\"deviceId\": 3, \"udid\": \"00008110-001A2C3E0E81801E\", "
                          "\"name\": \"Ann's iPhone\", \"productType\": \"iPhone14,2\", "
                          "\"productVersion\": \"17.4\", \"paired\": true}]}";

QVariantMap phone(quint64 epoch)
{
    return with(usbPhone("001", udid), "connectionEpoch", QVariant::fromValue<quint64>(epoch));
}

// The first line the child prints, waiting at most `timeoutMs`.
std::string firstLine(process::Process& child, int timeoutMs)
{
    // A timeout or closed output becomes an empty string, so the caller's prefix check fails with
    // its own message.
    return LineReader(child.outputHandle()).next(std::chrono::milliseconds(timeoutMs)).value_or(std::string());
}

} // namespace

class UsbPreflightEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(SimulatedPhoneOnBus::emulationActive(), "run under umockdev's preload library");
        std::ofstream(scratch / "phones.json") << muxFixture;
        const std::string socket = "UNIX:" + (scratch / "usbmuxd").string();
        process::LaunchOptions options;
        options.program = TAVRIN_SIM_USBMUXD;
        options.arguments = {"--listen", socket, "--fixture", (scratch / "phones.json").string()};
        // Keeps the child's input open for the whole test; closing it in the cleanup is what ends
        // the child.
        options.input = process::Stream::Pipe;
        options.output = process::Stream::Pipe;
        mux = process::spawn(options);
        // Waiting for this line means the socket is already being served before the core tries to
        // connect, so there is no startup race.
        const std::string line = firstLine(*mux, 5000);
        QVERIFY2(line.starts_with("listening"), "the simulated usbmuxd's listening line within 5 s");
        platform::env::set("USBMUXD_SOCKET_ADDRESS", socket);
        platform::env::set("TAVRIN_LOG_FILE", (scratch / "tavrin.log").string());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        // The scratch folder is also the program folder given to the driver manager and the
        // preflight, so this file must be there before they are built.
        std::ofstream(scratch / "Tavrin.UsbConfigurationSwitch") << "#!/bin/sh\n";
    }

    void cleanupTestCase()
    {
        // The simulated usbmuxd ends with its input.
        endChild(mux.get(), Ask::CloseInput);
    }

    void aPhoneOnTheBusIsReadyThenGoneIsMissing()
    {
        // Locals are destroyed in reverse order, so the preflight and driver manager go before the
        // worker, model and bridge they point to.
        MirrorCoreBridge bridge;
        QVERIFY2(bridge.isLoaded(), qPrintable(bridge.loadError()));
        SimulatedPhoneOnBus usbPhone(udid.toStdString());

        SysfsFixture tree;
        ManualClock clock;
        UsbCoreWorker worker(&bridge, tree.roots());
        DeviceModel model;
        model.setDevices(listOf({phone(1)}));
        const QString folder = QString::fromStdString(scratch.path().string());
        UsbDriverManager drivers(&worker, nullptr, clock, folder);
        UsbProjectionPreflight preflight(&worker, &model, &drivers, nullptr, clock, folder);

        QVERIFY2(QTest::qWaitFor([&] { return drivers.environmentKnown(); }, 10000), "the core's environment report");
        QCOMPARE(drivers.status(), QStringLiteral("Apple 设备服务可用；投屏过滤驱动需对所选设备单独检查。"));
        QVERIFY(drivers.serviceReady());

        // True once the status has left the "checking" text. It says nothing about which answer
        // came, so each use is followed by a comparison.
        const auto answered = [&] {
            return QTest::qWaitFor([&] { return preflight.status() != QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…"); },
                                   10000);
        };
        preflight.check("001");
        QCOMPARE(preflight.status(), QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…"));
        QVERIFY2(answered(), "the core's libusb-0.1 probe of the phone");
        QCOMPARE(preflight.status(), QStringLiteral("已检测到 libusb0 投屏过滤驱动，正在启动 USB 投屏…"));
        QVERIFY(preflight.ready());

        usbPhone.unplug();
        // Discards the ready result from before the unplugging, so the next check has to bring a
        // new answer.
        preflight.invalidate("001");
        preflight.check("001");
        QVERIFY2(answered(), "the probe of the unplugged phone");
        // One failed probe is not yet a verdict: the phone may still be settling, so the status
        // asks for a second look.
        QCOMPARE(preflight.status(), QStringLiteral("正在等待系统 USB 驱动稳定，并复查投屏过滤驱动…"));
        // Time stands still unless the test moves it. These three seconds let the next failed
        // probe count as final without a real wait.
        clock.advance(3s);
        preflight.check("001");
        QVERIFY2(answered(), "the second probe of the unplugged phone");
        // Compares the whole map, so an added, missing or changed key fails as well as a wrong
        // text.
        QCOMPARE(preflight.results().value("001").toMap(),
                 (QVariantMap{{"status", QStringLiteral("当前 iPhone 尚未安装或启用 libusb0 投屏过滤驱动，请打开驱动管理。")},
                              {"ready", false},
                              {"driverSetupRequired", true},
                              {"driverManagerRequired", true}}));
        worker.beginShutdown();
    }

private:
    // Declared before `mux`, hence destroyed after it: the folder with the socket and fixture
    // outlives the process handle.
    TempDir scratch;
    std::unique_ptr<process::Process> mux;
};

int main(int argc, char** argv)
{
    // Comes before the application object because a preload library only takes effect when a
    // process starts. This is also why the program has its own `main` and not a Qt Test macro.
    SimulatedPhoneOnBus::restartUnderEmulationIfNeeded(argv);
    QCoreApplication app(argc, argv);
    UsbPreflightEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UsbPreflightEndToEndTest.moc"
