// Synchronized control over the recording control: the switch and its refusals, selection
// changes, the report of each "down" with its exact texts and diagnostic lines, and the router
// kept in step with the device list and the control's readiness.
#include "ControlDoublesFixture.h"

#include "workbench/SynchronizedControlController.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {

const QString Refused = QStringLiteral("请先选中至少两台可控制的手机，再开启群控");
const QString OffStatus = QStringLiteral("群控已关闭；选中至少两台可控制手机后，点击全选左侧的群控开关开启");
const QString NotSent = QStringLiteral("未发送触控：当前设备控制未就绪，或另一窗口的触控尚未结束");

QString onStatus(int selected, int ready)
{
    return QStringLiteral("已选目标 %1 台，可控 %2 台。当前操作窗口会同步到其他选中的可控设备；操作窗口无需加入多选。请保持各手机处于相同页面。")
        .arg(selected)
        .arg(ready);
}

struct Sync : ControlDoubles {
    explicit Sync(const QStringList& readyIds = {"001", "002", "003", "004"}) : ControlDoubles(readyIds)
    {
        sync = std::make_unique<SynchronizedControlController>(&model, &control);
        QObject::connect(sync.get(), &SynchronizedControlController::diagnostic, [this](const QString& line) { lines << line; });
    }
    ~Sync() { sync.reset(); }

    // Selects the ids and switches synchronization on, leaving no lines or touches behind.
    void switchOn(const QStringList& ids)
    {
        model.setSelection(ids);
        sync->setEnabled(true);
        QVERIFY(sync->enabled());
        lines.clear();
    }

    std::unique_ptr<SynchronizedControlController> sync;
    QStringList lines;
};

} // namespace

class SynchronizedControlControllerTest : public QObject {
    Q_OBJECT

private slots:
    void switchingOnNeedsTwoSelectedReadyPhones_data()
    {
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("one selected") << QStringList{"001", "002"} << QStringList{"001"};
        QTest::newRow("none selected") << QStringList{"001", "002"} << QStringList{};
        QTest::newRow("three selected, one ready") << QStringList{"002"} << QStringList{"001", "002", "003"};
    }

    void switchingOnNeedsTwoSelectedReadyPhones()
    {
        QFETCH(QStringList, ready);
        QFETCH(QStringList, selected);
        Sync bench(ready);
        bench.model.setSelection(selected);
        bench.lines.clear();
        QVERIFY(!bench.sync->canEnable());
        QSignalSpy changed(bench.sync.get(), &SynchronizedControlController::changed);
        bench.sync->setEnabled(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!bench.sync->enabled());
        QCOMPARE(bench.sync->lastMessage(), Refused);
        QCOMPARE(bench.sync->status(), OffStatus);
        QVERIFY(bench.lines.isEmpty());
    }

    void switchingToTheCurrentValueDoesNothing()
    {
        Sync bench;
        QSignalSpy changed(bench.sync.get(), &SynchronizedControlController::changed);
        bench.sync->setEnabled(false);
        bench.switchOn({"001", "002"});
        const int afterOn = changed.count();
        bench.sync->setEnabled(true);
        QCOMPARE(changed.count(), afterOn);
        QVERIFY(bench.lines.isEmpty());
    }

    void switchingOnAndOffWritesItsLineAndEndsTheGesture()
    {
        Sync bench;
        bench.model.setSelection({"001", "003"});
        QVERIFY(bench.sync->canEnable());
        bench.lines.clear();
        bench.sync->setEnabled(true);
        QCOMPARE(bench.lines, QStringList{"event=sync_toggle enabled=1 selected=001,003 ready=2"});
        QCOMPARE(bench.sync->status(), onStatus(2, 2));
        bench.sync->touch("001", "down", 0.25, 0.5);
        bench.sync->touch("001", "move", 0.5, 0.5);
        bench.sync->setEnabled(false);
        QCOMPARE(bench.touches(), (QStringList{"001 down 0.25 0.5", "003 down 0.25 0.5", "001 move 0.5 0.5", "003 move 0.5 0.5",
                                               "001 up 0.5 0.5", "003 up 0.5 0.5"}));
        QCOMPARE(bench.lines.last(), QStringLiteral("event=sync_toggle enabled=0 selected=001,003 ready=2"));
        QVERIFY(bench.sync->lastMessage().isEmpty());
        QVERIFY(bench.sync->lastTargetIds().isEmpty());
        QVERIFY(bench.sync->router().sourceId.isEmpty());
    }

    void deselectingDownToOnePhoneSwitchesOffAndEndsTheGesture()
    {
        Sync bench;
        bench.switchOn({"001", "002"});
        bench.sync->touch("002", "down", 0.5, 0.5);
        bench.model.setSelection({"002"});
        QVERIFY(!bench.sync->enabled());
        QCOMPARE(bench.touches().mid(2), (QStringList{"002 up 0.5 0.5", "001 up 0.5 0.5"}));
        QCOMPARE(bench.lines.last(), QStringLiteral("event=sync_selection selected=002 enabled=0"));
        QVERIFY(bench.lines.filter(QStringLiteral("sync_toggle")).isEmpty());
        QVERIFY(bench.sync->lastSourceId().isEmpty());
    }

    void aChangedSelectionEndsTheGestureAnUnchangedOneDoesNot_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("synchronization on") << true;
        QTest::newRow("synchronization off") << false;
    }

    void aChangedSelectionEndsTheGestureAnUnchangedOneDoesNot()
    {
        QFETCH(bool, enabled);
        Sync bench;
        bench.model.setSelection({"001", "002", "003"});
        if (enabled)
            bench.switchOn({"001", "002", "003"});
        bench.sync->touch("001", "down", 0.5, 0.5);
        const qsizetype sent = bench.touches().size();
        emit bench.model.selectedIdsChanged();
        QCOMPARE(bench.touches().size(), sent);
        QCOMPARE(bench.sync->router().sourceId, QStringLiteral("001"));
        // A signal of the same list still clears the report and writes the line.
        QVERIFY(bench.sync->lastSourceId().isEmpty());
        QCOMPARE(bench.lines.last(), QStringLiteral("event=sync_selection selected=001,002,003 enabled=%1").arg(enabled ? 1 : 0));
        // The same ids in another order are another selection.
        bench.model.setSelection({"002", "001", "003"});
        QVERIFY(bench.sync->router().sourceId.isEmpty());
        QCOMPARE(bench.touches().size(), sent + (enabled ? 3 : 1));
        QVERIFY(bench.touches().last().contains(QStringLiteral(" up 0.5 0.5")));
        QCOMPARE(bench.sync->enabled(), enabled);
    }

    void eachDownIsReported_data()
    {
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");

        const QStringList all{"001", "002", "003", "004"};
        QTest::newRow("switch off, ready phone")
            << all << QStringList{"002", "003"} << false << QStringList{"001"} << "仅发送到 001；同步开关未开启"
            << "event=sync_touch enabled=0 source=001 selected=002,003 targets=001 skipped=002（未接收）,003（未接收）";
        QTest::newRow("switch on, 003 not ready")
            << QStringList{"001", "002"} << QStringList{"001", "002", "003"} << true << QStringList{"001", "002"}
            << "本次触控已分发到 2 台：001、002；跳过 003（控制未就绪）"
            << "event=sync_touch enabled=1 source=001 selected=001,002,003 targets=001,002 skipped=003（控制未就绪）";
        QTest::newRow("switch on, the source outside the selection")
            << all << QStringList{"002", "003"} << true << QStringList{"001", "002", "003"} << "本次触控已分发到 3 台：001、002、003"
            << "event=sync_touch enabled=1 source=001 selected=002,003 targets=001,002,003 skipped=";
        QTest::newRow("switch on, the other selected phone no longer ready")
            << QStringList{"001"} << QStringList{"001", "002"} << true << QStringList{"001"}
            << "仅发送到 001；没有其他已选且可控的目标；跳过 002（控制未就绪）"
            << "event=sync_touch enabled=1 source=001 selected=001,002 targets=001 skipped=002（控制未就绪）";
        QTest::newRow("the source not ready")
            << QStringList{"002", "003"} << QStringList{"002", "003"} << true << QStringList{} << NotSent + "；跳过 002（未接收）、003（未接收）"
            << "event=sync_touch enabled=1 source=001 selected=002,003 targets= skipped=002（未接收）,003（未接收）";
    }

    void eachDownIsReported()
    {
        QFETCH(QStringList, ready);
        QFETCH(QStringList, selected);
        QFETCH(bool, enabled);
        QFETCH(QStringList, targets);
        QFETCH(QString, message);
        QFETCH(QString, line);
        Sync bench(QStringList{"001", "002", "003", "004"});
        if (enabled)
            bench.switchOn({"001", "002"});
        for (const QString id : {"001", "002", "003", "004"})
            bench.control.setReadyQuietly(id, ready.contains(id));
        bench.model.setSelection(selected);
        QCOMPARE(bench.sync->enabled(), enabled);
        bench.lines.clear();
        QSignalSpy changed(bench.sync.get(), &SynchronizedControlController::changed);
        bench.sync->touch("001", "down", 0.5, 0.5);
        QCOMPARE(changed.count(), 1);
        QStringList downs;
        for (const QString& id : targets)
            downs << id + QStringLiteral(" down 0.5 0.5");
        QCOMPARE(bench.touches(), downs);
        QCOMPARE(bench.sync->lastSourceId(), QStringLiteral("001"));
        QCOMPARE(bench.sync->lastTargetIds(), targets);
        QCOMPARE(bench.sync->lastMessage(), message);
        QCOMPARE(bench.lines, QStringList{line});
        QCOMPARE(bench.sync->status(), enabled ? onStatus(int(selected.size()), bench.sync->readyCount()) + "\n" + message : OffStatus);
        // Moves and ups report nothing and signal nothing.
        bench.sync->touch("001", "move", 0.6, 0.6);
        bench.sync->touch("001", "up", 0.6, 0.6);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bench.lines.size(), 1);
        QCOMPARE(bench.sync->lastMessage(), message);
    }

    void aDownWhileAnotherPhonesGestureIsOpenReachesNobody()
    {
        Sync bench;
        bench.model.setSelection({"001", "002", "003"});
        bench.sync->touch("002", "down", 0.1, 0.1);
        const QStringList before = bench.touches();
        bench.sync->touch("001", "down", 0.5, 0.5);
        QCOMPARE(bench.touches(), before);
        QVERIFY(bench.sync->lastTargetIds().isEmpty());
        QCOMPARE(bench.sync->lastSourceId(), QStringLiteral("001"));
        QCOMPARE(bench.sync->lastMessage(), NotSent);
        QCOMPARE(bench.sync->status(), OffStatus);
        // Switched on, the same refusal lists the selected phones it skipped.
        bench.sync->touch("002", "up", 0.1, 0.1);
        bench.sync->setEnabled(true);
        bench.sync->touch("002", "down", 0.1, 0.1);
        bench.sync->touch("001", "down", 0.5, 0.5);
        const QString skipped = NotSent + QStringLiteral("；跳过 001（未接收）、002（未接收）、003（未接收）");
        QCOMPARE(bench.sync->lastMessage(), skipped);
        QCOMPARE(bench.sync->status(), onStatus(3, 3) + "\n" + skipped);
    }

    void theIdentityIsTheSerialTrimmedUpperCasedWithoutDashes()
    {
        Sync bench;
        QVariantList records = fourPhones();
        records[0] = with(records[0].toMap(), "udid", QStringLiteral("  00008101-000a1d2e3f4g5h61 "));
        records[1] = with(records[1].toMap(), "udid", QString());
        bench.model.setDevices(records);
        QCOMPARE(bench.sync->identityFor("001"), QStringLiteral("00008101000A1D2E3F4G5H61"));
        QCOMPARE(bench.sync->identityFor("002"), QString());
        QCOMPARE(bench.sync->identityFor("missing"), QString());
        // Without an identity no gesture starts.
        bench.sync->touch("002", "down", 0.5, 0.5);
        QVERIFY(bench.touches().isEmpty());
    }

    void aRefusedDownOfTheOpenGesturesPhoneIsReportedAsNotSent()
    {
        // The gesture of 001 stays open, but this "down" went nowhere: it is not reported as sent.
        Sync bench;
        bench.sync->touch("001", "down", 0.1, 0.1);
        bench.sync->touch("001", "down", 1.5, 0.1);
        QCOMPARE(bench.touches(), QStringList{"001 down 0.1 0.1"});
        QCOMPARE(bench.sync->router().sourceId, QStringLiteral("001"));
        QVERIFY(bench.sync->lastTargetIds().isEmpty());
        QCOMPARE(bench.sync->lastMessage(), NotSent);
    }

    void deviceAndControlChangesShrinkOrEndTheGesture()
    {
        Sync bench;
        bench.switchOn({"001", "002", "003"});
        bench.sync->touch("001", "down", 0.1, 0.1);
        QSignalSpy changed(bench.sync.get(), &SynchronizedControlController::changed);
        bench.control.setReady("002", false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bench.sync->router().targets.size(), 2);
        QCOMPARE(bench.sync->readyCount(), 2);
        // 003 becomes another phone: the device list's change drops it.
        QVariantList records = fourPhones();
        records[2] = with(records[2].toMap(), "udid", phoneUdid(9));
        bench.model.setDevices(records);
        QCOMPARE(bench.sync->router().targets.size(), 1);
        QVERIFY(changed.count() >= 2);
        bench.sync->touch("001", "up", 0.3, 0.3);
        QCOMPARE(bench.touches().mid(3), QStringList{"001 up 0.3 0.3"});
        // The source going away ends the gesture with nothing sent to it.
        bench.sync->touch("001", "down", 0.1, 0.1);
        bench.control.setReady("001", false);
        QVERIFY(bench.sync->router().sourceId.isEmpty());
    }

    void theConstructorTakesTheSelectionAndTheDestructorEndsTheGesture()
    {
        ControlDoubles doubles;
        doubles.model.setSelection({"003", "001"});
        {
            SynchronizedControlController sync(&doubles.model, &doubles.control);
            QCOMPARE(sync.router().selectedIds, (QStringList{"003", "001"}));
            QCOMPARE(sync.selectedCount(), 2);
            QVERIFY(sync.canEnable());
            sync.setEnabled(true);
            sync.touch("001", "down", 0.5, 0.5);
            sync.cancel();
            QCOMPARE(doubles.touches(), (QStringList{"001 down 0.5 0.5", "003 down 0.5 0.5", "001 up 0.5 0.5", "003 up 0.5 0.5"}));
            sync.touch("001", "down", 0.2, 0.2);
        }
        QCOMPARE(doubles.touches().mid(6), (QStringList{"001 up 0.2 0.2", "003 up 0.2 0.2"}));
    }
};

QTEST_GUILESS_MAIN(SynchronizedControlControllerTest)
#include "SynchronizedControlControllerTest.moc"
