// Phone control end to end over the real core library: the simulated usbmuxd (as a program) lists
// the phone, the phone itself is a simulated USB device on umockdev's bus that the real
// preflight's libusb-0.1 probe opens (and that streams the screen fixture once mirrored), and the
// control controller runs its real sessions against the stand-in bridge. The test drives the
// controller as the connection workflow does (preflight, inspection, mirroring, then connect) and
// drags across the screen. The program restarts itself under umockdev's preload library.
// The emulated bus brings in glib, which names a member "signals": before Qt defines it.
#include "app_usb/StreamingPhoneOnBus.h"
#include "sim/phone_usb/EmulatedBusQtTest.h"

#include "ControlBench.h"
#include "app_usb/ProjectionBench.h"
#include "control/UsbControlController.h"
#include "devices/UsbCoreWorker.h"
#include "devtree/SysfsFixture.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/LineReader.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTest>

#include <fstream>

using namespace tavrin::test;
namespace process = platform::process;

namespace {

const QString PhoneId = wiredId;
const QString Udid = wiredUdid;
const char muxFixture[] = "{\"phones\": [{\"deviceId\": 3, \"udid\": \"00008110-001A2C3E0E81801E\", "
                          "\"name\": \"Ann's iPhone\", \"productType\": \"iPhone14,2\", "
                          "\"productVersion\": \"17.4\", \"paired\": true}]}";

QJsonObject pointOf(const QJsonObject& record)
{
    return record.value(QStringLiteral("frame")).toObject().value(QStringLiteral("points")).toArray().at(0).toObject();
}

// The back-end objects of phone control in the workbench over one device model: the core's
// worker, the driver environment, the preflight and the control controller, whose sessions start
// the stand-in bridge with the process environment (its folder named there).
struct ControlWorkbench {
    ControlWorkbench(MirrorCoreBridge* core, DeviceModel* model)
        : worker(core, tree.roots()), drivers(&worker, nullptr, platform::systemClock(), programFolder),
          preflight(&worker, model, &drivers, nullptr, platform::systemClock(), programFolder),
          control(model, &preflight, nullptr)
    {
        platform::env::set("TAVRIN_STANDIN_FOLDER", bridgeFolder.path().toStdString());
        control.setSessionPreparer([](UsbControlSession* session) {
            session->setApplicationFolder(QStringLiteral(TAVRIN_STANDIN_APP_FOLDER));
        });
        QObject::connect(&control, &UsbControlController::diagnostic,
                         [this](const QString&, const QString& line) { lines << line; });
        writeStandInScript(bridgeFolder, "check-runtime", {out({{"runtime", "ready"}}), exitWith(0)});
        writeStandInScript(bridgeFolder, "check-setup", {out(setupCompleted(Udid)), exitWith(0)});
        // The bridge announces itself, then serves the input until it ends.
        writeStandInScript(bridgeFolder, "usb", {out(readyEvent(1, Udid))});
    }
    ~ControlWorkbench() { worker.beginShutdown(); }

    QVariantMap state() const { return control.stateFor(PhoneId); }

    // The stand-in's record lines that hold `key`.
    QList<QJsonObject> recorded(const QString& key) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : standInRecords(bridgeFolder))
            if (line.contains(key))
                result << line;
        return result;
    }

    // The configuration switch tool the preflight looks for is the real one.
    const QString programFolder = QStringLiteral(TAVRIN_SWITCH_TOOL_DIR);
    QTemporaryDir bridgeFolder;
    SysfsFixture tree;
    UsbCoreWorker worker;
    UsbDriverManager drivers;
    UsbProjectionPreflight preflight;
    UsbControlController control;
    QStringList lines;
};

} // namespace

class ControlEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(tavrin::sim::SimulatedUsbBus::emulationActive(), "run under umockdev's preload library");
        std::ofstream(scratch / "phones.json") << muxFixture;
        const std::string muxAddress = "UNIX:" + (scratch / "usbmuxd").string();
        process::LaunchOptions options;
        options.program = TAVRIN_SIM_USBMUXD;
        options.arguments = {"--listen", muxAddress, "--fixture", (scratch / "phones.json").string()};
        options.input = process::Stream::Pipe;
        options.output = process::Stream::Pipe;
        mux = process::spawn(options);
        const auto line = LineReader(mux->outputHandle()).next(std::chrono::seconds(5));
        QVERIFY2(line && line->starts_with("listening"), "the simulated usbmuxd's listening line within 5 s");
        platform::env::set("USBMUXD_SOCKET_ADDRESS", muxAddress);
        platform::env::set("TAVRIN_LOG_FILE", (scratch / "tavrin.log").string());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        core = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(core->isLoaded(), qPrintable(core->loadError()));
    }

    void cleanupTestCase()
    {
        core.reset();
        // The simulated usbmuxd ends with its input.
        endChild(mux.get(), Ask::CloseInput);
    }

    void inspectedThenConnectedPhoneTurnsReadyAndADragReachesTheBridge()
    {
        tavrin::sim::SimulatedUsbBus bus;
        bus.attachPhone(tavrin::sim::UsbPhoneOptions{});
        DeviceModel model;
        model.setDevices(listOf({with(usbPhone(PhoneId, Udid), "connectionEpoch", QVariant::fromValue<quint64>(1))}));
        ControlWorkbench bench(core.get(), &model);

        // The workflow's order: the driver environment, the preflight, the inspection, then control.
        preflightReady(bench);
        inspect(bench);
        bench.control.connectDevice(PhoneId);
        CONTROL_WAIT(bench.control.readyFor(PhoneId), 20000, "the bridge's ready after the connect");
        const QVariantMap state = bench.state();
        QCOMPARE(state.size(), 14);
        QCOMPARE(state.value("status").toString(), QStringLiteral("USB 控制已连接，可以在投屏画面上触控。"));
        QVERIFY(state.value("active").toBool());
        QVERIFY(!state.value("busy").toBool());
        QCOMPARE(state.value("startupStage").toInt(), int(UsbControlSession::Ready));
        QCOMPARE(state.value("developerModeState").toString(), QStringLiteral("enabled"));
        QVERIFY(bench.control.states().value(PhoneId).toMap() == state);

        // The probes and the bridge, in the order the workflow caused them. Each gets the process's
        // environment without the usbmux address the core was pointed at: the bridge chooses its
        // mux itself (the standard service, or the capture mux it runs or borrows).
        const QList<QJsonObject> launches = bench.recorded(QStringLiteral("args"));
        QCOMPARE(launches.size(), 3);
        QCOMPARE(argsOf(launches[0]), QStringList{"--check-runtime"});
        QCOMPARE(argsOf(launches[1]), QStringList({"--check-setup", "--usb", "--udid", Udid, "--request-trust"}));
        QCOMPARE(argsOf(launches[2]), QStringList({"--usb", "--udid", Udid, "--rate-hz", "120"}));
        for (const QJsonObject& launch : launches)
            QVERIFY(!launch.value("env").toObject().contains("USBMUXD_SOCKET_ADDRESS"));

        drag(bench);
        stopControl(bench);
    }

    // As the workflow does for a phone it mirrors: inspected before the mirroring starts, then
    // connected while the phone streams (no preflight then: the phone is in its capture
    // configuration), dragged on, and the mirroring ends with the phone back in its normal one.
    void mirroredPhoneIsControlledWhileItStreams()
    {
        if (!hasPrivateLoopbackNetwork())
            QSKIP("mirroring needs a loopback network of its own, so no other usbmux service answers the core (run as root)");
        const ::sim::VideoFixture fixture = ::sim::VideoFixture::load("h264_high_1170x2532");
        // Its own usbmux service lists the phone while it mirrors.
        const std::filesystem::path folder = scratch.path() / "mirroring";
        std::filesystem::create_directories(folder);
        StreamingPhoneOnBus onBus(folder, fixture);
        QVERIFY2(onBus.usbmuxd.listening, "the simulated usbmuxd listens on its socket");
        QCOMPARE(onBus.udid, Udid);
        ProjectionBench projection(core.get(), Udid);
        ControlWorkbench bench(core.get(), &projection.model);

        preflightReady(bench);
        inspect(bench);
        projection.controller->start(PhoneId);
        QVERIFY2(runEventLoopWhile([&] { return !projection.controller->streaming(PhoneId) && projection.controller->active(PhoneId); },
                                   30000),
                 "the mirroring streams within 30 s");
        QVERIFY2(projection.controller->streaming(PhoneId), qPrintable(projection.status(PhoneId)));
        QCOMPARE(projection.state(PhoneId), QStringLiteral("仅投屏"));

        bench.control.connectDevice(PhoneId);
        CONTROL_WAIT(bench.control.readyFor(PhoneId), 20000, "the bridge's ready while the phone streams");
        const QList<QJsonObject> launches = bench.recorded(QStringLiteral("args"));
        QCOMPARE(launches.size(), 3);
        QCOMPARE(argsOf(launches[2]), QStringList({"--usb", "--udid", Udid, "--rate-hz", "120"}));
        QVERIFY(!bench.lines.filter(QStringLiteral("event=bridge_start projection_active=1")).isEmpty());
        drag(bench);
        QVERIFY2(projection.controller->streaming(PhoneId), "the mirroring streams on while the phone is controlled");
        stopControl(bench);

        projection.controller->stop(PhoneId);
        QVERIFY2(runEventLoopWhile([&] { return projection.controller->active(PhoneId); }, 30000),
                 "the mirroring ends within 30 s of its stop");
        QVERIFY2(!onBus.phone.inCaptureMode(), "the phone left the capture configuration");
    }

private:
    static void preflightReady(ControlWorkbench& bench)
    {
        CONTROL_WAIT(bench.drivers.environmentKnown(), 10000, "the core's environment report");
        bench.preflight.check(PhoneId);
        CONTROL_WAIT(bench.preflight.statusFor(PhoneId) != QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…"), 10000,
                     "the core's libusb-0.1 probe of the phone");
        QVERIFY2(bench.preflight.readyFor(PhoneId), qPrintable(bench.preflight.statusFor(PhoneId)));
    }

    static void inspect(ControlWorkbench& bench)
    {
        bench.control.inspect(PhoneId);
        CONTROL_WAIT(bench.state().value("setupState").toString() == QStringLiteral("Completed") && !bench.state().value("busy").toBool(),
                     20000, "the inspection's setup result");
        QVERIFY(bench.state().value("runtimeReady").toBool());
        QCOMPARE(bench.state().value("status").toString(), QStringLiteral("手机已信任且开发者模式可用，可以连接 USB 控制。"));
        QVERIFY(!bench.control.readyFor(PhoneId));
    }

    // A drag through the controller: down, moves across (coalesced to the 8 ms pace), up; the
    // bridge reads them as touch frames in order.
    static void drag(ControlWorkbench& bench)
    {
        bench.control.touch(PhoneId, QStringLiteral("down"), 0.2, 0.5);
        for (int step = 1; step <= 30; ++step) {
            bench.control.touch(PhoneId, QStringLiteral("move"), 0.2 + step * 0.02, 0.5);
            QTest::qWait(2);
        }
        bench.control.touch(PhoneId, QStringLiteral("up"), 0.8, 0.5);
        CONTROL_WAIT(!bench.recorded(QStringLiteral("frame")).isEmpty()
                         && pointOf(bench.recorded(QStringLiteral("frame")).last()).value("action").toString() == QStringLiteral("up"),
                     10000, "the drag's up frame at the bridge");
        const QList<QJsonObject> frames = bench.recorded(QStringLiteral("frame"));
        QVERIFY2(frames.size() >= 3, qPrintable(QString::number(frames.size())));
        QCOMPARE(pointOf(frames.first()).value("action").toString(), QStringLiteral("down"));
        QCOMPARE(pointOf(frames.first()).value("normalizedX").toDouble(), 0.2);
        // Fewer move frames than moves, and the last one before the up is where the pointer was.
        QVERIFY2(frames.size() - 2 < 30, qPrintable(QString::number(frames.size())));
        QCOMPARE(pointOf(frames[frames.size() - 2]).value("action").toString(), QStringLiteral("move"));
        QCOMPARE(pointOf(frames.last()).value("normalizedX").toDouble(), 0.8);
        double lastX = 0;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QJsonObject frame = frames[i].value("frame").toObject();
            QCOMPARE(frame.value("seq").toInteger(), i + 1);
            QCOMPARE(frame.value("generation").toInteger(), 1);
            QVERIFY(frames[i].value("applied").toBool());
            QVERIFY(pointOf(frames[i]).value("normalizedX").toDouble() >= lastX);
            lastX = pointOf(frames[i]).value("normalizedX").toDouble();
            QCOMPARE(pointOf(frames[i]).value("normalizedY").toDouble(), 0.5);
        }
        CONTROL_WAIT(!bench.lines.filter(QStringLiteral("event=bridge_status code=input_verified")).isEmpty(), 10000,
                     "the bridge's input_verified");
    }

    static void stopControl(ControlWorkbench& bench)
    {
        bench.control.stopFor(PhoneId);
        CONTROL_WAIT(!bench.state().value("active").toBool(), 10000, "the bridge's end after the stop");
        QVERIFY(!bench.control.readyFor(PhoneId));
        // The diagnostic lines name no UDID.
        for (const QString& line : bench.lines)
            QVERIFY2(!line.contains(QString(Udid).remove('-'), Qt::CaseInsensitive) && !line.contains(Udid, Qt::CaseInsensitive),
                     qPrintable(line));
    }

    TempDir scratch;
    std::unique_ptr<process::Process> mux;
    std::unique_ptr<MirrorCoreBridge> core;
};

TAVRIN_EMULATED_BUS_QTEST_MAIN(ControlEndToEndTest)

#include "ControlEndToEndTest.moc"
