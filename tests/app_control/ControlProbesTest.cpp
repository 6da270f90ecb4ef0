// The handshakes of a control session: its probes of the bridge program and how it classifies
// what they print.
#include "ControlBench.h"

#include "control/ControlSupport.h"
#include "control/IosControlSupport.h"

using namespace tavrin::test;

namespace {

const QString Phone = QStringLiteral("phone-1");

QJsonObject setup(const QString& state, const QString& code, const QString& detail = QString())
{
    return {{"state", state}, {"code", code}, {"udid", PhoneUdid}, {"detail", detail}};
}

void airPlayPhone(ControlBench& bench)
{
    bench.model.setDevices({controlPhone(QStringLiteral("仅投屏"), QStringLiteral("airplay://sender"), QStringLiteral("AirPlay"))});
}

} // namespace

class ControlProbesTest : public QObject {
    Q_OBJECT

private slots:
    void iosSupport()
    {
        QCOMPARE(IosControlSupport::majorVersion("17.0"), 17);
        QCOMPARE(IosControlSupport::majorVersion("  16.7.2 "), 16);
        QCOMPARE(IosControlSupport::majorVersion(""), 0);
        QCOMPARE(IosControlSupport::majorVersion("beta"), 0);
        QCOMPARE(IosControlSupport::majorVersion("0.9"), 0);
        QCOMPARE(IosControlSupport::majorVersion("-3.0"), 0);
        QCOMPARE(IosControlSupport::majorVersion("99999999999.1"), 0);
        QCOMPARE(IosControlSupport::unsupportedMessage(""), QStringLiteral("当前 iOS 版本小于 17，iPhone 版本过低，不提供控制功能，仅可投屏。"));
        QCOMPARE(IosControlSupport::unsupportedMessage("16.4"), QStringLiteral("当前 iOS 版本为 16.4，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。"));
    }

    void oldIosIsGatedWithoutAProbe()
    {
        ControlBench bench;
        bench.model.setDevices({controlPhone(QStringLiteral("仅投屏"), PhoneUdid, QStringLiteral("USB"), QStringLiteral("16.4"))});
        bench.session->connectDevice(Phone);
        bench.session->connectDevice(Phone);
        QCOMPARE(bench.loggedCount(QStringLiteral("event=ios_version_gate unsupported=true version=16.4 minimum_major=17 source=core")), 1);
        QCOMPARE(bench.session->setupCode(), QStringLiteral("ios_version_unsupported"));
        QVERIFY(bench.launches().isEmpty());
    }

    void runtimeThenSetupThenTheBridge()
    {
        ControlBench bench;
        bench.model.setDevices({controlPhone(QStringLiteral("待投屏"))});
        bench.script("check-runtime", {out({{"runtime", "ready"}}), exitWith(0)});
        bench.script("check-setup", {out(setupCompleted(PhoneUdid.toLower())), exitWith(0)});
        bench.script("usb", {out(readyEvent())});
        QSignalSpy runtime(bench.session.get(), &UsbControlSession::runtimeProbeFinished);
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready after both probes");
        QCOMPARE(runtime.size(), 1);
        QCOMPARE(runtime[0][0].toBool(), true);
        QVERIFY(bench.session->runtimeReady());
        const QList<QJsonObject> launches = bench.launches();
        QCOMPARE(launches.size(), 3);
        QCOMPARE(argsOf(launches[0]), QStringList{"--check-runtime"});
        QCOMPARE(argsOf(launches[1]), QStringList({"--check-setup", "--usb", "--udid", PhoneUdid, "--request-trust"}));
        QCOMPARE(argsOf(launches[2]).first(), QStringLiteral("--usb"));
        QCOMPARE(bench.session->developerModeState(), QStringLiteral("enabled"));
    }

    void failedRuntimeProbeShowsItsErrorTail()
    {
        ControlBench bench;
        bench.script("check-runtime", {err(QString(300, QLatin1Char('x')) + "missing libusb"), exitWith(1)});
        QSignalSpy runtime(bench.session.get(), &UsbControlSession::runtimeProbeFinished);
        bench.session->inspect(Phone);
        CONTROL_WAIT(!bench.session->busy(), 10000, "the runtime probe's end");
        QCOMPARE(runtime.size(), 1);
        QCOMPARE(runtime[0][0].toBool(), false);
        QVERIFY(!bench.session->runtimeReady());
        const QString status = bench.session->status();
        QVERIFY(status.startsWith(QStringLiteral("控制运行环境检查失败：")));
        QVERIFY(status.endsWith(QStringLiteral("missing libusb")));
        QCOMPARE(status.size(), QStringLiteral("控制运行环境检查失败：").size() + 250);
    }

    void setupStatusRows_data()
    {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("developerMode");
        QTest::addColumn<bool>("bridgeStarts");
        QTest::newRow("completed") << setup("Completed", "") << 0 << "Completed" << "" << "手机已信任且开发者模式可用，可以连接 USB 控制。" << "enabled" << true;
        QTest::newRow("revealed") << setup("Incomplete", "developer_mode_revealed") << 0 << "Incomplete" << "developer_mode_revealed"
                                  << "已请求 iPhone 显示开发者模式开关。请重新打开“设置 → 隐私与安全性”，开启开发者模式并按手机提示重启确认。" << "disabled" << false;
        QTest::newRow("required") << setup("Incomplete", "developer_mode_required") << 0 << "Incomplete" << "developer_mode_required"
                                  << control::developerModePrompt(false) << "disabled" << false;
        QTest::newRow("trust pending") << setup("Incomplete", "trust_confirmation_pending") << 0 << "Incomplete" << "trust_confirmation_pending"
                                       << "等待信任确认已超时；请完成手机上的确认后点击重试，程序不会连续重发授权请求。" << "unknown" << false;
        QTest::newRow("pair record rejected") << setup("Incomplete", "pair_record_rejected") << 0 << "Incomplete" << "pair_record_rejected"
                                              << "电脑已有该手机的配对记录，但手机未接受当前会话。已停止自动重新配对，请保持解锁并检查 Apple USB 连接；无需反复输入密码。" << "unknown" << false;
        QTest::newRow("trust denied") << setup("Incomplete", "trust_denied") << 0 << "Incomplete" << "trust_denied"
                                      << "iPhone 拒绝了信任请求。请在“设置 → 通用 → 传输或还原 iPhone → 还原 → 还原位置与隐私”重置后重新连接。" << "unknown" << false;
        QTest::newRow("locked") << setup("Incomplete", "apple_device_locked") << 0 << "Incomplete" << "apple_device_locked"
                                << "请先解锁 iPhone；程序会自动重新请求信任授权。" << "unknown" << false;
        QTest::newRow("not trusted") << setup("Incomplete", "apple_device_not_trusted") << 0 << "Incomplete" << "apple_device_not_trusted"
                                     << "Apple 服务仍未确认此电脑已受信任。请解锁 iPhone，检查手机是否显示信任提示；若一直没有提示，请重新连接手机。" << "unknown" << false;
        QTest::newRow("connection lost while projecting")
            << setup("Unknown", "apple_connection_lost") << 0 << "Unknown" << "apple_connection_lost"
            << "投屏期间 Apple 管理通道暂时不可用，正在尝试复用镜像 USB 通道建立控制。" << "unknown" << true;
        QTest::newRow("other phone answered") << QJsonObject{{"state", "Completed"}, {"udid", "00008110-000A1B2C3D4E5F61"}} << 0 << "Invalid"
                                              << "device_identity_mismatch" << "手机控制准备未完成：device_identity_mismatch" << "unknown" << false;
        QTest::newRow("unknown code shows its detail unmasked")
            << setup("Incomplete", "lockdown_failed", QStringLiteral("  lockdown of ") + PhoneUdid + "\nfailed ") << 0 << "Incomplete"
            << "lockdown_failed" << QStringLiteral("手机控制准备未完成：lockdown of ") + PhoneUdid + "\nfailed" << "unknown" << false;
        QTest::newRow("exit 1") << setup("Completed", "") << 1 << "Completed" << "" << "手机控制准备检查失败：trace" << "unknown" << false;
        QTest::newRow("no state") << QJsonObject{{"code", "x"}} << 0 << "" << "x" << "手机控制准备检查失败：trace" << "unknown" << false;
    }

    void setupStatusRows()
    {
        QFETCH(QJsonObject, result);
        QFETCH(int, exitCode);
        QFETCH(QString, state);
        QFETCH(QString, code);
        QFETCH(QString, status);
        QFETCH(QString, developerMode);
        QFETCH(bool, bridgeStarts);
        ControlBench bench; // the phone is projecting: the probe runs with --projection-active
        bench.script("check-setup", {out(result), err("trace"), exitWith(exitCode)});
        bench.script("usb", {});
        bench.session->setRuntimeReady();
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(!bench.session->busy() || bench.session->active(), 10000, "the setup probe's end");
        QCOMPARE(bench.session->setupState(), state);
        QCOMPARE(bench.session->setupCode(), code);
        QCOMPARE(bench.session->developerModeState(), developerMode);
        if (bridgeStarts) {
            QVERIFY(bench.session->active());
            QVERIFY(bench.logged(QStringLiteral("event=bridge_start projection_active=1 setup_state=") + state));
        } else {
            QCOMPARE(bench.session->status(), status);
            QVERIFY(!bench.session->active());
        }
        for (const QString& line : bench.lines)
            if (line.startsWith(QStringLiteral("event=probe_result")))
                QVERIFY2(!line.contains(PhoneUdid, Qt::CaseInsensitive) && !line.contains('\n'), qPrintable(line));
    }

    void timeOutsAndTheTrustAnswer_data()
    {
        QTest::addColumn<QString>("deviceState");
        QTest::addColumn<QString>("setupCode");
        QTest::newRow("projecting: the short limit ends the probe") << "仅投屏" << "control_probe_timeout";
        QTest::newRow("asking for trust: the answer is waited for") << "待投屏" << "";
    }

    void timeOutsAndTheTrustAnswer()
    {
        QFETCH(QString, deviceState);
        QFETCH(QString, setupCode);
        ControlBench bench;
        UsbControlSession::Limits limits;
        limits.setupProbeMs = 300;
        limits.trustProbeMs = 3000;
        bench.session->setLimits(limits);
        bench.model.setDevices({controlPhone(deviceState)});
        bench.script("check-setup", {sleepMs(800), out(setupCompleted()), exitWith(0)});
        bench.session->setRuntimeReady();
        bench.session->inspect(Phone);
        CONTROL_WAIT(!bench.session->busy(), 10000, "the setup probe's end");
        QCOMPARE(bench.session->setupCode(), setupCode);
        if (!setupCode.isEmpty()) {
            QCOMPARE(bench.session->setupState(), QStringLiteral("Incomplete"));
            QCOMPARE(bench.session->status(), QStringLiteral("手机控制检查超时，请解锁手机后重试。"));
            QVERIFY(bench.logged(QStringLiteral("event=probe_timeout elapsed_ms=")));
            QVERIFY(!bench.logged(QStringLiteral("event=probe_result")));
        } else {
            QCOMPARE(bench.session->setupState(), QStringLiteral("Completed"));
        }
    }

    // The same with the real limits, in real time: the user answers the trust dialog at 60 s,
    // well past the 30 s of other setup probes, and the answer is classified.
    void trustAnsweredAtSixtySecondsWithTheRealLimits()
    {
        ControlBench bench;
        bench.session->setLimits(UsbControlSession::Limits{});
        bench.model.setDevices({controlPhone(QStringLiteral("待投屏"))});
        bench.script("check-setup", {sleepMs(60000), out(setupCompleted()), exitWith(0)});
        bench.session->setRuntimeReady();
        bench.session->inspect(Phone);
        CONTROL_WAIT(!bench.session->busy(), 80000, "the trust probe's answer at 60 s");
        QCOMPARE(bench.session->setupState(), QStringLiteral("Completed"));
        QVERIFY(!bench.logged(QStringLiteral("event=probe_timeout")));
        QVERIFY(bench.logged(QStringLiteral("event=probe_result kind=setup exit=0 elapsed_ms=6")));
    }

    void stopCancelsTheProbe()
    {
        ControlBench bench;
        bench.script("check-setup", {sleepMs(5000), exitWith(0)});
        bench.session->setRuntimeReady();
        bench.session->inspect(Phone);
        CONTROL_WAIT(bench.session->busy(), 2000, "the probe's start");
        bench.session->stop();
        CONTROL_WAIT(!bench.session->busy(), 10000, "the killed probe's end");
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制已停止。"));
        QVERIFY(!bench.logged(QStringLiteral("event=probe_result")));
    }

    void wirelessIdentityForms_data()
    {
        QTest::addColumn<QJsonValue>("udid");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("40 digits") << QJsonValue(QString(40, QLatin1Char('a'))) << "" << 0 << true;
        QTest::newRow("8-16") << QJsonValue("00008110-000A1B2C3D4E5F60") << "" << 0 << true;
        QTest::newRow("24 digits") << QJsonValue("00008110000A1B2C3D4E5F60") << "" << 0 << true;
        QTest::newRow("dash elsewhere") << QJsonValue("0000811-0000A1B2C3D4E5F60") << "" << 0 << false;
        QTest::newRow("40 digits and a line feed") << QJsonValue(QString(40, QLatin1Char('a')) + '\n') << "" << 0 << false;
        QTest::newRow("good form, exit 1") << QJsonValue(QString(40, QLatin1Char('b'))) << "" << 1 << false;
        QTest::newRow("null, no pair records") << QJsonValue() << "wireless_no_local_pair_records" << 1 << false;
        QTest::newRow("null") << QJsonValue() << "wireless_peer_unresolved" << 1 << false;
    }

    void wirelessIdentityForms()
    {
        QFETCH(QJsonValue, udid);
        QFETCH(QString, code);
        QFETCH(int, exitCode);
        QFETCH(bool, accepted);
        ControlBench bench;
        airPlayPhone(bench);
        bench.script("resolve-airplay-peer", {out({{"udid", udid}, {"code", code}}), exitWith(exitCode)});
        bench.script("wireless", {});
        QSignalSpy verified(bench.session.get(), &UsbControlSession::wirelessIdentityVerified);
        QVERIFY(bench.session->configureWirelessPeer(QStringLiteral("192.168.3.9"), QString()));
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(!bench.launches().isEmpty(), 10000, "the identity probe's start");
        QCOMPARE(argsOf(bench.launches().value(0)), QStringList({"--resolve-airplay-peer", "192.168.3.9"}));
        CONTROL_WAIT(!bench.session->busy() || bench.session->active(), 10000, "the identity probe's end");
        QCOMPARE(verified.size(), accepted ? 1 : 0);
        if (accepted) {
            CONTROL_WAIT(bench.launches().size() == 2, 10000, "the wireless bridge's start");
            QCOMPARE(argsOf(bench.launches()[1]).mid(0, 3), QStringList({"--wireless", "--udid", udid.toString()}));
            return;
        }
        QCOMPARE(bench.session->setupCode(), QStringLiteral("wireless_identity_unresolved"));
        QCOMPARE(bench.session->status(),
                 code == QLatin1String("wireless_no_local_pair_records")
                     ? QStringLiteral("这台电脑没有可用的无线配对记录。请用 USB 连接同一台 iPhone、解锁并信任电脑，然后启动一次 USB 控制。")
                     : QStringLiteral("未能自动确认这台 iPhone。请解锁手机，确认与电脑在同一网络后重试。已配对过的手机也可以通过「手动配对」选择设备。"));
    }

    void wifiSync_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("bridgeStarts");
        QTest::newRow("this phone") << PhoneUdid.toLower() << 0 << true;
        QTest::newRow("another phone") << QStringLiteral("00008110-000A1B2C3D4E5F61") << 0 << false;
        QTest::newRow("this phone, exit 1") << PhoneUdid << 1 << false;
    }

    void wifiSync()
    {
        QFETCH(QString, named);
        QFETCH(int, exitCode);
        QFETCH(bool, bridgeStarts);
        ControlBench bench;
        airPlayPhone(bench);
        bench.script("enable-wifi-sync", {outText("{\"event\":\"wifi_sync_started\"}"),
                                          out({{"event", "wifi_sync_enabled"}, {"udid", named}}), exitWith(exitCode)});
        bench.script("wireless", {});
        QVERIFY(bench.session->configureWireless(PhoneUdid, true));
        bench.session->connectDevice(Phone);
        CONTROL_WAIT(!bench.launches().isEmpty(), 10000, "the Wi-Fi sync probe's start");
        QCOMPARE(argsOf(bench.launches().value(0)), QStringList({"--enable-wifi-sync", "--udid", PhoneUdid}));
        CONTROL_WAIT(!bench.session->busy() || bench.session->active(), 10000, "the Wi-Fi sync probe's end");
        QCOMPARE(bench.session->active(), bridgeStarts);
        if (!bridgeStarts)
            QCOMPARE(bench.session->status(), QStringLiteral("无法启用 Wi-Fi 同步。请用 USB 连接这台 iPhone、保持解锁并确认信任后重试。"));
    }
};

QTEST_GUILESS_MAIN(ControlProbesTest)
#include "ControlProbesTest.moc"
