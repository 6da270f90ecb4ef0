// Phone control end to end over the real core library: the simulated usbmuxd (as a program) lists
// the phone, the phone itself is a simulated USB device on umockdev's bus that the real
// preflight's libusb-0.1 probe opens, and the control controller runs its real sessions against
// the stand-in bridge. The test drives the controller as the connection workflow does (preflight,
// inspection, then connect) and drags across the screen. The program restarts itself under
// umockdev's preload library.
#include "DeviceFixtures.h"
#include "SimulatedPhoneOnBus.h"
#include "devtree/SysfsFixture.h"

#include "ControlBench.h"
#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/LineReader.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTest>

#include <fstream>

using namespace tavrin::test;
namespace process = platform::process;

namespace {

const QString PhoneId = QStringLiteral("001");
const QString Udid = QStringLiteral("00008110-001A2C3E0E81801E");
const char muxFixture[] = "{\"phones\": [{\"deviceId\": 3, \"udid\": \"00008110-001A2C3E0E81801E\", "
                          "\"name\": \"Ann's iPhone\", \"productType\": \"iPhone14,2\", "
                          "\"productVersion\": \"17.4\", \"paired\": true}]}";

QJsonObject points(const QJsonObject& record)
{
    return record.value(QStringLiteral("frame")).toObject().value(QStringLiteral("points")).toArray().at(0).toObject();
}

} // namespace

class ControlEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(SimulatedPhoneOnBus::emulationActive(), "run under umockdev's preload library");
        std::ofstream(scratch / "phones.json") << muxFixture;
        muxAddress = "UNIX:" + (scratch / "usbmuxd").string();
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
        // The bridges inherit the process environment as the workbench's do; this names the
        // folder of the stand-in's scripts and record.
        platform::env::set("TAVRIN_STANDIN_FOLDER", bridgeFolder.path().toStdString());
    }

    void cleanupTestCase()
    {
        // The simulated usbmuxd ends with its input.
        endChild(mux.get(), Ask::CloseInput);
    }

    void inspectedThenConnectedPhoneTurnsReadyAndADragReachesTheBridge()
    {
        MirrorCoreBridge core;
        QVERIFY2(core.isLoaded(), qPrintable(core.loadError()));
        SimulatedPhoneOnBus phoneOnBus(Udid.toStdString());
        SysfsFixture tree;
        UsbCoreWorker worker(&core, tree.roots());
        DeviceModel model;
        model.setDevices(listOf({with(usbPhone(PhoneId, Udid), "connectionEpoch", QVariant::fromValue<quint64>(1))}));
        // The configuration switch tool the preflight looks for is the real one, beside the core.
        const QString programFolder = QStringLiteral(TAVRIN_SWITCH_TOOL_DIR);
        UsbDriverManager drivers(&worker, nullptr, platform::systemClock(), programFolder);
        UsbProjectionPreflight preflight(&worker, &model, &drivers, nullptr, platform::systemClock(), programFolder);
        UsbControlController control(&model, &preflight, nullptr);
        control.setSessionPreparer([](UsbControlSession* session) {
            session->setApplicationFolder(QStringLiteral(TAVRIN_STANDIN_APP_FOLDER));
        });
        QStringList lines;
        QObject::connect(&control, &UsbControlController::diagnostic,
                         [&](const QString&, const QString& line) { lines << line; });
        script("check-runtime", {out({{"runtime", "ready"}}), exitWith(0)});
        script("check-setup", {out(setupCompleted(Udid)), exitWith(0)});
        // The bridge announces itself, then serves the input until it ends.
        script("usb", {out(readyEvent(1, Udid))});

        // The workflow's order: the driver environment, the preflight, the inspection, then control.
        CONTROL_WAIT(drivers.environmentKnown(), 10000, "the core's environment report");
        preflight.check(PhoneId);
        CONTROL_WAIT(preflight.statusFor(PhoneId) != QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…"), 10000,
                     "the core's libusb-0.1 probe of the phone");
        QVERIFY2(preflight.readyFor(PhoneId), qPrintable(preflight.statusFor(PhoneId)));

        control.inspect(PhoneId);
        CONTROL_WAIT(control.stateFor(PhoneId).value("setupState").toString() == QStringLiteral("Completed")
                         && !control.stateFor(PhoneId).value("busy").toBool(),
                     20000, "the inspection's setup result");
        QVERIFY(control.stateFor(PhoneId).value("runtimeReady").toBool());
        QCOMPARE(control.stateFor(PhoneId).value("status").toString(),
                 QStringLiteral("手机已信任且开发者模式可用，可以连接 USB 控制。"));
        QVERIFY(!control.readyFor(PhoneId));

        control.connectDevice(PhoneId);
        CONTROL_WAIT(control.readyFor(PhoneId), 20000, "the bridge's ready after the connect");
        const QVariantMap state = control.stateFor(PhoneId);
        QCOMPARE(state.size(), 14);
        QCOMPARE(state.value("status").toString(), QStringLiteral("USB 控制已连接，可以在投屏画面上触控。"));
        QVERIFY(state.value("active").toBool());
        QVERIFY(!state.value("busy").toBool());
        QCOMPARE(state.value("startupStage").toInt(), int(UsbControlSession::Ready));
        QCOMPARE(state.value("developerModeState").toString(), QStringLiteral("enabled"));
        QVERIFY(control.states().value(PhoneId).toMap() == state);

        // The probes and the bridge, in the order the workflow caused them. Each gets the process's
        // environment without the usbmux address the core was pointed at: the bridge chooses its
        // mux itself (the standard service, or the capture mux it runs or borrows).
        const QList<QJsonObject> launches = recorded(QStringLiteral("args"));
        QCOMPARE(launches.size(), 3);
        QCOMPARE(argsOf(launches[0]), QStringList{"--check-runtime"});
        QCOMPARE(argsOf(launches[1]), QStringList({"--check-setup", "--usb", "--udid", Udid, "--request-trust"}));
        QCOMPARE(argsOf(launches[2]), QStringList({"--usb", "--udid", Udid, "--rate-hz", "120"}));
        for (const QJsonObject& launch : launches)
            QVERIFY(!launch.value("env").toObject().contains("USBMUXD_SOCKET_ADDRESS"));

        // A drag: down, moves across (coalesced to the 8 ms pace), up.
        control.touch(PhoneId, QStringLiteral("down"), 0.2, 0.5);
        for (int step = 1; step <= 30; ++step) {
            control.touch(PhoneId, QStringLiteral("move"), 0.2 + step * 0.02, 0.5);
            QTest::qWait(2);
        }
        control.touch(PhoneId, QStringLiteral("up"), 0.8, 0.5);
        CONTROL_WAIT(!recorded(QStringLiteral("frame")).isEmpty()
                         && points(recorded(QStringLiteral("frame")).last()).value("action").toString() == QStringLiteral("up"),
                     10000, "the drag's up frame at the bridge");
        const QList<QJsonObject> frames = recorded(QStringLiteral("frame"));
        QVERIFY2(frames.size() >= 3, qPrintable(QString::number(frames.size())));
        QCOMPARE(points(frames.first()).value("action").toString(), QStringLiteral("down"));
        QCOMPARE(points(frames.first()).value("normalizedX").toDouble(), 0.2);
        // Fewer move frames than moves, and the last one before the up is where the pointer was.
        QVERIFY2(frames.size() - 2 < 30, qPrintable(QString::number(frames.size())));
        QCOMPARE(points(frames[frames.size() - 2]).value("action").toString(), QStringLiteral("move"));
        QCOMPARE(points(frames.last()).value("normalizedX").toDouble(), 0.8);
        double lastX = 0;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QJsonObject frame = frames[i].value("frame").toObject();
            QCOMPARE(frame.value("seq").toInteger(), i + 1);
            QCOMPARE(frame.value("generation").toInteger(), 1);
            QVERIFY(frames[i].value("applied").toBool());
            QVERIFY(points(frames[i]).value("normalizedX").toDouble() >= lastX);
            lastX = points(frames[i]).value("normalizedX").toDouble();
            QCOMPARE(points(frames[i]).value("normalizedY").toDouble(), 0.5);
        }
        CONTROL_WAIT(!lines.filter(QStringLiteral("event=bridge_status code=input_verified")).isEmpty(), 10000,
                     "the bridge's input_verified");

        control.stopFor(PhoneId);
        CONTROL_WAIT(!control.stateFor(PhoneId).value("active").toBool(), 10000, "the bridge's end after the stop");
        QVERIFY(!control.readyFor(PhoneId));
        // The diagnostic lines name no UDID.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QString(Udid).remove('-'), Qt::CaseInsensitive) && !line.contains(Udid, Qt::CaseInsensitive),
                     qPrintable(line));
        worker.beginShutdown();
    }

private:
    void script(const QString& mode, const QList<QJsonObject>& steps) { writeStandInScript(bridgeFolder, mode, steps); }

    // The stand-in's record lines that hold `key`.
    QList<QJsonObject> recorded(const QString& key) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : standInRecords(bridgeFolder))
            if (line.contains(key))
                result << line;
        return result;
    }

    TempDir scratch;
    QTemporaryDir bridgeFolder;
    std::string muxAddress;
    std::unique_ptr<process::Process> mux;
};

int main(int argc, char** argv)
{
    SimulatedPhoneOnBus::restartUnderEmulationIfNeeded(argv);
    QCoreApplication app(argc, argv);
    ControlEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ControlEndToEndTest.moc"
