// The bridge process of a control session: its environment, folder and arguments, and how a
// session stops it.
#include "ControlBench.h"

#include "control/ControlSupport.h"

using namespace tavrin::test;

namespace {

QString envOf(const QJsonObject& launch, const QString& name)
{
    return launch.value(QStringLiteral("env")).toObject().value(name).toString(QStringLiteral("<unset>"));
}

} // namespace

class ControlBridgeProcessTest : public QObject {
    Q_OBJECT

private slots:
    void usbSessionAndProbeGetTheFilteredEnvironmentAndTheirArguments()
    {
        ControlBench bench;
        const QString own = QStringLiteral("TAVRIN_CAPTURE_MUX_") + control::normalizedSerial(PhoneUdid);
        bench.hasPath = false;
        bench.extraEnvironment = {{own, QStringLiteral("127.0.0.1:40001")},
                                  {QStringLiteral("TAVRIN_CAPTURE_MUX_00008110000B9999AAAA0000"), QStringLiteral("127.0.0.1:40002")},
                                  {QStringLiteral("TAVRIN_TEST_DISCONNECT_MODES"), QStringLiteral("usb")},
                                  {QStringLiteral("TAVRIN_USB_MUX_RESUME"), QStringLiteral("checkpoint")},
                                  {QStringLiteral("USBMUXD_SOCKET_ADDRESS"), QStringLiteral("127.0.0.1:27015")},
                                  {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        const QList<QJsonObject> launches = bench.launches();
        QCOMPARE(launches.size(), 2);
        const QString app = QStringLiteral(TAVRIN_STANDIN_APP_FOLDER);
        QCOMPARE(argsOf(launches[0]), QStringList({"--check-setup", "--usb", "--udid", PhoneUdid, "--projection-active"}));
        QCOMPARE(argsOf(launches[1]), QStringList({"--usb", "--udid", PhoneUdid, "--rate-hz", "120"}));
        for (const QJsonObject& launch : launches) {
            QCOMPARE(launch.value(QStringLiteral("cwd")).toString(), app + QStringLiteral("/tools"));
            QCOMPARE(envOf(launch, QStringLiteral("PATH")), app + ":" + app + "/tools:" + app + "/tools/_internal");
            QCOMPARE(envOf(launch, own), QStringLiteral("127.0.0.1:40001"));
            QCOMPARE(envOf(launch, QStringLiteral("TAVRIN_CAPTURE_MUX_00008110000B9999AAAA0000")), QStringLiteral("<unset>"));
            QCOMPARE(envOf(launch, QStringLiteral("TAVRIN_TEST_DISCONNECT_MODES")), QStringLiteral("<unset>"));
            QCOMPARE(envOf(launch, QStringLiteral("TAVRIN_USB_MUX_RESUME")), QStringLiteral("<unset>"));
            QCOMPARE(envOf(launch, QStringLiteral("USBMUXD_SOCKET_ADDRESS")), QStringLiteral("<unset>"));
            QCOMPARE(envOf(launch, QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
        }
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制已连接，可以在投屏画面上触控。"));
        QCOMPARE(bench.session->startupStage(), UsbControlSession::Ready);
    }

    void previousPathFollowsTheBridgeFolders()
    {
        ControlBench bench;
        const QString app = QStringLiteral(TAVRIN_STANDIN_APP_FOLDER);
        const auto path = [&] {
            for (const auto& [name, value] : bench.session->bridgeEnvironment())
                if (name == QLatin1String("PATH"))
                    return value;
            return QString();
        };
        QCOMPARE(path(), app + ":" + app + "/tools:" + app + "/tools/_internal:/usr/bin:/bin");
    }

    void wirelessSessionArgumentsNameThePeer()
    {
        ControlBench bench;
        bench.model.setDevices({controlPhone(QStringLiteral("仅投屏"), QStringLiteral("airplay://sender"), QStringLiteral("AirPlay"))});
        bench.script(QStringLiteral("wireless"), {out(readyEvent(1, PhoneUdid, QStringLiteral("wireless")))});
        QSignalSpy verified(bench.session.get(), &UsbControlSession::wirelessIdentityVerified);
        QVERIFY(bench.session->configureWirelessPeer(QStringLiteral("192.168.3.7"), PhoneUdid));
        bench.session->connectDevice(QStringLiteral("phone-1"));
        CONTROL_WAIT(bench.session->ready(), 10000, "the wireless bridge's ready");
        QCOMPARE(argsOf(bench.launches().value(0)),
                 QStringList({"--wireless", "--udid", PhoneUdid, "--rate-hz", "120", "--airplay-peer", "192.168.3.7"}));
        QCOMPARE(bench.session->status(), QStringLiteral("无线控制已连接，可以在投屏画面上触控。"));
        QCOMPARE(verified.size(), 1);
        QCOMPARE(verified[0][2].toString(), QStringLiteral("192.168.3.7"));
    }

    void emptyPeerLeavesTheSessionUnresolved()
    {
        ControlBench bench;
        QVERIFY(!bench.session->configureWirelessPeer(QString(), PhoneUdid));
        QCOMPARE(bench.session->setupCode(), QStringLiteral("wireless_identity_unresolved"));
    }

    void stopWithNothingRunning()
    {
        ControlBench bench;
        bench.session->stop();
        QVERIFY(bench.logged(QStringLiteral("event=control_stop_requested bridge_pid=0 probe_pid=0 ready=0 busy=0")));
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制已停止。"));
    }

    void bridgeThatIgnoresTheEndOfItsInputIsKilledOnce()
    {
        ControlBench bench;
        startReady(bench, {{{QStringLiteral("ignoreEof"), true}}, out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        bench.session->stop();
        QCOMPARE(bench.session->status(), QStringLiteral("正在断开控制…"));
        const int before = bench.lines.size();
        bench.session->stop(); // a second stop while closing does nothing
        QCOMPARE(bench.lines.size(), before);
        CONTROL_WAIT(!bench.session->active(), 10000, "the killed bridge's end");
        QCOMPARE(bench.loggedCount(QStringLiteral("event=bridge_stop_timeout action=kill pid=")), 1);
        QVERIFY(bench.logged(QStringLiteral("event=bridge_process_finished exit=9 crash=1 ")));
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制已断开。"));
        QCOMPARE(bench.session->startupStage(), UsbControlSession::Idle);
    }

    void bridgeThatEndsWithItsInputIsNotKilled()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        bench.session->stop();
        CONTROL_WAIT(!bench.session->active(), 10000, "the bridge's end after its input closed");
        QVERIFY(bench.logged(QStringLiteral("event=bridge_process_finished exit=0 crash=0 ")));
        QVERIFY(!bench.logged(QStringLiteral("event=bridge_stop_timeout")));
    }

    void readyWatchdogStopsABridgeThatNeverGetsReady()
    {
        ControlBench bench;
        UsbControlSession::Limits limits;
        limits.readyWatchdogMs = 200;
        limits.stopKillMs = 2000;
        bench.session->setLimits(limits);
        startReady(bench, {});
        CONTROL_WAIT(bench.session->active(), 10000, "the bridge's start");
        CONTROL_WAIT(!bench.session->active(), 10000, "the bridge's end after the watchdog");
        QCOMPARE(bench.session->status(), QStringLiteral("等待控制服务超时；请检查手机授权和 DDI。"));
    }

    void missingBridgeProgramStartsNothing()
    {
        ControlBench bench;
        bench.session->setApplicationFolder(bench.folder.path());
        bench.session->inspect(QStringLiteral("phone-1"));
        QCOMPARE(bench.session->status(), QStringLiteral("缺少 tools/UsbTouchBridge。"));
        QVERIFY(!bench.session->busy());
    }

    void standardErrorKeepsItsNewest4096Bytes()
    {
        ControlBench bench;
        const QString older(5000, QLatin1Char('a'));
        const QString newest = QString(3000, QLatin1Char('b')) + QStringLiteral("END");
        startReady(bench, {out(readyEvent()), err(older), err(newest), sleepMs(100), exitWith(4)});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        CONTROL_WAIT(!bench.session->active(), 10000, "the bridge's exit");
        QVERIFY(bench.session->status().startsWith(QStringLiteral("USB 控制进程已结束（4）。")));
        QVERIFY(bench.session->status().endsWith(QStringLiteral("END")));
        QString finished;
        for (const QString& line : bench.lines)
            if (line.startsWith(QStringLiteral("event=bridge_process_finished")))
                finished = line;
        const QString tail = finished.section(QStringLiteral("stderr_tail="), 1);
        QCOMPARE(tail.size(), 2000);
    }
};

QTEST_GUILESS_MAIN(ControlBridgeProcessTest)
#include "ControlBridgeProcessTest.moc"
