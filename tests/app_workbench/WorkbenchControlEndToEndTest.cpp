// Synchronized touch and device actions on the real control controller: phones 001-003, each
// session running the stand-in bridge, which records every frame it read with its arrival time.
// 003 never gets control, so synchronization reaches 001 and 002 only.
#include "BridgedPhones.h"
#include "ManualActionTimers.h"

#include "workbench/DeviceActionsController.h"
#include "workbench/SynchronizedControlController.h"

#include <QTest>

using namespace tavrin::test;

namespace {

constexpr int ReadyLimitMs = 20000;
constexpr int ReadLimitMs = 5000;

struct ThreePhones : BridgedPhones {
    ThreePhones() : BridgedPhones(3) {}
};

} // namespace

class WorkbenchControlEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ThreePhones> phones_;
    std::unique_ptr<SynchronizedControlController> sync_;

    // Waits until both bridges have read `count` touches.
    bool bothRead(qsizetype count) const
    {
        return phones_->touches("001").size() >= count && phones_->touches("002").size() >= count;
    }

private slots:
    void init()
    {
        phones_ = std::make_unique<ThreePhones>();
        phones_->connect({"001", "002"});
        CONTROL_WAIT(phones_->allReady({"001", "002"}), ReadyLimitMs, "the bridges of 001 and 002 to report ready");
        QVERIFY(!phones_->control->readyFor("003"));
        sync_ = std::make_unique<SynchronizedControlController>(&phones_->model, phones_->control.get());
        phones_->model.setSelection({"001", "002", "003"});
        sync_->setEnabled(true);
        QVERIFY(sync_->enabled());
    }

    void cleanup()
    {
        sync_.reset();
        phones_.reset();
    }

    void aDragReachesTheSelectedReadyPhonesAlike()
    {
        sync_->touch("001", "down", 0.2, 0.3);
        QCOMPARE(sync_->lastTargetIds(), (QStringList{"001", "002"}));
        QCOMPARE(sync_->lastMessage(), QStringLiteral("本次触控已分发到 2 台：001、002；跳过 003（控制未就绪）"));
        CONTROL_WAIT(bothRead(1), ReadLimitMs, "both bridges to read the down");
        // Each move waits for both bridges, so the session's coalescing of moves keeps none back.
        for (int step = 1; step <= 5; ++step) {
            sync_->touch("001", "move", 0.2 + 0.1 * step, 0.3 + 0.05 * step);
            CONTROL_WAIT(bothRead(1 + step), ReadLimitMs, "both bridges to read the move");
        }
        sync_->touch("001", "up", 0.7, 0.55);
        CONTROL_WAIT(bothRead(7), ReadLimitMs, "both bridges to read the up");
        const QStringList expected{"down 0.2 0.3", "move 0.3 0.35", "move 0.4 0.4", "move 0.5 0.45",
                                   "move 0.6 0.5", "move 0.7 0.55", "up 0.7 0.55"};
        QCOMPARE(phones_->touches("001"), expected);
        QCOMPARE(phones_->touches("002"), expected);
        // Every frame carries the time it arrived, in the order it arrived.
        const QList<ReadFrame> frames = phones_->frames("002");
        for (qsizetype i = 1; i < frames.size(); ++i)
            QVERIFY(frames[i].readNs >= frames[i - 1].readNs && frames[i].readNs > 0);
    }

    void aSelectionChangeInTheMiddleOfADragEndsItWithUp()
    {
        sync_->touch("001", "down", 0.5, 0.5);
        sync_->touch("001", "move", 0.6, 0.4);
        CONTROL_WAIT(bothRead(2), ReadLimitMs, "both bridges to read the down and the move");
        phones_->model.setSelection({"001", "002"});
        CONTROL_WAIT(bothRead(3), ReadLimitMs, "both bridges to read the up");
        const QStringList expected{"down 0.5 0.5", "move 0.6 0.4", "up 0.6 0.4"};
        QCOMPARE(phones_->touches("001"), expected);
        QCOMPARE(phones_->touches("002"), expected);
        // The finger's later points belong to no gesture any more.
        sync_->touch("001", "move", 0.7, 0.4);
        sync_->touch("001", "up", 0.7, 0.4);
        QTest::qWait(50);
        QCOMPARE(phones_->touches("001"), expected);
    }

    void homeOnAllThree()
    {
        DeviceActionsController actions(&phones_->model, phones_->control.get(), nullptr);
        actions.execute("home");
        QVERIFY(actions.busy());
        CONTROL_WAIT(!actions.busy(), ReadLimitMs, "the home action to finish on 001 and 002");
        QStringList results;
        for (const QVariant& entry : actions.results())
            results << entry.toMap().value("id").toString() + " " + entry.toMap().value("message").toString();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.first(), QStringLiteral("003 请先完成 USB 控制准备"));
        QVERIFY(results.contains(QStringLiteral("001 已发送")));
        QVERIFY(results.contains(QStringLiteral("002 已发送")));
        QCOMPARE(actions.status(), QStringLiteral("已发送到 2 台设备；未就绪设备已跳过"));
        for (const QString& id : {QStringLiteral("001"), QStringLiteral("002")}) {
            CONTROL_WAIT(phones_->frames(id).size() >= 2, ReadLimitMs, "the bridge to read the press and the release");
            const QList<ReadFrame> frames = phones_->frames(id);
            QCOMPARE(frames[0].kind + " " + frames[0].action, QStringLiteral("button_event down"));
            QCOMPARE(frames[1].kind + " " + frames[1].action, QStringLiteral("button_event up"));
            QCOMPARE(frames[0].usage, 0x40);
            QCOMPARE(frames[1].usage, 0x40);
        }
    }

    void aBridgeThatStopsReadingGetsTheLockReleaseOnceItReadsAgain()
    {
        ManualActionTimers timers;
        DeviceActionsController actions(&phones_->model, phones_->control.get(), nullptr, nullptr, &timers);
        phones_->hold("002", true);
        actions.executeFor("002", "lock");
        QVERIFY(actions.busy());
        // The bridge reads no more: the session's input backs up past the 1 MiB a button needs.
        for (int i = 0; i < 100000 && phones_->pendingInput("002") < 1048576; ++i)
            phones_->control->touch("002", i % 2 ? "up" : "down", 0.5, 0.5);
        QVERIFY2(phones_->pendingInput("002") >= 1048576, "the session's input to back up");
        QVERIFY(phones_->control->readyFor("002"));
        timers.advance(500);
        QCOMPARE(actions.results().size(), 1);
        QCOMPARE(actions.results().first().toMap().value("message").toString(), QStringLiteral("操作发送失败或控制连接已断开"));
        QVERIFY(!actions.busy());
        timers.advance(60 * 3);
        QVERIFY(phones_->pendingInput("002") >= 1048576);

        phones_->hold("002", false);
        CONTROL_WAIT(phones_->pendingInput("002") < 1048576, 20000, "the bridge to read the backed-up input");
        timers.advance(60);
        QCOMPARE(timers.pending(), 0);
        // The press itself is a button frame too: the release is the one after the backed-up moves.
        CONTROL_WAIT(phones_->frames("002").size() > 1 && phones_->frames("002").last().kind == QLatin1String("button_event"),
                     20000, "the bridge to read the release");
        const QList<ReadFrame> frames = phones_->frames("002");
        QCOMPARE(frames.first().kind + " " + frames.first().action, QStringLiteral("button_event down"));
        QCOMPARE(frames.last().action, QStringLiteral("up"));
        QCOMPARE(frames.last().usage, 0x30);
        QVERIFY(frames.size() > 1000);
        QVERIFY(phones_->control->readyFor("002"));
    }
};

QTEST_GUILESS_MAIN(WorkbenchControlEndToEndTest)
#include "WorkbenchControlEndToEndTest.moc"
