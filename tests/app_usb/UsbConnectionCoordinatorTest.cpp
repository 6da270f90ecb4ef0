// The connection workflow over its collaborators' stand-ins on a manual clock: the phase and
// message of each phone after each tick, along the roads a phone takes from plugged in to ready
// and the limits that end every road that does not get there.
#include "WorkflowDoubles.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;
using Failure = WorkflowProjection::Failure;

namespace {

const QString first = QStringLiteral("001");
const QString firstUdid = QStringLiteral("00008110-001a2c3e0e81801e");
const QString firstKey = QStringLiteral("00008110001A2C3E0E81801E");
const QString second = QStringLiteral("002");
const QString secondUdid = QStringLiteral("00008030-000B3D1C2A40802E");
const QString secondKey = QStringLiteral("00008030000B3D1C2A40802E");

const QString inspecting = QStringLiteral("正在检查 iPhone 信任与开发者模式…");
const QString waitingPicture = QStringLiteral("正在等待手机画面…");
const QString controlQueued = QStringLiteral("正在排队等待控制连接…");
const QString readyText = QStringLiteral("投屏和控制已就绪。");

// A phone whose driver is ready and whose inspection found nothing: the tick after the
// inspection starts its session.
void toFirstStart(WorkflowBench& bench, const QString& id = first, const QString& udid = firstUdid)
{
    bench.setPhones({wiredPhone(id, udid)});
    bench.settle();
    QCOMPARE(bench.phase(id), QStringLiteral("Checking"));
    QCOMPARE(bench.message(id), inspecting);
    bench.tick();
    QCOMPARE(bench.message(id), inspecting);
    bench.control.finishInspection(id);
    bench.settle();
    QCOMPARE(bench.phase(id), QStringLiteral("Casting"));
    QCOMPARE(bench.projection.starts.value(id), 1);
    // The session's own announcement brings the next pass at once.
    QCOMPARE(bench.message(id), waitingPicture);
}

} // namespace

class UsbConnectionCoordinatorTest : public QObject {
    Q_OBJECT

private slots:
    void keysKeepBlanksAndFindFlowsById()
    {
        QCOMPARE(UsbConnectionCoordinator::keyFor(QStringLiteral(" 0000-8110ab ")), QStringLiteral(" 00008110AB "));
        WorkflowBench bench;
        toFirstStart(bench);
        // The record lost its serial: the flow is still found by its display id.
        QCOMPARE(bench.coordinator->flowKeyFor(first, QString()), firstKey);
        QCOMPARE(bench.coordinator->flowKeyFor(QStringLiteral("009"), QString()), QString());
    }

    void roadToReady()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        QCOMPARE(bench.control.inspections, QStringList{first});
        bench.projection.stream(first);
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Controlling"));
        QCOMPARE(bench.message(first), controlQueued);
        QCOMPARE(bench.status(first).value(QStringLiteral("controlAttempts")).toInt(), 1);
        bench.tick();
        bench.control.endHandshake(first, true, QStringLiteral("控制已就绪。"));
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Ready"));
        QCOMPARE(bench.message(first), readyText);
        const QVariantMap status = bench.status(first);
        QCOMPARE(status.value(QStringLiteral("mode")).toString(), QStringLiteral("projectionAndControl"));
        QCOMPARE(status.value(QStringLiteral("devicePresent")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("driverReady")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("controlAttempts")).toInt(), 0);

        // A settled phone costs nothing further: no new status, no requests.
        QSignalSpy published(bench.coordinator.get(), &UsbConnectionCoordinator::statusesChanged);
        bench.run(10);
        QCOMPARE(published.count(), 0);
        QCOMPARE(bench.control.connects.size(), 1);
        QCOMPARE(bench.projection.starts.value(first), 1);
    }

    void controlSwitchedOff()
    {
        WorkflowBench bench;
        bench.coordinator->setControlEnabled(false);
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        // No inspection while control is off: the first tick starts the session.
        QCOMPARE(bench.phase(first), QStringLiteral("Casting"));
        QVERIFY(bench.control.inspections.isEmpty());
        bench.projection.stream(first);
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Ready"));
        QCOMPARE(bench.message(first), QStringLiteral("USB 投屏已就绪（仅投屏模式）。"));
        QCOMPARE(bench.status(first).value(QStringLiteral("mode")).toString(), QStringLiteral("projectionOnly"));

        // Switching it on again inspects nothing while mirroring but connects control; off again
        // stops the control of every listed device, AirPlay senders too.
        bench.coordinator->setControlEnabled(true);
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Controlling"));
        QVariantMap sender{{QStringLiteral("id"), QStringLiteral("003")},
                           {QStringLiteral("udid"), QStringLiteral("airplay://5A:1B")},
                           {QStringLiteral("source"), QStringLiteral("AirPlay")},
                           {QStringLiteral("state"), QStringLiteral("已连接")}};
        bench.model.setWirelessDevices({sender});
        bench.settle();
        QVERIFY(!bench.coordinator->statuses().contains(QStringLiteral("003")));
        bench.control.stopped.clear();
        bench.coordinator->setControlEnabled(false);
        QCOMPARE(bench.control.stopped.size(), 2);
        QVERIFY(bench.control.stopped.contains(QStringLiteral("003")));
        const quint64 ticks = bench.coordinator->tickCount();
        bench.coordinator->setControlEnabled(false);
        bench.settle();
        QCOMPARE(bench.coordinator->tickCount(), ticks + 1);
    }

    void twoPhonesNeedingDrivers()
    {
        WorkflowBench bench;
        for (const QString& id : {first, second})
            bench.preflight.verdicts[id] = {false, true, QStringLiteral("需要安装驱动")};
        bench.setPhones({wiredPhone(first, firstUdid), wiredPhone(second, secondUdid)});
        bench.settle();
        // Both queued in the same pass; the first run starts at its end, the second waits.
        QCOMPARE(bench.installer.runs, QStringList{firstUdid});
        QCOMPARE(bench.phase(first), QStringLiteral("Installing"));
        QCOMPARE(bench.message(first), QStringLiteral("正在自动准备驱动…"));
        QCOMPARE(bench.phase(second), QStringLiteral("Queued"));
        QCOMPARE(bench.message(second), QStringLiteral("正在排队准备 USB 驱动…"));
        bench.tick();
        QCOMPARE(bench.message(second), QStringLiteral("正在排队等待 USB 驱动准备…"));
        bench.coordinator->installerStageChanged(firstUdid, QStringLiteral("Usb"), QString());
        QCOMPARE(bench.message(first), QStringLiteral("正在准备 USB 投屏驱动…"));
        bench.coordinator->installerStageChanged(firstUdid, QStringLiteral("DriverFailed"), QStringLiteral("x"));
        QCOMPARE(bench.message(first), QStringLiteral("正在准备 USB 投屏驱动…"));

        bench.installer.running = false;
        bench.preflight.verdicts[first] = {true, false, QString()};
        bench.coordinator->installerFinished(firstUdid, QStringLiteral("Result"), QString());
        QCOMPARE(bench.phase(first), QStringLiteral("Checking"));
        QCOMPARE(bench.message(first), QStringLiteral("驱动已准备，正在检查设备…"));
        QVERIFY(bench.preflight.invalidations.contains(first));
        bench.tick();
        QCOMPARE(bench.installer.runs, (QStringList{firstUdid, secondUdid}));
        QCOMPARE(bench.phase(second), QStringLiteral("Installing"));
        QCOMPARE(bench.message(first), inspecting);
        QVERIFY(!bench.flow(firstKey).installQueued);
    }

    void installerResults_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::newRow("restart") << "Restart" << "请重启电脑。" << "Restart" << "请重启电脑。";
        QTest::newRow("store") << "StoreAction" << "请安装 Apple 支持。" << "StoreAction" << "请安装 Apple 支持。";
        QTest::newRow("disconnected") << "Disconnected" << "" << "WaitingDevice" << "等待 iPhone 重新连接…";
        QTest::newRow("busy") << "Busy" << "" << "WaitingDevice" << "其他驱动操作正在进行，稍后自动重试…";
        QTest::newRow("unexpected exit")
            << "UnexpectedExit" << "驱动准备进程异常结束，代码 3，最后阶段：Usb。" << "WaitingDevice"
            << "驱动准备进程异常结束，代码 3，最后阶段：Usb。；稍后自动重试…";
        QTest::newRow("unhealthy") << "DriverFailed" << "The TARGET DEVICE did not become HEALTHY" << "Failed"
                                   << "系统未能在驱动操作后恢复这台 iPhone。请重新插拔 USB 后重试。";
        QTest::newRow("detail") << "AppleFailed" << "Apple 支持安装失败。" << "Failed" << "Apple 支持安装失败。";
        QTest::newRow("cancelled") << "Cancelled" << "" << "Failed" << "驱动准备失败：Cancelled";
    }

    void installerResults()
    {
        QFETCH(QString, stage);
        QFETCH(QString, detail);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        WorkflowBench bench;
        bench.preflight.verdicts[first] = {false, true, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(bench.coordinator->installingFlow(), firstKey);
        bench.installer.running = false;
        bench.coordinator->installerFinished(firstUdid, stage, detail);
        QCOMPARE(bench.phase(first), phase);
        QCOMPARE(bench.message(first), message);
        // Whatever the result, the run is over: the slot is free and the phone waits for no run.
        QCOMPARE(bench.coordinator->installingFlow(), QString());
        QVERIFY(!bench.flow(firstKey).installQueued);
        if (phase == QLatin1String("WaitingDevice")) {
            bench.tick(4000);
            QCOMPARE(bench.phase(first), QStringLiteral("WaitingDevice"));
            bench.tick(1000);
            QCOMPARE(bench.installer.runs.size(), 2);
        }
        if (phase == QLatin1String("Restart")) {
            bench.run(5);
            QCOMPARE(bench.installer.runs.size(), 1);
            QCOMPARE(bench.phase(first), QStringLiteral("Restart"));
        }
    }

    void installerLimitThreeRuns()
    {
        WorkflowBench bench;
        bench.preflight.verdicts[first] = {false, true, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        for (int run = 0; run < 4; ++run) {
            bench.installer.running = false;
            bench.coordinator->installerFinished(firstUdid, QStringLiteral("Result"), QString());
            bench.tick(4000);
            bench.tick(1000);
        }
        QCOMPARE(bench.installer.runs.size(), 3);
        QCOMPARE(bench.phase(first), QStringLiteral("Failed"));
        QCOMPARE(bench.message(first), QStringLiteral("驱动准备多次失败，请检查连接后手动重试。"));
    }

    void handshakeTimeoutParks()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        bench.projection.end(first, Failure::HandshakeTimeout, QStringLiteral("握手超时"));
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Failed"));
        QCOMPARE(bench.message(first), QStringLiteral("USB 接口已打开，但手机未返回投屏握手。已完成会话清理并暂停自动重试；请重新插拔或手动重试。"));
        QVERIFY(bench.flow(firstKey).parked);
        bench.run(120);
        QCOMPARE(bench.projection.starts.value(first), 1);
        bench.coordinator->retry(first);
        bench.settle();
        QCOMPARE(bench.message(first), inspecting);
        bench.control.finishInspection(first);
        bench.settle();
        QCOMPARE(bench.projection.starts.value(first), 2);
    }

    void createFailuresRetryTwice()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        const QString created = QStringLiteral("创建投屏会话失败（-5）。");
        const auto failStarts = [&](int startsBefore) {
            for (int start = 1; start <= 3; ++start) {
                QCOMPARE(bench.projection.starts.value(first), startsBefore + start);
                bench.projection.end(first, Failure::CreateFailed, created);
                bench.settle();
                if (start < 3) {
                    // The next start keeps its distance from the last one.
                    QCOMPARE(bench.phase(first), QStringLiteral("Casting"));
                    bench.tick(3000);
                    QCOMPARE(bench.projection.starts.value(first), startsBefore + start);
                    bench.tick(1000);
                }
            }
        };
        failStarts(0);
        QCOMPARE(bench.phase(first), QStringLiteral("Failed"));
        QCOMPARE(bench.message(first), created + QStringLiteral(" 30 秒后自动重试。"));
        for (int retry = 1; retry <= 2; ++retry) {
            bench.run(29);
            QCOMPARE(bench.phase(first), QStringLiteral("Failed"));
            bench.run(2);
            QCOMPARE(bench.flow(firstKey).autoRetries, retry);
            QCOMPARE(bench.phase(first), QStringLiteral("Casting"));
            failStarts(3 * retry);
        }
        QCOMPARE(bench.message(first), created + QStringLiteral(" 自动重试已结束，可手动重试。"));
        bench.run(120);
        QCOMPARE(bench.phase(first), QStringLiteral("Failed"));
        QCOMPARE(bench.projection.starts.value(first), 9);
    }

    void noPictureStopsOnceAndTheNextStartHasItsOwnTime()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        bench.run(90);
        QCOMPARE(bench.projection.stops.value(first), 0);
        bench.tick();
        QCOMPARE(bench.projection.stops.value(first), 1);
        // The stop winds down over several ticks; it is asked for once and no tick loop follows.
        for (int second = 0; second < 5; ++second) {
            bench.tick();
            QCOMPARE(bench.settle(), quint64(0));
        }
        QCOMPARE(bench.projection.stops.value(first), 1);
        bench.projection.end(first, Failure::None, QStringLiteral("投屏已停止。"));
        bench.settle();
        QCOMPARE(bench.projection.starts.value(first), 2);
        bench.run(30);
        QCOMPARE(bench.projection.stops.value(first), 1);
        QCOMPARE(bench.message(first), waitingPicture);
        bench.run(61);
        QCOMPARE(bench.projection.stops.value(first), 2);
    }

    void recoveryOutcomes_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("replug");
        QTest::newRow("accepted") << 0 << "ReDetecting" << "等待 USB 重新枚举…" << false;
        QTest::newRow("failed") << 1 << "UserAction" << "请重新插拔这台 iPhone；连接后会自动继续。管理员授权已取消，无法自动重连 USB 端口。" << true;
        QTest::newRow("unlaunchable") << 2 << "UserAction" << "请重新插拔这台 iPhone；连接后会自动继续。缺少 USB 端口重连辅助程序。" << true;
        QTest::newRow("refused") << 3 << "UserAction" << "请重新插拔这台 iPhone；检测到设备重新连接后会自动继续。" << true;
    }

    void recoveryOutcomes()
    {
        QFETCH(int, road);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        QFETCH(bool, replug);
        WorkflowBench bench;
        bench.preflight.verdicts[first] = {false, true, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        bench.recovery.accepts = road != 3;
        if (road == 2)
            bench.recovery.onRestart = [&](const QString& serial) {
                bench.recovery.busy = false;
                bench.coordinator->recoveryFinished(serial, QStringLiteral("Failed"), QStringLiteral("缺少 USB 端口重连辅助程序。"));
            };
        bench.installer.running = false;
        bench.coordinator->installerFinished(firstUdid, QStringLiteral("Replug"), QString());
        if (road == 0 || road == 1) {
            QCOMPARE(bench.phase(first), QStringLiteral("Recovering"));
            QCOMPARE(bench.message(first), QStringLiteral("正在自动重新连接 USB 设备…"));
            bench.tick();
            QCOMPARE(bench.phase(first), QStringLiteral("Recovering"));
            bench.recovery.busy = false;
            bench.coordinator->recoveryFinished(firstUdid, road == 0 ? QStringLiteral("Accepted") : QStringLiteral("Failed"),
                                                QStringLiteral("管理员授权已取消，无法自动重连 USB 端口。"));
        }
        QCOMPARE(bench.phase(first), phase);
        QCOMPARE(bench.message(first), message);
        QCOMPARE(bench.flow(firstKey).replugRequired, replug);
        if (road == 0) {
            // The phone never came back re-enumerated: after 30 s it asks for a replug.
            bench.run(29);
            QCOMPARE(bench.phase(first), QStringLiteral("ReDetecting"));
            bench.tick();
            QCOMPARE(bench.phase(first), QStringLiteral("UserAction"));
            QCOMPARE(bench.message(first), QStringLiteral("设备未能自动重新枚举，请重新插拔这台 iPhone；连接后会自动继续。"));
        } else {
            bench.tick();
            QCOMPARE(bench.message(first), QStringLiteral("请重新插拔这台 iPhone；驱动就绪后会自动继续。"));
        }
        // Unplugged and plugged in again: the workflow goes on from the start.
        bench.setPhones({});
        bench.tick();
        QVERIFY(!bench.coordinator->statuses().contains(first));
        bench.run(20);
        QVERIFY(bench.coordinator->flowTable().contains(firstKey));
        bench.preflight.verdicts[first] = {true, false, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(bench.message(first), inspecting);
    }

    void unsupportedIosIsProjectionOnly()
    {
        WorkflowBench bench;
        bench.setPhones({wiredPhone(first, firstUdid, 1, QStringLiteral("16.7"))});
        bench.settle();
        bench.control.finishInspection(first);
        bench.settle();
        bench.projection.stream(first);
        bench.control.set(first, QStringLiteral("active"), true);
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("ProjectionOnly"));
        QCOMPARE(bench.message(first), QStringLiteral("当前 iOS 版本为 16.7，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。"));
        // The bridge that still runs is asked to stop once while it winds down.
        bench.run(5);
        QCOMPARE(bench.control.stopped, QStringList{first});
        QVERIFY(bench.control.connects.isEmpty());
        bench.control.set(first, QStringLiteral("active"), false);
        bench.run(2);
        bench.control.set(first, QStringLiteral("active"), true);
        bench.run(2);
        QCOMPARE(bench.control.stopped, (QStringList{first, first}));
    }

    void retryWhileMirroring_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::newRow("16.7") << "16.7" << "ProjectionOnly" << "当前 iOS 版本为 16.7，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。";
        QTest::newRow("17.0") << "17.0" << "Controlling" << "正在重新检查 USB 控制…";
        QTest::newRow("empty") << "" << "Controlling" << "正在重新检查 USB 控制…";
    }

    void retryWhileMirroring()
    {
        QFETCH(QString, version);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        WorkflowBench bench;
        bench.coordinator->setControlEnabled(false);
        bench.setPhones({wiredPhone(first, firstUdid, 1, version)});
        bench.settle();
        bench.projection.stream(first);
        bench.settle();
        bench.coordinator->setControlEnabled(true);
        bench.control.connects.clear();
        bench.coordinator->retry(first);
        QCOMPARE(bench.phase(first), phase);
        QCOMPARE(bench.message(first), message);
        QCOMPARE(bench.control.connects.size(), phase == QLatin1String("Controlling") ? 1 : 0);
    }

    void threeControlRequestsThenGiveUp()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        bench.projection.stream(first);
        bench.settle();
        QCOMPARE(bench.control.connects.size(), 1);
        QCOMPARE(bench.message(first), controlQueued);
        // Each handshake takes a second and fails; a new request waits 1.5 s into "Controlling".
        const QString failed = QStringLiteral("桥接未就绪");
        bench.tick(1000);
        bench.control.endHandshake(first, false, failed);
        bench.settle();
        QCOMPARE(bench.control.connects.size(), 1);
        QCOMPARE(bench.message(first), controlQueued);
        bench.tick(500);
        QCOMPARE(bench.control.connects.size(), 2);
        bench.tick(1000);
        bench.control.endHandshake(first, false, failed);
        bench.settle();
        QCOMPARE(bench.control.connects.size(), 3);
        QCOMPARE(bench.status(first).value(QStringLiteral("controlAttempts")).toInt(), 3);
        bench.tick(1000);
        bench.control.endHandshake(first, false, failed);
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("ProjectionOnly"));
        QCOMPARE(bench.message(first), QStringLiteral("投屏正常，USB 控制暂未连接：桥接未就绪。请查看控制诊断后手动重试。"));
        bench.run(30);
        QCOMPARE(bench.control.connects.size(), 3);
        QCOMPARE(bench.phase(first), QStringLiteral("ProjectionOnly"));
        // A phone that becomes ready after all still turns "Ready".
        bench.control.set(first, QStringLiteral("ready"), true);
        bench.tick();
        QCOMPARE(bench.phase(first), QStringLiteral("Ready"));
    }

    void absences()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        bench.projection.end(first, Failure::None, QString());
        bench.settle();
        const QVariantList present = bench.wired;
        bench.setPhones({});
        bench.settle();
        QVERIFY(!bench.coordinator->statuses().contains(first));
        bench.run(7);
        bench.setPhones(present);
        bench.settle();
        QVERIFY(bench.coordinator->statuses().contains(first));
        QCOMPARE(bench.flow(firstKey).startAttempts, 1);

        bench.setPhones({});
        bench.settle();
        bench.run(9);
        QVERIFY(!bench.coordinator->flowTable().contains(firstKey));
        bench.setPhones(present);
        bench.settle();
        QCOMPARE(bench.flow(firstKey).startAttempts, 0);
        QCOMPARE(bench.message(first), inspecting);
    }

    void newEpochStartsAfresh()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        bench.projection.end(first, Failure::FirstFrameTimeout, QString());
        bench.settle();
        QVERIFY(bench.flow(firstKey).parked);
        bench.setPhones({wiredPhone(first, firstUdid, 2)});
        bench.settle();
        QVERIFY(!bench.flow(firstKey).parked);
        QCOMPARE(bench.flow(firstKey).connectionEpoch, quint64(2));
        QVERIFY(bench.control.stopped.contains(first));
        QVERIFY(bench.preflight.invalidations.contains(first));
        QCOMPARE(bench.message(first), inspecting);
    }

    void reenumeratingKeepsTheFlow()
    {
        WorkflowBench bench;
        toFirstStart(bench);
        QVariantMap phone = wiredPhone(first, firstUdid);
        phone.insert(QStringLiteral("presence"), QStringLiteral("Reenumerating"));
        bench.setPhones({phone});
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("ReDetecting"));
        QCOMPARE(bench.message(first), QStringLiteral("等待该手机 USB 重新枚举，保留当前设备…"));
    }

    void stopWhileQueuedThenRetry()
    {
        WorkflowBench bench;
        bench.installer.running = true; // someone else's run holds the installer
        bench.preflight.verdicts[first] = {false, true, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(bench.phase(first), QStringLiteral("Queued"));
        QCOMPARE(bench.coordinator->queuedInstalls(), QList<QString>{firstKey});
        bench.coordinator->stop(first);
        QCOMPARE(bench.phase(first), QStringLiteral("Stopped"));
        QCOMPARE(bench.message(first), QStringLiteral("已手动停止。"));
        QVERIFY(bench.coordinator->queuedInstalls().isEmpty());
        QVERIFY(!bench.flow(firstKey).installQueued);
        QCOMPARE(bench.installer.cancels, 0);
        bench.installer.running = false;
        bench.run(3);
        QVERIFY(bench.installer.runs.isEmpty());
        QCOMPARE(bench.phase(first), QStringLiteral("Stopped"));

        bench.coordinator->retry(first);
        bench.settle();
        QCOMPARE(bench.installer.runs, QStringList{firstUdid});
        QCOMPARE(bench.phase(first), QStringLiteral("Installing"));
    }

    void stopWhileInstallingCancels()
    {
        WorkflowBench bench;
        bench.preflight.verdicts[first] = {false, true, QString()};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        bench.coordinator->stop(first);
        QCOMPARE(bench.installer.cancels, 1);
        bench.installer.running = false;
        bench.coordinator->installerFinished(firstUdid, QStringLiteral("Cancelled"), QString());
        QCOMPARE(bench.phase(first), QStringLiteral("Stopped"));
        QCOMPARE(bench.coordinator->installingFlow(), QString());
        QVERIFY(!bench.flow(firstKey).installQueued);
    }

    void stopWithoutFlowCreatesAParkedOne()
    {
        WorkflowBench bench;
        bench.coordinator->stop(first);
        QVERIFY(bench.coordinator->flowTable().isEmpty());
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.coordinator->stop(first);
        QVERIFY(bench.flow(firstKey).parked);
        QCOMPARE(bench.phase(first), QStringLiteral("Stopped"));
        bench.settle();
        QVERIFY(bench.control.inspections.isEmpty());
    }

    void burstOfChangesIsOneTick()
    {
        WorkflowBench bench;
        for (int change = 0; change < 10; ++change)
            bench.coordinator->scheduleTick();
        QCOMPARE(bench.settle(), quint64(1));
    }

    void preflightTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "UserAction" << "正在检查 iPhone 投屏驱动…";
        QTest::newRow("probing") << "正在检测 libusb 设备…" << "Checking" << "正在检测 libusb 设备…";
        QTest::newRow("problem") << "请信任此电脑。" << "UserAction" << "请信任此电脑。";
    }

    void preflightTexts()
    {
        QFETCH(QString, status);
        QFETCH(QString, phase);
        QFETCH(QString, message);
        WorkflowBench bench;
        bench.preflight.verdicts[first] = {false, false, status};
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(bench.phase(first), phase);
        QCOMPARE(bench.message(first), message);
        QCOMPARE(bench.status(first).value(QStringLiteral("driverReady")).toBool(), false);
    }

    void unknownEnvironmentWaits()
    {
        WorkflowBench bench;
        bench.drivers.known = false;
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(bench.message(first), QStringLiteral("正在后台检查 Apple USB 驱动环境…"));
    }

    void setPhonePublishesOnlyChanges()
    {
        WorkflowBench bench;
        QSignalSpy published(bench.coordinator.get(), &UsbConnectionCoordinator::statusesChanged);
        bench.setPhones({wiredPhone(first, firstUdid)});
        bench.settle();
        QCOMPARE(published.count(), 1);
        bench.control.busy = true; // the inspection is under way
        bench.control.set(first, QStringLiteral("busy"), true);
        bench.tick();
        QCOMPARE(published.count(), 1);
        QCOMPARE(bench.message(first), inspecting);
    }
};

QTEST_GUILESS_MAIN(UsbConnectionCoordinatorTest)
#include "UsbConnectionCoordinatorTest.moc"
