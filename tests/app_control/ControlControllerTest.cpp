// The controller's handshake queue, its gate and the control state it publishes, over real
// sessions whose setup probes run in the stand-in bridge.
#include "ControllerBench.h"

#include "control/IosControlSupport.h"

using namespace tavrin::test;

namespace {

const QString UdidA = QStringLiteral("00008110-000A1B2C3D4E5F60");
const QString UdidB = QStringLiteral("00008110-000A1B2C3D4E5F61");
const QString UdidC = QStringLiteral("00008110-000A1B2C3D4E5F62");

// A setup probe that runs long enough for the test to act while it runs.
void slowSetup(ControllerBench& bench, const QString& udid = UdidA)
{
    bench.script(QStringLiteral("check-setup"), {sleepMs(3000), out(setupCompleted(udid)), exitWith(0)});
    bench.script(QStringLiteral("usb"), {});
}

void threePhones(ControllerBench& bench)
{
    bench.model.setDevices({phone("a", UdidA), phone("b", UdidB), phone("c", UdidC)});
}

} // namespace

class ControlControllerTest : public QObject {
    Q_OBJECT

private slots:
    void identityIsTheNormalisedUdidWithoutFallback()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("a", QStringLiteral("  00008110-000a1b2c3d4e5f60 ")), phone("n", QString())});
        QCOMPARE(bench.controller->identityFor("a"), QStringLiteral("00008110000A1B2C3D4E5F60"));
        QCOMPARE(bench.controller->identityFor("n"), QString());
        QCOMPARE(bench.controller->identityFor("missing"), QString());
        QVERIFY(bench.controller->ensure("n") == nullptr);
        bench.controller->connectDevice("n");
        QVERIFY(bench.lines.isEmpty());
        QVERIFY(!bench.controller->readyFor("n"));
    }

    void twoConnectsMergeIntoOneRequest()
    {
        ControllerBench bench;
        threePhones(bench);
        slowSetup(bench);
        bench.controller->connectDevice("a");
        QVERIFY(bench.controller->handshakeBusy());
        bench.controller->connectDevice("b");
        bench.controller->connectDevice("b");
        QCOMPARE(bench.matching("b event=handshake_queued").size(), 1);
        QCOMPARE(bench.matching("b event=handshake_queued").value(0), QStringLiteral("b event=handshake_queued operation=connect depth=1 request=2 usb_blocked=0"));
        QCOMPARE(bench.controller->queuedRequests().size(), 1);
    }

    void waitingInspectTurnsIntoConnectKeepingPlace()
    {
        ControllerBench bench;
        threePhones(bench);
        slowSetup(bench);
        bench.controller->connectDevice("a");
        bench.controller->inspect("b");
        bench.controller->connectDevice("c");
        bench.controller->connectDevice("b");
        const auto queue = bench.controller->queuedRequests();
        QCOMPARE(queue.size(), 2);
        QCOMPARE(queue[0].deviceId, QStringLiteral("b"));
        QVERIFY(queue[0].connect);
        QCOMPARE(queue[0].sequence, quint64(2));
        QCOMPARE(queue[1].sequence, quint64(3));
        // A connect never turns back into an inspect.
        bench.controller->inspect("b");
        QVERIFY(bench.controller->queuedRequests()[0].connect);
    }

    void connectDuringTheRunningProbeOfThatPhoneIsIgnored()
    {
        ControllerBench bench;
        threePhones(bench);
        slowSetup(bench);
        bench.controller->inspect("a");
        QCOMPARE(bench.matching("a event=handshake_dispatched operation=inspect request=1").size(), 1);
        QVERIFY(bench.controller->handshakeBusy());
        bench.controller->connectDevice("a");
        QCOMPARE(bench.matching("event=handshake_queued").size(), 1);
        QVERIFY(bench.controller->queuedRequests().isEmpty());
    }

    void closedGateHoldsTheQueueAndOpeningDispatchesOnTheNextTurn()
    {
        ControllerBench bench;
        threePhones(bench);
        slowSetup(bench);
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->setUsbTransitionBlocked(true);
        QCOMPARE(bench.matching("event=handshake_gate").size(), 1);
        bench.controller->connectDevice("a");
        bench.controller->connectDevice("b");
        bench.controller->connectDevice("c");
        QCOMPARE(bench.matching("usb_blocked=1").size(), 3);
        QTest::qWait(20);
        QVERIFY(bench.matching("handshake_dispatched").isEmpty());
        bench.controller->setUsbTransitionBlocked(false);
        QCOMPARE(bench.lines.last(), QStringLiteral("event=handshake_gate blocked=0 queue_depth=3 owner=none"));
        QVERIFY(bench.matching("handshake_dispatched").isEmpty());
        CONTROL_WAIT(!bench.matching("handshake_dispatched").isEmpty(), 2000, "the oldest request's dispatch after the gate opened");
        QVERIFY(bench.matching("handshake_dispatched").value(0).startsWith("a event=handshake_dispatched operation=connect request=1 wait_ms=0 depth=2"));
        QTest::qWait(20);
        QCOMPARE(bench.matching("handshake_dispatched").size(), 1);
        // Opening an open gate logs nothing.
        const qsizetype before = bench.lines.size();
        bench.controller->setUsbTransitionBlocked(false);
        QCOMPARE(bench.lines.size(), before);
    }

    void handshakeEndingAtOnceDispatchesTheNextInTheSameCall()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("old", UdidA, "USB", "仅投屏", "16.4"), phone("b", UdidB)});
        slowSetup(bench, UdidB);
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->connectDevice("old");
        bench.controller->connectDevice("b");
        bench.controller->setUsbTransitionBlocked(false);
        bench.controller->dispatchHandshake();
        QCOMPARE(bench.matching("handshake_dispatched").size(), 2);
        QVERIFY(bench.matching("handshake_dispatched").value(1).startsWith("b event=handshake_dispatched operation=connect request=2"));
        QVERIFY(bench.matching("handshake_finished").isEmpty());
        QVERIFY(bench.controller->handshakeBusy());
        // A later connect of the gated phone is refused with its reason.
        bench.controller->connectDevice("old");
        QCOMPARE(bench.lines.last(), QStringLiteral("old event=handshake_skipped reason=ios_version_unsupported version=16.4"));
    }

    void finishedLineOnceWhenTheHandshakeIsOver()
    {
        ControllerBench bench;
        threePhones(bench);
        bench.script("check-setup", {out(setupCompleted(UdidA)), exitWith(0)});
        bench.script("usb", {out(readyEvent(1, UdidA))});
        bench.controller->connectDevice("a");
        CONTROL_WAIT(bench.controller->readyFor("a"), 10000, "phone a's control to be ready");
        CONTROL_WAIT(!bench.matching("handshake_finished").isEmpty(), 2000, "the handshake_finished line");
        QTest::qWait(30);
        QCOMPARE(bench.matching("handshake_finished").size(), 1);
        QVERIFY(bench.matching("handshake_finished").value(0).contains("ready=1 setup_code="));
        QVERIFY(!bench.controller->handshakeBusy());
        // Ready control takes no further connect.
        bench.controller->connectDevice("a");
        QCOMPARE(bench.matching("event=handshake_queued").size(), 1);
    }

    void stopForCancelsOnlyItsOwnDeviceId()
    {
        ControllerBench bench;
        threePhones(bench);
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->connectDevice("a");
        bench.controller->connectDevice("b");
        bench.controller->stopFor("c");
        QVERIFY(bench.matching("handshake_cancelled").isEmpty());
        QCOMPARE(bench.controller->queuedRequests().size(), 2);
        bench.controller->stopFor("b");
        QCOMPARE(bench.matching("handshake_cancelled"), QStringList{"b event=handshake_cancelled request=2"});
        QCOMPARE(bench.controller->queuedRequests().size(), 1);
        QCOMPARE(bench.controller->queuedRequests()[0].deviceId, QStringLiteral("a"));
    }

    void changedUdidDropsTheRequest()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("a", UdidA)});
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->connectDevice("a");
        bench.model.setDevices({phone("a", UdidB)});
        bench.controller->setUsbTransitionBlocked(false);
        CONTROL_WAIT(!bench.matching("handshake_dropped").isEmpty(), 2000, "the dropped request's line");
        QCOMPARE(bench.matching("handshake_dropped"), QStringList{"a event=handshake_dropped request=1 reason=identity_changed"});
        QVERIFY(bench.matching("handshake_dispatched").isEmpty());
    }

    void statesOfEveryForm()
    {
        ControllerBench bench;
        bench.model.setDevices({phone("n", QString()), phone("air", "airplay://sender", "AirPlay", "仅投屏", "16.7"), phone("q", UdidA),
                                phone("idle", UdidB)});
        bench.controller->setUsbTransitionBlocked(true);
        bench.controller->connectDevice("q");
        const QVariantMap states = bench.controller->states();
        QCOMPARE(states.keys(), QStringList({"air", "q"}));
        const QVariantMap air = states.value("air").toMap();
        QCOMPARE(air.size(), 4);
        QCOMPARE(air.value("setupCode").toString(), QStringLiteral("ios_version_unsupported"));
        QCOMPARE(air.value("iosVersion").toString(), QStringLiteral("16.7"));
        QVERIFY(air.value("iosUnsupported").toBool());
        QCOMPARE(air.value("status").toString(), IosControlSupport::unsupportedMessage("16.7"));
        const QVariantMap queued = states.value("q").toMap();
        QCOMPARE(queued.size(), 14);
        QCOMPARE(queued.value("status").toString(), QStringLiteral("正在排队等待控制连接…"));
        QVERIFY(queued.value("busy").toBool());
        QVERIFY(queued.value("queued").toBool());
        QVERIFY(!queued.value("ready").toBool());
        QCOMPARE(queued.value("startupStage").toInt(), -1);
        bench.model.setActiveId("q");
        QCOMPARE(bench.controller->status(), QStringLiteral("正在排队等待控制连接…"));
        QVERIFY(bench.controller->busy());
        QCOMPARE(bench.controller->developerModeState(), QStringLiteral("unknown"));
        bench.model.setActiveId("air");
        QVERIFY(bench.controller->iosUnsupported());
        QCOMPARE(bench.controller->iosVersion(), QStringLiteral("16.7"));
        QCOMPARE(bench.controller->developerModeState(), QStringLiteral("unknown"));
    }

    void inputWithoutASessionDoesNothing()
    {
        ControllerBench bench;
        threePhones(bench);
        bench.controller->touch("a", "down", 0.5, 0.5);
        QVERIFY(!bench.controller->sendText("a", "hi", "r1"));
        QVERIFY(!bench.controller->sendKeyboard("a", {4}));
        QVERIFY(!bench.controller->sendButton("a", 64, true));
        QVERIFY(bench.controller->sessionFor("a") == nullptr);
        QVERIFY(bench.controller->stateFor("a").isEmpty());
    }
};

QTEST_GUILESS_MAIN(ControlControllerTest)
#include "ControlControllerTest.moc"
