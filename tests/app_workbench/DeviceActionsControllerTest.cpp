// Device actions over the recording control with timers on a clock the test advances: the
// eleven actions and their exact timings read from the double's time stamps, the refusals of a
// run, each phone's failures, and the release that is tried again until the phone has it.
#include "ControlDoublesFixture.h"

#include "workbench/DeviceActionsController.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {

struct Press {
    qint64 at;
    int usage;
    bool down;
};

struct Actions : ControlDoubles {
    explicit Actions(const QStringList& readyIds = {"001", "002", "003", "004"}) : ControlDoubles(readyIds)
    {
        actions = std::make_unique<DeviceActionsController>(&model, &control, &log, nullptr, &timers);
    }
    ~Actions() { actions.reset(); }

    QList<Press> presses(const QString& id) const
    {
        QList<Press> found;
        for (const ControlCall& call : control.callsFor(id, QStringLiteral("button")))
            found.append({call.at, call.usage, call.action == QLatin1String("down")});
        return found;
    }

    // Results as "001 1 已发送".
    QStringList results() const
    {
        QStringList lines;
        for (const QVariant& entry : actions->results()) {
            const QVariantMap map = entry.toMap();
            // Exactly the three keys of a result entry.
            if (map.size() != 3)
                lines << QStringLiteral("entry with keys %1").arg(map.keys().join(','));
            lines << QStringLiteral("%1 %2 %3").arg(map.value("id").toString(), map.value("success").toBool() ? "1" : "0",
                                                     map.value("message").toString());
        }
        return lines;
    }

    std::unique_ptr<DeviceActionsController> actions;
};

QString pressesText(const QList<Press>& presses)
{
    QStringList parts;
    for (const Press& press : presses)
        parts << QStringLiteral("%1:%2:%3").arg(press.at).arg(press.usage, 0, 16).arg(press.down ? "down" : "up");
    return parts.join(' ');
}

} // namespace

class DeviceActionsControllerTest : public QObject {
    Q_OBJECT

private slots:
    void theElevenActionsAreKnownByTheirExactNames()
    {
        Actions bench;
        for (const char* name : {"home", "appSwitcher", "volumeUp", "volumeDown", "lock", "arrowUp", "arrowDown", "arrowLeft",
                                 "arrowRight", "controlCenter", "notifications"})
            QVERIFY2(bench.actions->supports(name), name);
        for (const char* name : {"Home", "HOME", "appswitcher", "power", "", " home", "volumeup"})
            QVERIFY2(!bench.actions->supports(name), name);
    }

    void buttonsAreHeldForTheirTimes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("presses");
        QTest::addColumn<int>("lastsMs");
        QTest::newRow("home") << "home" << "0:40:down 60:40:up" << 60;
        QTest::newRow("volumeUp") << "volumeUp" << "0:e9:down 60:e9:up" << 60;
        QTest::newRow("volumeDown") << "volumeDown" << "0:ea:down 60:ea:up" << 60;
        QTest::newRow("lock") << "lock" << "0:30:down 500:30:up" << 500;
        QTest::newRow("appSwitcher") << "appSwitcher" << "0:40:down 60:40:up 160:40:down 220:40:up" << 220;
    }

    void buttonsAreHeldForTheirTimes()
    {
        QFETCH(QString, action);
        QFETCH(QString, presses);
        QFETCH(int, lastsMs);
        Actions bench;
        bench.model.setActiveId("002");
        QCOMPARE(bench.actions->targetIds(), QStringList{"002"});
        bench.actions->execute(action);
        QVERIFY(bench.actions->busy());
        QCOMPARE(bench.actions->status(), QStringLiteral("正在向 1 台设备发送手势…"));
        bench.timers.advance(lastsMs - 1);
        QVERIFY(bench.results().isEmpty());
        bench.timers.advance(1);
        QCOMPARE(pressesText(bench.presses("002")), presses);
        QCOMPARE(bench.results(), QStringList{"002 1 已发送"});
        QVERIFY(!bench.actions->busy());
        QCOMPARE(bench.actions->status(), QStringLiteral("已发送到 1 台设备；未就绪设备已跳过"));
        QCOMPARE(bench.logged("设备操作 002"), QStringList{action + " sent"});
        QCOMPARE(bench.timers.pending(), 0);
    }

    void gesturesSwipeInEighteenStepsOfSixteenMs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("arrowUp") << "arrowUp" << QPointF(0.5, 0.75) << QPointF(0.5, 0.25);
        QTest::newRow("arrowDown") << "arrowDown" << QPointF(0.5, 0.25) << QPointF(0.5, 0.75);
        QTest::newRow("arrowLeft") << "arrowLeft" << QPointF(0.75, 0.5) << QPointF(0.25, 0.5);
        QTest::newRow("arrowRight") << "arrowRight" << QPointF(0.25, 0.5) << QPointF(0.75, 0.5);
        QTest::newRow("controlCenter") << "controlCenter" << QPointF(0.92, 0.005) << QPointF(0.92, 0.62);
        QTest::newRow("notifications") << "notifications" << QPointF(0.08, 0.005) << QPointF(0.08, 0.62);
    }

    void gesturesSwipeInEighteenStepsOfSixteenMs()
    {
        QFETCH(QString, action);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        Actions bench;
        bench.actions->executeFor("003", action);
        bench.timers.advance(1000);
        const QList<ControlCall> touches = bench.control.callsFor("003", "touch");
        QCOMPARE(touches.size(), 20);
        QCOMPARE(touches.first().action, QStringLiteral("down"));
        QCOMPARE(touches.first().at, 0);
        QCOMPARE(QPointF(touches.first().x, touches.first().y), from);
        for (int step = 1; step <= 18; ++step) {
            const ControlCall& move = touches[step];
            QCOMPARE(move.action, QStringLiteral("move"));
            QCOMPARE(move.at, qint64(16 * step));
            const double t = step / 18.0;
            QVERIFY(qAbs(move.x - (from.x() + (to.x() - from.x()) * t)) < 1e-12);
            QVERIFY(qAbs(move.y - (from.y() + (to.y() - from.y()) * t)) < 1e-12);
        }
        // The last move lands on the end point exactly; the up follows in the same tick.
        QCOMPARE(touches[18].x, to.x());
        QCOMPARE(touches[18].y, to.y());
        QCOMPARE(touches[19].action, QStringLiteral("up"));
        QCOMPARE(touches[19].at, 288);
        QCOMPARE(QPointF(touches[19].x, touches[19].y), to);
        QCOMPARE(bench.results(), QStringList{"003 1 已发送"});
        QCOMPARE(bench.logged("设备操作 003"), QStringList{action + " sent"});
        QCOMPARE(bench.timers.pending(), 0);
    }

    void anUnreadyPhoneIsListedFirstAndTheOthersGoOn()
    {
        Actions bench({"002"});
        QVariantList records = fourPhones();
        records[0] = with(records[0].toMap(), "state", QStringLiteral("连接中断"));
        bench.model.setDevices(records);
        bench.model.setSelection({"001", "002"});
        bench.actions->execute("home");
        QCOMPARE(bench.results(), QStringList{"001 0 设备已断开"});
        QVERIFY(bench.control.callsFor("001", "button").isEmpty());
        bench.timers.advance(59);
        QCOMPARE(bench.results().size(), 1);
        bench.timers.advance(1);
        QCOMPARE(bench.results(), (QStringList{"001 0 设备已断开", "002 1 已发送"}));
        QCOMPARE(bench.actions->status(), QStringLiteral("已发送到 1 台设备；未就绪设备已跳过"));
    }

    void failuresOfARun_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("logged");
        const QString allUnready = QStringLiteral("所选设备均不可控制；已逐台列出原因");
        const QString sentNone = QStringLiteral("已发送到 0 台设备；未就绪设备已跳过");
        QTest::newRow("unready, connection interrupted")
            << "home" << "连接中断" << false << "" << QStringList{"001 0 设备已断开"} << allUnready << QStringList{};
        QTest::newRow("unready, otherwise")
            << "lock" << "仅投屏" << false << "" << QStringList{"001 0 请先完成 USB 控制准备"} << allUnready << QStringList{};
        QTest::newRow("press refused")
            << "volumeUp" << "可控制" << true << "press" << QStringList{"001 0 系统按键发送失败，请检查控制连接"} << allUnready
            << QStringList{};
        QTest::newRow("release refused")
            << "home" << "可控制" << true << "release" << QStringList{"001 0 操作发送失败或控制连接已断开"} << sentNone
            << QStringList{"home failed"};
        QTest::newRow("appSwitcher's second press refused")
            << "appSwitcher" << "可控制" << true << "second press" << QStringList{"001 0 操作发送失败或控制连接已断开"} << sentNone
            << QStringList{"appSwitcher failed"};
        QTest::newRow("unready in the middle of a gesture")
            << "notifications" << "可控制" << true << "unready after 5 steps" << QStringList{"001 0 操作发送失败或控制连接已断开"}
            << sentNone << QStringList{"notifications failed"};
    }

    void failuresOfARun()
    {
        QFETCH(QString, action);
        QFETCH(QString, state);
        QFETCH(bool, ready);
        QFETCH(QString, refuse);
        QFETCH(QStringList, results);
        QFETCH(QString, status);
        QFETCH(QStringList, logged);
        Actions bench(ready ? QStringList{"001"} : QStringList{});
        bench.model.setDevices(fourPhones(state));
        int presses = 0;
        bench.control.refuseButtons("001", [&](bool down) {
            presses += down ? 1 : 0;
            return (refuse == "press" && down) || (refuse == "release" && !down) || (refuse == "second press" && down && presses == 2);
        });
        bench.actions->executeFor("001", action);
        if (refuse == "unready after 5 steps") {
            bench.timers.advance(16 * 5);
            bench.control.setReady("001", false);
        }
        bench.timers.advance(1000);
        QCOMPARE(bench.results(), results);
        QCOMPARE(bench.actions->status(), status);
        QVERIFY(!bench.actions->busy());
        QCOMPARE(bench.logged("设备操作 001"), logged);
        const QList<ControlCall> touches = bench.control.callsFor("001", "touch");
        QVERIFY(std::none_of(touches.begin(), touches.end(), [](const ControlCall& call) { return call.action == "up"; }));
        if (refuse == "unready after 5 steps")
            QCOMPARE(touches.size(), 6);
        if (refuse == "second press")
            QCOMPARE(pressesText(bench.presses("001")), QStringLiteral("0:40:down 60:40:up 160:40:down"));
    }

    void aRefusedReleaseIsTriedAgainUntilThePhoneHasIt()
    {
        Actions bench;
        int refusals = 3;
        bench.control.refuseButtons("001", [&](bool down) { return !down && refusals-- > 0; });
        bench.actions->executeFor("001", "lock");
        bench.timers.advance(500);
        // The run reports the refusal at once; the button stays held on the phone until released.
        QCOMPARE(bench.results(), QStringList{"001 0 操作发送失败或控制连接已断开"});
        QVERIFY(!bench.actions->busy());
        bench.timers.advance(1000);
        QCOMPARE(pressesText(bench.presses("001")), QStringLiteral("0:30:down 500:30:up 560:30:up 620:30:up 680:30:up"));
        QVERIFY(bench.control.calls.last().accepted);
        QCOMPARE(bench.timers.pending(), 0);
        QCOMPARE(bench.results().size(), 1);
    }

    void aNewPressOfTheButtonTakesOverFromTheRetries_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("presses");
        // The same button pressed again: its own release ends the hold, no retry comes between.
        QTest::newRow("the same button") << "home" << "0:40:down 60:40:up 120:40:up 120:40:down 180:40:up";
        // Another button: the first is still held on the phone until a retry releases it.
        QTest::newRow("another button") << "volumeUp" << "0:40:down 60:40:up 120:40:up 120:e9:down 180:40:up 180:e9:up";
    }

    void aNewPressOfTheButtonTakesOverFromTheRetries()
    {
        QFETCH(QString, next);
        QFETCH(QString, presses);
        Actions bench;
        bool refuse = true;
        bench.control.refuseButtons("001", [&](bool down) { return !down && refuse; });
        bench.actions->executeFor("001", "home");
        bench.timers.advance(60 + 60);
        refuse = false;
        bench.actions->executeFor("001", next);
        bench.timers.advance(1000);
        QCOMPARE(pressesText(bench.presses("001")), presses);
        QCOMPARE(bench.timers.pending(), 0);
    }

    void releaseRetriesEndWhenThePhoneIsNoLongerReady()
    {
        Actions bench;
        bench.control.refuseButtons("001", [](bool down) { return !down; });
        bench.actions->executeFor("001", "appSwitcher");
        bench.timers.advance(60 + 60 * 2);
        bench.control.setReady("001", false);
        bench.timers.advance(1000);
        // No second press after a refused first release, and no retry once the phone is gone.
        QCOMPARE(pressesText(bench.presses("001")), QStringLiteral("0:40:down 60:40:up 120:40:up 180:40:up"));
        QCOMPARE(bench.timers.pending(), 0);
        QCOMPARE(bench.results(), QStringList{"001 0 操作发送失败或控制连接已断开"});
    }

    void refusalsOfAWholeRunChangeOnlyTheStatus()
    {
        Actions bench;
        bench.model.setSelection({"001", "002"});
        bench.actions->execute("home");
        QCOMPARE(bench.actions->status(), QStringLiteral("正在向 2 台设备发送手势…"));
        bench.timers.advance(60);
        const QStringList firstResults = bench.results();
        QCOMPARE(firstResults, (QStringList{"001 1 已发送", "002 1 已发送"}));

        bench.actions->execute("lock");
        bench.timers.advance(10);
        QSignalSpy changed(bench.actions.get(), &DeviceActionsController::changed);
        const qsizetype calls = bench.control.calls.size();
        bench.actions->execute("home");
        QCOMPARE(bench.actions->status(), QStringLiteral("上一组操作仍在执行"));
        QCOMPARE(changed.count(), 1);
        bench.actions->executeFor("003", "home");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bench.control.calls.size(), calls);
        bench.timers.advance(490);
        QVERIFY(!bench.actions->busy());

        const QStringList lockResults = bench.results();
        QCOMPARE(lockResults, (QStringList{"001 1 已发送", "002 1 已发送"}));
        bench.actions->execute("Home");
        QCOMPARE(bench.actions->status(), QStringLiteral("当前 USB 控制桥未开放该系统按键"));
        // Cleared, the selection falls back on the active phone; without phones nothing is left.
        bench.model.clearSelection();
        QCOMPARE(bench.actions->targetIds(), QStringList{bench.model.activeId()});
        bench.actions->executeFor("", "home");
        QCOMPARE(bench.actions->status(), QStringLiteral("请先连接并选择目标设备"));
        bench.actions->execute("lock");
        bench.timers.advance(500);
        const QStringList lastResults = bench.results();
        bench.model.setDevices({});
        QVERIFY(bench.actions->targetIds().isEmpty());
        QVERIFY(bench.actions->targets().isEmpty());
        bench.actions->execute("home");
        QCOMPARE(bench.actions->status(), QStringLiteral("请先连接并选择目标设备"));
        QCOMPARE(bench.results(), lastResults);
        QCOMPARE(bench.control.calls.size(), calls + 4);
    }

    void targetsFollowTheSelectionOrTheActivePhone()
    {
        Actions bench({"001", "003"});
        QSignalSpy changed(bench.actions.get(), &DeviceActionsController::changed);
        bench.model.setActiveId("002");
        QCOMPARE(bench.actions->targetIds(), QStringList{"002"});
        QCOMPARE(bench.actions->readyCount(), 0);
        bench.model.setSelection({"003", "001", "004"});
        QCOMPARE(bench.actions->targetIds(), (QStringList{"003", "001", "004"}));
        QCOMPARE(bench.actions->readyCount(), 2);
        const QVariantList targets = bench.actions->targets();
        QCOMPARE(targets.size(), 3);
        QCOMPARE(targets[0].toMap(), (QVariantMap{{"id", "003"}, {"name", "iPhone 3"}, {"state", "可控制"}, {"ready", true}}));
        QCOMPARE(targets[2].toMap().value("ready").toBool(), false);
        bench.control.setReady("004", true);
        QCOMPARE(bench.actions->readyCount(), 3);
        QVERIFY(changed.count() >= 3);
        // A record without a name passes on an empty value.
        QVariantList records = fourPhones();
        QVariantMap unnamed = records[0].toMap();
        unnamed.remove("name");
        records[0] = unnamed;
        bench.model.setDevices(records);
        QCOMPARE(bench.actions->targets()[1].toMap().value("name"), QVariant());
    }
};

QTEST_GUILESS_MAIN(DeviceActionsControllerTest)
#include "DeviceActionsControllerTest.moc"
