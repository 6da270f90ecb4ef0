// The control session and controller against the bridge program this project builds: every
// command line the GUI starts it with passes the bridge's own checks (a usage error would end it
// with 2), the session reports what the bridge of this build answers, a usage error reaches the
// session's exit row, and the controller takes exactly the peer texts the bridge takes.
#include "ControlBench.h"

#include "control/UsbControlController.h"

#include <QFile>

#include "platform/process.h"
#include "support/ProcessReaper.h"

using namespace tavrin::test;
namespace process = platform::process;

namespace {

const QString Phone = QStringLiteral("phone-1");
const QString RealApplicationFolder = QStringLiteral(TAVRIN_REAL_BRIDGE_APP_FOLDER);

struct BridgeRun {
    int exitCode = -1;
    std::string error;
};

// The real bridge with these arguments and its input closed at once; at most 10 s.
BridgeRun runRealBridge(const QStringList& arguments)
{
    process::LaunchOptions options;
    options.program = (RealApplicationFolder + QStringLiteral("/tools/UsbTouchBridge")).toStdString();
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.input = process::Stream::Pipe;
    options.output = process::Stream::Null;
    options.error = process::Stream::Pipe;
    const auto child = process::spawn(options);
    child->closeInput();
    BridgeRun run;
    // What it writes to standard error fits in the pipe, so it is read once it has ended.
    const auto result = child->wait(std::chrono::seconds(10));
    if (result.outcome != process::WaitResult::Outcome::Exited) {
        endChild(child.get());
        run.error = "the bridge did not end within 10 s of its input closing";
        return run;
    }
    run.exitCode = result.code;
    char buffer[4096];
    for (long n; (n = child->readError(buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, static_cast<std::size_t>(n));
    return run;
}

QString probeResultLine(const ControlBench& bench)
{
    for (const QString& line : bench.lines)
        if (line.startsWith(QStringLiteral("event=probe_result")))
            return line;
    return {};
}

} // namespace

class ControlRealBridgeTest : public QObject {
    Q_OBJECT

private slots:
    // The one-shot probes the session starts, each run by the real bridge: none is refused as a
    // usage error. No usbmux daemon answers here (the session keeps USBMUXD_SOCKET_ADDRESS from
    // the bridge): the setup check prints its outcome and exits 0, and the session classifies
    // that line; the other probes fail (exit 1) and the session shows the bridge's own words.
    void probesPassTheBridgesCommandLineChecks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("runtimeReady");
        QTest::addColumn<int>("route");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("probeFields");
        const QString usb = QStringLiteral("USB");
        const QString airPlay = QStringLiteral("AirPlay");
        const QString idle = QStringLiteral("待投屏");
        const QString projecting = QStringLiteral("仅投屏");
        QTest::newRow("runtime check") << usb << idle << false << 0 << QStringList{"--check-runtime"}
                                       << QStringLiteral("控制运行环境检查失败：Unexpected failure: RuntimeCheckError: runtime component screen_stream_service is not part of this build\n")
                                       << 1 << QString();
        QTest::newRow("setup check asking for trust")
            << usb << idle << true << 0 << QStringList{"--check-setup", "--usb", "--udid", PhoneUdid, "--request-trust"}
            << QStringLiteral("手机控制准备未完成：usbmux is not reachable at /var/run/usbmuxd: No such file or directory") << 0
            << QStringLiteral("state=Unknown code=apple_usbmux_unavailable developer_mode_query=not_run failure_stage=open_lockdown "
                              "error_type=UsbmuxUnavailableError");
        QTest::newRow("setup check while mirroring")
            << usb << projecting << true << 0 << QStringList{"--check-setup", "--usb", "--udid", PhoneUdid, "--projection-active"}
            << QStringLiteral("投屏期间 Apple 管理通道暂时不可用，正在尝试复用镜像 USB 通道建立控制。") << 0
            << QStringLiteral("state=Unknown code=apple_connection_lost developer_mode_query=not_run failure_stage=open_lockdown "
                              "error_type=UsbmuxUnavailableError");
        QTest::newRow("AirPlay peer resolution")
            << airPlay << projecting << true << 1 << QStringList{"--resolve-airplay-peer", "192.168.3.7"}
            << QStringLiteral("未能自动确认这台 iPhone。请解锁手机，确认与电脑在同一网络后重试。已配对过的手机也可以通过「手动配对」选择设备。")
            << 1 << QString();
        QTest::newRow("Wi-Fi sync") << airPlay << projecting << true << 2 << QStringList{"--enable-wifi-sync", "--udid", PhoneUdid}
                                    << QStringLiteral("无法启用 Wi-Fi 同步。请用 USB 连接这台 iPhone、保持解锁并确认信任后重试。")
                                    << 1 << QString();
    }

    void probesPassTheBridgesCommandLineChecks()
    {
        QFETCH(QString, source);
        QFETCH(QString, state);
        QFETCH(bool, runtimeReady);
        QFETCH(int, route);
        QFETCH(QStringList, arguments);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        QFETCH(QString, probeFields);
        if (!probeFields.isEmpty() && QFile::exists(QStringLiteral("/var/run/usbmuxd")))
            QSKIP("a usbmux daemon runs on this machine, so the setup check's outcome depends on its phones");
        ControlBench bench(RealApplicationFolder);
        bench.model.setDevices({controlPhone(state, source == QLatin1String("USB") ? PhoneUdid : QStringLiteral("airplay://sender"), source)});
        if (runtimeReady)
            bench.session->setRuntimeReady();
        if (route == 0) {
            bench.session->inspect(Phone);
        } else {
            QVERIFY(route == 1 ? bench.session->configureWirelessPeer(QStringLiteral("192.168.3.7"), QString())
                               : bench.session->configureWireless(PhoneUdid, true));
            bench.session->connectDevice(Phone);
        }
        CONTROL_WAIT(!bench.session->busy(), 10000, "the real bridge's probe to end");
        const QString result = probeResultLine(bench);
        QVERIFY2(result.contains(QStringLiteral(" exit=%1 ").arg(exitCode)), qPrintable(result));
        QVERIFY2(result.contains(probeFields), qPrintable(result));
        QCOMPARE(bench.session->status(), status);
        // The same command line, run by hand, is not a usage error either.
        const BridgeRun run = runRealBridge(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.error.find("usage:") == std::string::npos, run.error.c_str());
    }

    // The wireless session the session starts runs the bridge's session mode: this build has no
    // touch session, so the bridge reports one error and "terminated", and ends with 0.
    void wirelessSessionRunsTheBridgesSessionMode()
    {
        ControlBench bench(RealApplicationFolder);
        bench.model.setDevices({controlPhone(QStringLiteral("仅投屏"), QStringLiteral("airplay://sender"), QStringLiteral("AirPlay"))});
        QVERIFY(bench.session->configureWirelessPeer(QStringLiteral("192.168.3.7"), PhoneUdid));
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the real bridge's session to end");
        QVERIFY2(bench.logged(QStringLiteral("event=bridge_process_finished exit=0 crash=0")), qPrintable(bench.lines.join('\n')));
        QVERIFY2(bench.logged(QStringLiteral("event=bridge_failure event_type=error code=")), qPrintable(bench.lines.join('\n')));
        QVERIFY(!bench.session->ready());
        QVERIFY(!bench.session->active());
        QVERIFY(!bench.session->status().isEmpty());
    }

    // The USB session's command line (as the stand-in recorded it after a passing setup check)
    // runs the real bridge's session mode, not its usage error: with its input closed at once,
    // the session ends and cleans up.
    void usbSessionCommandLinePassesTheBridgesChecks()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the stand-in's ready");
        const QStringList arguments = argsOf(bench.launches().last());
        QCOMPARE(arguments.first(), QStringLiteral("--usb"));
        const BridgeRun run = runRealBridge(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.error.find("usage:") == std::string::npos, run.error.c_str());
        QVERIFY2(run.error.find("Session cleanup finished") != std::string::npos, run.error.c_str());
    }

    // A usage error of the bridge (a peer text it does not take) ends it with 2; the session shows
    // the wireless exit row and logs the bridge's usage line.
    void usageErrorReachesTheSessionsExitRow()
    {
        ControlBench bench(RealApplicationFolder);
        bench.model.setDevices({controlPhone(QStringLiteral("仅投屏"), QStringLiteral("airplay://sender"), QStringLiteral("AirPlay"))});
        QVERIFY(bench.session->configureWirelessPeer(QStringLiteral("192.168.3.07"), PhoneUdid));
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the real bridge's usage error");
        QVERIFY2(bench.logged(QStringLiteral("event=bridge_process_finished exit=2 crash=0")), qPrintable(bench.lines.join('\n')));
        QVERIFY(!bench.lines.filter(QStringLiteral("AirPlay peer must be a numeric IP address")).isEmpty());
        QCOMPARE(bench.session->status(),
                 QStringLiteral("无线控制连接结束（2）。请确认手机已信任电脑、已开启 Wi-Fi 同步和开发者模式，且与电脑在同一网络。"));
    }

    // The controller passes a stored or live peer on to the bridge only in a form the bridge's
    // own parser takes; any other would end every attempt with a usage error.
    void controllerTakesExactlyThePeerTextsTheBridgeTakes_data()
    {
        QTest::addColumn<QString>("peer");
        for (const char* peer : {"192.168.3.7", "10.0.0.255", "::1", "fe80::1%1", "::ffff:192.168.3.7", "FE80::A", "2001:db8:0:0::1",
                                 "127.1", "192.168.3.07", "0x7f.0.0.1", " 192.168.3.7", "192.168.3.7 ", "[::1]", "256.1.1.1",
                                 "192.168.3", "host.local", "", "fe80::1%eth0", "0:0:0:0:0:0:0:1", "::ffff:192.168.3.07", "1::2::3",
                                 "1.2.3.4%1"})
            QTest::newRow(peer) << QString::fromLatin1(peer);
    }

    void controllerTakesExactlyThePeerTextsTheBridgeTakes()
    {
        QFETCH(QString, peer);
        const BridgeRun run = runRealBridge({QStringLiteral("--resolve-airplay-peer"), peer});
        QVERIFY2(run.exitCode == 1 || run.exitCode == 2, run.error.c_str());
        QCOMPARE(UsbControlController::validPeerAddress(peer), run.exitCode != 2);
    }
};

QTEST_GUILESS_MAIN(ControlRealBridgeTest)
#include "ControlRealBridgeTest.moc"
