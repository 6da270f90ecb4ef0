// How a control session reads its bridge's event lines and reacts to its exit.
#include "ControlBench.h"

#include "control/ControlSupport.h"

using namespace tavrin::test;

namespace {

const QString Phone = QStringLiteral("phone-1");

QString line(const QJsonObject& event) { return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)); }

QJsonObject with(QJsonObject event, const QString& key, const QJsonValue& value)
{
    event.insert(key, value);
    return event;
}

QJsonObject failure(const QString& event, const QString& code, const QString& message)
{
    return {{QStringLiteral("event"), event}, {QStringLiteral("code"), code}, {QStringLiteral("message"), message},
            {QStringLiteral("error_type"), QStringLiteral("DeviceFailure")}};
}

} // namespace

class ControlBridgeEventsTest : public QObject {
    Q_OBJECT

private slots:
    void linesAreFramedWhateverTheReadsCut_data()
    {
        QTest::addColumn<QList<QJsonObject>>("steps");
        const QString ready = line(readyEvent());
        const QString status = line({{"event", "status"}, {"code", "initializing_touch"}, {"message", "x"}});
        QTest::newRow("one event split over two reads") << QList<QJsonObject>{raw(ready.left(20)), sleepMs(50), raw(ready.mid(20) + "\n")};
        QTest::newRow("carriage return and line feed") << QList<QJsonObject>{raw(ready + "\r\n")};
        QTest::newRow("two events in one read") << QList<QJsonObject>{raw(status + "\n" + ready + "\n")};
        QTest::newRow("junk lines are dropped") << QList<QJsonObject>{raw("[1,2]\n\nnot json\n{\"event\":7}\n" + ready + "\n")};
        QTest::newRow("70000-byte line with its line feed") << QList<QJsonObject>{
            raw(line({{"event", "x"}, {"pad", QString(70000, QLatin1Char('p'))}}) + "\n" + ready + "\n")};
        QTest::newRow("65536 bytes wait for their line feed") << QList<QJsonObject>{
            raw(QString(65536 - ready.size(), QLatin1Char(' ')) + ready), sleepMs(100), raw("\n")};
    }

    void linesAreFramedWhateverTheReadsCut()
    {
        QFETCH(QList<QJsonObject>, steps);
        ControlBench bench;
        startReady(bench, steps);
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QCOMPARE(bench.session->generation(), 1);
    }

    void unterminatedOutputBeyondItsLimitStopsTheSession()
    {
        ControlBench bench;
        startReady(bench, {raw(QString(65537, QLatin1Char('z')))});
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the stop after 65537 bytes without a line feed");
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制输出异常。"));
    }

    void readyChecks_data()
    {
        QTest::addColumn<QJsonObject>("ready");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("protocol 1") << with(readyEvent(), "protocol", 1) << false;
        QTest::newRow("protocol 2.5") << with(readyEvent(), "protocol", 2.5) << false;
        QTest::newRow("generation 0") << readyEvent(0) << false;
        QTest::newRow("generation as text") << with(readyEvent(), "generation", "1") << false;
        QTest::newRow("wireless transport on USB") << readyEvent(1, PhoneUdid, "wireless") << false;
        QTest::newRow("gate closed") << with(readyEvent(), "gateOpen", false) << false;
        QTest::newRow("gate as 1") << with(readyEvent(), "gateOpen", 1) << false;
        QTest::newRow("another phone") << readyEvent(1, "00008110-000A1B2C3D4E5F61") << false;
        QTest::newRow("no udid") << with(readyEvent(), "udid", QJsonValue()) << false;
        QTest::newRow("same phone, other spelling") << readyEvent(1, " 00008110000a1b2c3d4e5f60 ") << true;
    }

    void readyChecks()
    {
        QFETCH(QJsonObject, ready);
        QFETCH(bool, accepted);
        ControlBench bench;
        startReady(bench, {out(ready)});
        if (accepted) {
            CONTROL_WAIT(bench.session->ready(), 10000, "the accepted ready");
            return;
        }
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the stop after a rejected ready");
        QVERIFY(!bench.session->ready());
        QCOMPARE(bench.session->status(), QStringLiteral("控制身份或协议验证失败。"));
    }

    void capabilitiesDecideTextAndKeys()
    {
        ControlBench bench;
        startReady(bench, {out(with(readyEvent(), "capabilities", QJsonArray{"tavrin.touch.v2", "tavrin.clipboard.rpc.v1"}))});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("x"), QStringLiteral("id1")));
        QVERIFY(!bench.session->sendKeyboard(Phone, {4}));
    }

    void recoveryClosesInputUntilTheNextGeneration()
    {
        ControlBench bench;
        const QJsonObject recovery{{"event", "status"}, {"code", "recovery_triggered"}, {"message", "正在恢复"}};
        const QJsonObject progress{{"event", "status"}, {"code", "waiting_for_hid_service"}, {"message", "等待 HID"}};
        startReady(bench, {out(readyEvent()), awaitFrames(1), out(recovery), sleepMs(200), out(progress), sleepMs(300), out(readyEvent(2))});
        CONTROL_WAIT(bench.session->ready(), 10000, "the first ready");
        const QString connected = bench.session->status();
        bench.session->touch(Phone, QStringLiteral("down"), 0.5, 0.5);
        CONTROL_WAIT(!bench.session->ready(), 10000, "input closing at the recovery");
        QVERIFY(bench.session->busy());
        QCOMPARE(bench.session->status(), connected); // a ready session does not show the recovery's own message
        CONTROL_WAIT(bench.session->status() == QStringLiteral("等待 HID"), 10000, "the recovery's progress text");
        CONTROL_WAIT(bench.session->ready(), 10000, "the ready of generation 2");
        QCOMPARE(bench.session->generation(), 2);
        bench.session->touch(Phone, QStringLiteral("up"), 0.5, 0.5);
        CONTROL_WAIT(bench.frames().size() == 2, 10000, "the frame after the recovery");
        QCOMPARE(bench.frames()[1].value("body").toObject().value("generation").toInteger(), 2);
        QCOMPARE(bench.frames()[1].value("body").toObject().value("seq").toInteger(), 2);
        QVERIFY(bench.frames()[1].value("applied").toBool()); // the bridge takes the new generation
        CONTROL_WAIT(bench.loggedCount(QStringLiteral("event=bridge_status code=input_verified")) == 2, 10000,
                     "an input_verified for each generation");
    }

    void failures_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<bool>("trustedFirst");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("stage");
        QTest::newRow("developer mode revealed")
            << failure("user_action_required", "developer_mode_revealed", "reveal") << false << "developer_mode_required"
            << control::developerModePrompt(false) << 0;
        QTest::newRow("touch surface unavailable") << failure("error", "touch_surface_unavailable", "none") << false
                                                   << "touch_surface_unavailable"
                                                   << "已建立 CoreDevice 会话，但开发者镜像未提供可用的 mainTouchscreen（257）触控面。请重启 iPhone，解锁后重试反向控制。"
                                                   << int(UsbControlSession::InitializeService);
        QTest::newRow("connection lost, never trusted") << failure("error", "apple_connection_lost", "lost") << false
                                                        << "apple_connection_lost"
                                                        << "Apple USB 管理通道在投屏期间断开，尚未确认手机信任或开发者模式状态。" << 0;
        QTest::newRow("not trusted, trusted before projection")
            << failure("error", "apple_device_not_trusted", "untrusted") << true << "apple_connection_lost"
            << "手机信任和开发者模式此前已验证，但投屏控制通道未完成配对。请停止投屏、重新插拔 USB 后重试；无需等待新的信任弹窗。" << 0;
        QTest::newRow("not trusted, never trusted") << failure("error", "apple_device_not_trusted", "请信任") << false
                                                    << "apple_device_not_trusted" << "请信任" << 0;
        QTest::newRow("other code shows the message as received")
            << failure("error", "usbmux_unavailable", QStringLiteral("no mux for ") + PhoneUdid) << false << "usbmux_unavailable"
            << QStringLiteral("no mux for ") + PhoneUdid << 0;
    }

    void failures()
    {
        QFETCH(QJsonObject, event);
        QFETCH(bool, trustedFirst);
        QFETCH(QString, code);
        QFETCH(QString, status);
        QFETCH(int, stage);
        ControlBench bench;
        if (trustedFirst)
            bench.model.setDevices({controlPhone(QStringLiteral("待投屏"))}); // checked outside projection first
        startReady(bench, {out(readyEvent()), sleepMs(200), out(event), sleepMs(50), exitWith(1)});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        if (trustedFirst)
            bench.model.setDevices({controlPhone()});
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the bridge's end after the failure");
        QCOMPARE(bench.session->setupCode(), code);
        QCOMPARE(bench.session->status(), status);
        QCOMPARE(int(bench.session->startupStage()), stage == 0 ? int(UsbControlSession::Ready) : stage);
        QCOMPARE(bench.logged(QStringLiteral("event=bridge_reclassified")), trustedFirst);
        QVERIFY(bench.logged(QStringLiteral("event=bridge_failure event_type=") + event.value("event").toString()));
        for (const QString& logged : bench.lines)
            QVERIFY2(!logged.contains(PhoneUdid, Qt::CaseInsensitive) || !logged.startsWith("event=bridge_failure_detail"),
                     qPrintable(logged));
        if (code == QLatin1String("developer_mode_required")) {
            QCOMPARE(bench.session->developerModeState(), QStringLiteral("disabled"));
            QCOMPARE(bench.session->setupState(), QStringLiteral("Incomplete"));
        }
    }

    void iosVersionBelowTheMinimumStopsOnce()
    {
        ControlBench bench;
        const QJsonObject old{{"event", "diagnostic"}, {"step", "device_context"}, {"ios_version", "16.2"}};
        startReady(bench, {out(old), out(old)});
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the stop at the iOS gate");
        QCOMPARE(bench.loggedCount(QStringLiteral("event=ios_version_gate unsupported=true version=16.2 minimum_major=17 action=skip_control")), 1);
        QCOMPARE(bench.session->setupCode(), QStringLiteral("ios_version_unsupported"));
        QCOMPARE(bench.session->status(), QStringLiteral("当前 iOS 版本为 16.2，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。"));
    }

    void diagnosticTraceLine()
    {
        ControlBench bench;
        const QJsonObject trace{{"event", "diagnostic"}, {"step", "coredevice_service_start"}, {"ios_version", 17},
                                {"device_count", 2}, {"attempt", 1.5}, {"paired", true},
                                {"detail", QStringLiteral("for ") + PhoneUdid.toLower() + "\nnext"}};
        startReady(bench, {out(trace), out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(bench.logged(QStringLiteral("event=bridge_trace step=coredevice_service_start phase= backend= device_count=2 "
                                            "matching_count=-1 activated_count=-1 attempt=-1 error_type= cause_type= "
                                            "mode_enabled=unknown paired=true ios_version=17 detail=for <device> next")));
    }

    void exitRows()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent()), err("fatal: gone\n"), sleepMs(50), exitWith(3)});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_process_finished")), 10000, "the bridge's own exit");
        QCOMPARE(bench.session->status(), QStringLiteral("USB 控制进程已结束（3）。fatal: gone\n"));
        QVERIFY(bench.logged(QStringLiteral("event=bridge_process_finished exit=3 crash=0 elapsed_ms=")));
        QVERIFY(bench.logged(QStringLiteral("event=bridge_process_finished exit=3 crash=0")));
        QCOMPARE(bench.session->startupStage(), UsbControlSession::Ready);
    }
};

QTEST_GUILESS_MAIN(ControlBridgeEventsTest)
#include "ControlBridgeEventsTest.moc"
