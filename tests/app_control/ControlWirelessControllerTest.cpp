// The controller's wireless side over real sessions and the stand-in bridge: verified bindings
// kept in "config.json", manual pairing, reconnect after a lost transport on the manual clock,
// the reaping of vanished phones and the queue snapshot.
#include "ControllerBench.h"

#include "support/ChildProgram.h"

using namespace tavrin::test;

namespace {

const QString Air = QStringLiteral("air");
const QString AirIdentity = QStringLiteral("AIRPLAY://SENDER");
const QString BindingsKey = QStringLiteral("devices.verifiedWirelessIdentities");

void airPlayPhone(ControllerBench& bench, const QString& state = QStringLiteral("仅投屏"), const QString& osVersion = QStringLiteral("17.4"))
{
    bench.model.setDevices({phone(Air, QStringLiteral("airplay://sender"), QStringLiteral("AirPlay"), state, osVersion)});
}

QJsonObject failure(const QString& code)
{
    return out({{"event", "error"}, {"code", code}, {"message", "failed"}});
}

QString jq(const QString& filter, const QString& file)
{
    const auto program = findProgram("jq");
    if (!program)
        return QStringLiteral("<no jq>");
    const ChildResult result = runChildProgram({program->string(), "-r", filter.toStdString(), file.toStdString()});
    return QString::fromStdString(result.output).trimmed();
}

QStringList lastLaunchArgs(ControllerBench& bench)
{
    QStringList args;
    for (const QJsonObject& record : standInRecords(bench.folder))
        if (record.contains(QStringLiteral("args")))
            args = argsOf(record);
    return args;
}

bool idle(ControllerBench& bench)
{
    const UsbControlSession* session = bench.controller->sessionFor(Air);
    return session && !session->busy() && !session->active();
}

} // namespace

class ControlWirelessControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(LocalConfigStore().filePath()); }

    void livePeerIsRecordedSavedAndReusedInTheNextRun()
    {
        ControllerBench bench(true);
        airPlayPhone(bench);
        bench.script("resolve-airplay-peer", {out({{"udid", PhoneUdid}}), exitWith(0)});
        bench.script("wireless", {out(readyEvent(1, PhoneUdid, "wireless"))});
        QSignalSpy recorded(bench.controller.get(), &UsbControlController::wirelessIdentityRecorded);
        bench.controller->connectWirelessProjection(Air, "192.168.3.9");
        QVERIFY(bench.lines.contains("air event=wireless_identity_route source=live_peer"));
        CONTROL_WAIT(recorded.size() == 1, 10000, "the verified binding");
        QVERIFY(bench.lines.contains("air event=wireless_verified_identity_recorded"));
        CONTROL_WAIT(bench.controller->readyFor(Air), 10000, "wireless control to be ready");
        QCOMPARE(bench.controller->verifiedWirelessPeer(Air), QStringLiteral("192.168.3.9"));
        QVERIFY(bench.store->flush());
        const QString file = bench.store->filePath();
        QCOMPARE(jq(".devices.verifiedWirelessIdentities[\"" + AirIdentity + "\"].peer", file), QStringLiteral("192.168.3.9"));
        QCOMPARE(jq(".devices.verifiedWirelessIdentities[\"" + AirIdentity + "\"].udid", file), PhoneUdid);

        // The next run of the program finds the binding and needs no peer.
        bench.controller.reset();
        bench.store = std::make_unique<LocalConfigStore>();
        bench.lines.clear();
        bench.makeController();
        bench.controller->connectWirelessProjection(Air, QString());
        QVERIFY(bench.lines.contains("air event=wireless_verified_identity_reused"));
        CONTROL_WAIT(bench.controller->readyFor(Air), 10000, "wireless control from the stored binding");
        QCOMPARE(lastLaunchArgs(bench).mid(0, 3), QStringList({"--wireless", "--udid", PhoneUdid}));
    }

    // An AirPlay phone under iOS 17 shows only the four-key record, unless its control is ready:
    // a sender whose record reports 16.7 once control runs keeps its full record until it ends.
    void oldAirPlayPhoneShowsItsFullRecordWhileItsControlIsReady()
    {
        ControllerBench bench;
        airPlayPhone(bench);
        bench.script("wireless", {out(readyEvent(1, PhoneUdid, "wireless"))});
        QVERIFY(bench.controller->configureWireless(Air, PhoneUdid, false));
        CONTROL_WAIT(bench.controller->readyFor(Air), 10000, "wireless control to be ready");
        airPlayPhone(bench, QStringLiteral("仅投屏"), QStringLiteral("16.7"));
        const QVariantMap ready = bench.controller->stateFor(Air);
        QCOMPARE(ready.size(), 14);
        QVERIFY(ready.value("ready").toBool());
        QCOMPARE(ready.value("status").toString(), QStringLiteral("无线控制已连接，可以在投屏画面上触控。"));
        bench.controller->stopFor(Air);
        CONTROL_WAIT(idle(bench), 10000, "the wireless bridge's end after the stop");
        const QVariantMap ended = bench.controller->stateFor(Air);
        QCOMPARE(ended.size(), 4);
        QCOMPARE(ended.value("setupCode").toString(), QStringLiteral("ios_version_unsupported"));
        QCOMPARE(ended.value("iosVersion").toString(), QStringLiteral("16.7"));
    }

    void storedBindingForms_data()
    {
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("reused");
        QTest::newRow("8-16 with dash") << PhoneUdid << "192.168.3.9" << true;
        QTest::newRow("24 digits without dash") << "00008110000A1B2C3D4E5F60" << "fe80::1" << true;
        QTest::newRow("40 digits") << QString(40, 'a') << "10.0.0.2" << true;
        QTest::newRow("39 digits") << QString(39, 'a') << "10.0.0.2" << false;
        QTest::newRow("41 digits") << QString(41, 'a') << "10.0.0.2" << false;
        QTest::newRow("not hexadecimal") << "00008110-000A1B2C3D4E5F6G" << "10.0.0.2" << false;
        QTest::newRow("host name peer") << PhoneUdid << "phone.local" << false;
        // A form the bridge would refuse as a usage error on every attempt.
        QTest::newRow("IPv4 peer with a leading zero") << PhoneUdid << "192.168.3.09" << false;
    }

    void storedBindingForms()
    {
        QFETCH(QString, udid);
        QFETCH(QString, peer);
        QFETCH(bool, reused);
        ControllerBench bench(true);
        airPlayPhone(bench);
        bench.script("wireless", {out(readyEvent(1, udid, "wireless"))});
        const QJsonObject bindings{{AirIdentity, QJsonObject{{"udid", udid}, {"peer", peer}}}};
        bench.store->setValue(BindingsKey, bindings);
        bench.makeController();
        bench.controller->connectWirelessProjection(Air, QString());
        if (reused) {
            QVERIFY(bench.lines.contains("air event=wireless_verified_identity_reused"));
            CONTROL_WAIT(bench.launchCount() == 1, 10000, "the wireless bridge's start");
            return;
        }
        QVERIFY(bench.lines.contains("air event=wireless_identity_route source=none reason=invalid_verified_binding"));
        QCOMPARE(bench.controller->stateFor(Air).value("setupCode").toString(), QStringLiteral("wireless_identity_unresolved"));
        QVERIFY(bench.controller->queuedRequests().isEmpty());
        QVERIFY(bench.store->flush());
        QCOMPARE(jq(".devices.verifiedWirelessIdentities[\"" + AirIdentity + "\"].udid", bench.store->filePath()), udid);
    }

    void withoutBindingTheRouteSaysSo()
    {
        ControllerBench bench;
        airPlayPhone(bench);
        bench.controller->connectWirelessProjection(Air, QString());
        QCOMPARE(bench.lines, QStringList{"air event=wireless_identity_route source=none reason=no_verified_binding"});
        QCOMPARE(bench.controller->stateFor(Air).value("setupCode").toString(), QStringLiteral("wireless_identity_unresolved"));
        // Phones not projecting, USB phones and old iOS take no wireless route.
        airPlayPhone(bench, "待投屏");
        bench.controller->connectWirelessProjection(Air, "10.0.0.2");
        airPlayPhone(bench, "仅投屏", "16.7");
        bench.controller->connectWirelessProjection(Air, "10.0.0.2");
        QCOMPARE(bench.lines.last(), QStringLiteral("air event=handshake_skipped transport=wireless reason=ios_version_unsupported version=16.7"));
        QCOMPARE(bench.lines.size(), 2);
    }

    void hostNamePeerIsNotRecorded()
    {
        ControllerBench bench(true);
        airPlayPhone(bench);
        bench.script("resolve-airplay-peer", {out({{"udid", PhoneUdid}}), exitWith(0)});
        bench.script("wireless", {});
        bench.controller->connectWirelessProjection(Air, "phone.local");
        CONTROL_WAIT(bench.launchCount() == 2, 10000, "the wireless bridge after the peer was resolved");
        QVERIFY(bench.controller->verifiedIdentities().isEmpty());
        QVERIFY(bench.matching("wireless_verified_identity_recorded").isEmpty());
    }

    void manualPairing_data()
    {
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("osVersion");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("8-16 with blanks") << "  " + PhoneUdid + " " << "仅投屏" << "17.4" << true;
        QTest::newRow("40 digits") << QString(40, 'F') << "仅投屏" << "17.4" << true;
        QTest::newRow("not projecting") << PhoneUdid << "待投屏" << "17.4" << false;
        QTest::newRow("old iOS") << PhoneUdid << "仅投屏" << "16.7" << false;
        QTest::newRow("bad form") << "not-a-udid" << "仅投屏" << "17.4" << false;
    }

    void manualPairing()
    {
        QFETCH(QString, udid);
        QFETCH(QString, state);
        QFETCH(QString, osVersion);
        QFETCH(bool, accepted);
        ControllerBench bench;
        airPlayPhone(bench, state, osVersion);
        bench.script("wireless", {});
        QCOMPARE(bench.controller->configureWireless(Air, udid, false), accepted);
        if (!accepted) {
            QVERIFY(bench.lines.isEmpty());
            return;
        }
        QVERIFY(bench.lines.value(0).startsWith("air event=handshake_queued operation=connect"));
        CONTROL_WAIT(bench.launchCount() == 1, 10000, "the wireless bridge of the manual pairing");
        QCOMPARE(lastLaunchArgs(bench).mid(0, 3), QStringList({"--wireless", "--udid", udid.trimmed()}));
        QVERIFY(bench.controller->verifiedIdentities().isEmpty());
    }

    void reconnectAfterALostTransport()
    {
        ControllerBench bench;
        airPlayPhone(bench);
        bench.script("wireless", {out(readyEvent(1, PhoneUdid, "wireless")), sleepMs(50), failure("apple_connection_lost"), exitWith(1)});
        QVERIFY(bench.controller->configureWireless(Air, PhoneUdid, false));
        CONTROL_WAIT(bench.controller->reconnects().contains(AirIdentity), 10000, "the lost transport");
        bench.script("wireless", {failure("wireless_device_not_discoverable"), exitWith(1)});
        CONTROL_WAIT(idle(bench), 10000, "the first bridge's end");
        const QList<int> waits{2000, 5000, 5000};
        for (int attempt = 1; attempt <= 3; ++attempt) {
            bench.advance(waits[attempt - 1] - 1);
            bench.controller->reapDisconnected();
            QCOMPARE(bench.matching("wireless_control_reconnect").size(), attempt - 1);
            bench.advance(1);
            bench.controller->reapDisconnected();
            QCOMPARE(bench.matching("wireless_control_reconnect").size(), attempt);
            QVERIFY(bench.matching("wireless_control_reconnect").last().contains(QStringLiteral("attempt=%1 code=").arg(attempt)));
            CONTROL_WAIT(bench.launchCount() == attempt + 1 && idle(bench), 10000, "the reconnect attempt's bridge to end");
        }
        QVERIFY(bench.matching("wireless_control_reconnect").last().endsWith("code=wireless_device_not_discoverable"));
        bench.advance(5000);
        bench.controller->reapDisconnected();
        QCOMPARE(bench.matching("wireless_control_reconnect").size(), 3);
        QVERIFY(!bench.controller->reconnects().contains(AirIdentity));

        // A new loss starts a fresh series.
        emit bench.controller->sessionFor(Air)->wirelessTransportLost(Air);
        QCOMPARE(bench.controller->reconnects().value(AirIdentity).attempts, 0);
        bench.advance(2000);
        bench.controller->reapDisconnected();
        QCOMPARE(bench.matching("wireless_control_reconnect").size(), 4);
        QVERIFY(bench.matching("wireless_control_reconnect").last().contains("attempt=1 "));
        // A user stop ends it.
        bench.controller->stopFor(Air);
        QVERIFY(!bench.controller->reconnects().contains(AirIdentity));
    }

    void developerModeFailureMakesNoReconnect()
    {
        ControllerBench bench;
        airPlayPhone(bench);
        bench.script("wireless", {failure("developer_mode_required"), exitWith(1)});
        QVERIFY(bench.controller->configureWireless(Air, PhoneUdid, false));
        CONTROL_WAIT(bench.launchCount() == 1 && idle(bench), 10000, "the failed bridge's end");
        QCOMPARE(bench.controller->sessionFor(Air)->setupCode(), QStringLiteral("developer_mode_required"));
        emit bench.controller->sessionFor(Air)->wirelessTransportLost(Air);
        bench.advance(2000);
        bench.controller->reapDisconnected();
        QVERIFY(bench.matching("wireless_control_reconnect").isEmpty());
        QVERIFY(!bench.controller->reconnects().contains(AirIdentity));
    }

    void vanishedPhoneIsStoppedAfterTwoSecondsAndReapedOnceIdle()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("a", PhoneUdid)});
        bench.script("check-setup", {out(setupCompleted()), exitWith(0)});
        bench.script("usb", {out(readyEvent())});
        bench.controller->connectDevice("a");
        CONTROL_WAIT(bench.controller->readyFor("a"), 10000, "phone a's control");
        UsbControlSession* session = bench.controller->sessionFor("a");
        bench.model.setDevices({});
        bench.controller->reapDisconnected();
        bench.advance(1999);
        bench.controller->reapDisconnected();
        QVERIFY(session->active());
        bench.advance(1);
        bench.controller->reapDisconnected();
        CONTROL_WAIT(!session->active() && !session->busy(), 10000, "the vanished phone's bridge to stop");
        QCOMPARE(bench.controller->findChildren<UsbControlSession*>().size(), 1);
        QSignalSpy changed(bench.controller.get(), &UsbControlController::changed);
        bench.controller->reapDisconnected();
        QVERIFY(changed.size() >= 1);
        CONTROL_WAIT(bench.controller->findChildren<UsbControlSession*>().isEmpty(), 2000, "the reaped session's deletion");

        // Back within the limit: the session stays.
        bench.model.setDevices({phone("a", PhoneUdid)});
        bench.controller->ensure("a");
        bench.model.setDevices({});
        bench.controller->reapDisconnected();
        bench.advance(1500);
        bench.model.setDevices({phone("a", PhoneUdid)});
        bench.controller->reapDisconnected();
        bench.model.setDevices({});
        bench.advance(1500);
        bench.controller->reapDisconnected();
        bench.controller->reapDisconnected();
        QVERIFY(bench.controller->sessionFor("a") == nullptr); // no record, no identity
        QCOMPARE(bench.controller->findChildren<UsbControlSession*>().size(), 1);
    }

    void snapshotAtMostEveryFiveSeconds()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("001", PhoneUdid), phone("002", "00008110-000A1B2C3D4E5F61")});
        bench.controller->reapDisconnected();
        QVERIFY(bench.matching("handshake_snapshot").isEmpty());
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->connectDevice("001");
        bench.controller->connectDevice("002");
        bench.controller->reapDisconnected();
        QCOMPARE(bench.matching("handshake_snapshot"), QStringList{"event=handshake_snapshot usb_blocked=1 owner=none owner_age_ms=0 queue=[001:1:0ms,002:2:0ms]"});
        bench.advance(4999);
        bench.controller->reapDisconnected();
        QCOMPARE(bench.matching("handshake_snapshot").size(), 1);
        bench.advance(1);
        bench.controller->reapDisconnected();
        QCOMPARE(bench.matching("handshake_snapshot").value(1), QStringLiteral("event=handshake_snapshot usb_blocked=1 owner=none owner_age_ms=0 queue=[001:1:5000ms,002:2:5000ms]"));
    }
};

QTEST_GUILESS_MAIN(ControlWirelessControllerTest)
#include "ControlWirelessControllerTest.moc"
