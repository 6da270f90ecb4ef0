// What the control session writes to its bridge for each input, read back by the stand-in with the
// bridge's own frame decoders.
#include "ControlBench.h"

#include <cmath>
#include <limits>

using namespace tavrin::test;

namespace {

const QString Phone = QStringLiteral("phone-1");

QJsonObject body(const QJsonObject& record) { return record.value(QStringLiteral("body")).toObject(); }
QJsonObject point(const QJsonObject& record)
{
    return body(record).value(QStringLiteral("points")).toArray().at(0).toObject();
}

QJsonObject clipboardResult(const QString& id, bool success, const QString& code)
{
    return {{QStringLiteral("event"), QStringLiteral("clipboard_result")}, {QStringLiteral("requestId"), id},
            {QStringLiteral("success"), success}, {QStringLiteral("code"), code}};
}

} // namespace

class ControlInputWritersTest : public QObject {
    Q_OBJECT

private slots:
    void framesDecodeToWhatTheSessionSentWithSeqInOrder()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent(3))});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        bench.session->touch(Phone, QStringLiteral("down"), 0.25, 1.0);
        QVERIFY(bench.session->sendKeyboard(Phone, {4, 225, 4}));
        QVERIFY(bench.session->sendButton(Phone, 233, true));
        QVERIFY(bench.session->sendKeyboard(Phone, {}));
        CONTROL_WAIT(bench.frames().size() == 4, 10000, "four decoded frames");
        const QList<QJsonObject> frames = bench.frames();
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(!frames[i].contains(QStringLiteral("rejected")), qPrintable(frames[i].value("rejected").toString()));
            QCOMPARE(body(frames[i]).value(QStringLiteral("seq")).toInteger(), i + 1);
            QCOMPARE(body(frames[i]).value(QStringLiteral("generation")).toInteger(), 3);
        }
        // Touch and button frames come back from the bridge's decoder as they were sent.
        QCOMPARE(frames[0].value(QStringLiteral("frame")).toObject(), body(frames[0]));
        QCOMPARE(frames[2].value(QStringLiteral("frame")).toObject(), body(frames[2]));
        QCOMPARE(point(frames[0]).value(QStringLiteral("action")).toString(), QStringLiteral("down"));
        QCOMPARE(point(frames[0]).value(QStringLiteral("normalizedX")).toDouble(), 0.25);
        QVERIFY(body(frames[0]).value(QStringLiteral("timestampNs")).toDouble() > 1.7e18);
        // The keyboard's usages are sent as given; the bridge drops the repeat.
        QCOMPARE(body(frames[1]).value(QStringLiteral("usages")).toArray(), QJsonArray({4, 225, 4}));
        QCOMPARE(frames[1].value(QStringLiteral("frame")).toObject().value(QStringLiteral("usages")).toArray(), QJsonArray({4, 225}));
        QVERIFY(!body(frames[1]).contains(QStringLiteral("timestampNs")));
        QCOMPARE(body(frames[2]).value(QStringLiteral("usagePage")).toInt(), 12);
        QCOMPARE(body(frames[2]).value(QStringLiteral("usageCode")).toInt(), 233);
        QCOMPARE(body(frames[2]).value(QStringLiteral("state")).toString(), QStringLiteral("down"));
        QCOMPARE(body(frames[3]).value(QStringLiteral("usages")).toArray(), QJsonArray());
        QVERIFY(bench.logged(QStringLiteral("event=touch_frame action=down seq=1 generation=3 written=1")));
        // The bridge applied each frame and acknowledged the first of the generation once.
        for (const QJsonObject& frame : frames)
            QVERIFY(frame.value(QStringLiteral("applied")).toBool());
        CONTROL_WAIT(bench.logged(QStringLiteral("event=bridge_status code=input_verified")), 10000, "the bridge's input_verified");
        QTest::qWait(50);
        QCOMPARE(bench.loggedCount(QStringLiteral("event=bridge_status code=input_verified")), 1);
    }

    void hundredMovesWithinOneIntervalGiveOneFrame()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        for (int i = 1; i <= 100; ++i)
            bench.session->touch(Phone, QStringLiteral("move"), i / 200.0, 0.5);
        CONTROL_WAIT(bench.frames().size() == 1, 10000, "the coalesced move frame");
        QTest::qWait(50);
        QCOMPARE(bench.frames().size(), 1);
        QCOMPARE(point(bench.frames()[0]).value(QStringLiteral("action")).toString(), QStringLiteral("move"));
        QCOMPARE(point(bench.frames()[0]).value(QStringLiteral("normalizedX")).toDouble(), 0.5);
        QVERIFY(!bench.logged(QStringLiteral("event=touch_frame action=move")));
    }

    void pendingMoveAndTheNextDownOrUp_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("up sends a move at the up's point first") << "up" << QStringList{"move", "up"};
        QTest::newRow("down drops the pending move") << "down" << QStringList{"down"};
    }

    void pendingMoveAndTheNextDownOrUp()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, actions);
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        bench.session->touch(Phone, QStringLiteral("move"), 0.1, 0.1);
        bench.session->touch(Phone, second, 0.7, 0.8);
        CONTROL_WAIT(bench.frames().size() == actions.size(), 10000, "the touch frames");
        QTest::qWait(30);
        QCOMPARE(bench.frames().size(), actions.size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(point(bench.frames()[i]).value(QStringLiteral("action")).toString(), actions[i]);
            QCOMPARE(point(bench.frames()[i]).value(QStringLiteral("normalizedX")).toDouble(), 0.7);
        }
    }

    void invalidTouchesBuildNoFrame()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        const double inf = std::numeric_limits<double>::infinity();
        bench.session->touch(Phone, QStringLiteral("down"), 0.5, 0.5); // before ready: ignored
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(!bench.session->sendButton(Phone, 65, true));
        QVERIFY(!bench.session->sendButton(QStringLiteral("phone-2"), 233, true));
        QVERIFY(!bench.session->sendKeyboard(Phone, QList<int>(31, 4)));
        for (const auto& [action, x] : QList<QPair<QString, double>>{
                 {"down", 1.0000001}, {"down", -0.0001}, {"down", std::nan("")}, {"down", inf}, {"Move", 0.5}, {"tap", 0.5}})
            bench.session->touch(Phone, action, x, 0.5);
        bench.session->touch(Phone, QStringLiteral("down"), 1.0, 0.0);
        CONTROL_WAIT(bench.frames().size() == 1, 10000, "the one valid frame");
        QCOMPARE(body(bench.frames()[0]).value(QStringLiteral("seq")).toInteger(), 1);
    }

    void textRequestsAreCheckedAnsweredAndLimited()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent()), awaitFrames(1), out(clipboardResult(QStringLiteral("first"), true, QString())),
                           out(clipboardResult(QStringLiteral("first"), true, QString()))});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(bench.session->sendText(Phone, QString(65536, QLatin1Char('a')), QStringLiteral("first")));
        QVERIFY(!bench.session->sendText(Phone, QStringLiteral("again"), QStringLiteral("first")));
        CONTROL_WAIT(bench.answers.size() == 1, 10000, "the bridge's answer");
        QCOMPARE(bench.answers, QStringList{QStringLiteral("first ok")});
        QVERIFY(!bench.session->sendText(Phone, QString(65537, QLatin1Char('a')), QStringLiteral("big")));
        QVERIFY(!bench.session->sendText(Phone, QString(21846, QChar(0x4E2D)), QStringLiteral("wide"))); // 65538 bytes
        // The limit is in UTF-8 bytes whatever the characters: 16384 emoji and one byte more, and
        // combining marks (2 bytes each) one byte over.
        QVERIFY(!bench.session->sendText(Phone, QString::fromUtf8("\xF0\x9F\x98\x80").repeated(16384) + QLatin1Char('a'),
                                         QStringLiteral("emoji")));
        QVERIFY(!bench.session->sendText(Phone, QLatin1Char('e') + QString(32768, QChar(0x0301)), QStringLiteral("marks")));
        QVERIFY(!bench.session->sendText(Phone, QString(), QStringLiteral("empty")));
        QVERIFY(!bench.session->sendText(Phone, QStringLiteral("x"), QString(65, QLatin1Char('a'))));
        QVERIFY(!bench.session->sendText(Phone, QStringLiteral("x"), QStringLiteral("a-b")));
        QVERIFY(!bench.session->sendText(Phone, QStringLiteral("x"), QString()));
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("粘贴"), QStringLiteral("first"))); // answered ids are free again
        QCOMPARE(bench.answers.size(), 1);
    }

    void sixteenPendingRequestsRefuseASeventeenth()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        for (int i = 0; i < 16; ++i)
            QVERIFY(bench.session->sendText(Phone, QStringLiteral("t"), QStringLiteral("r%1").arg(i)));
        QVERIFY(!bench.session->sendText(Phone, QStringLiteral("t"), QStringLiteral("r16")));
        CONTROL_WAIT(bench.answers.size() == 16, 10000, "the time-outs of the sixteen requests");
        QVERIFY(bench.answers.contains(QStringLiteral("r0 failed TIMEOUT")));
        QVERIFY(!bench.answers.contains(QStringLiteral("r16 failed TIMEOUT")));
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("t"), QStringLiteral("r16")));
        CONTROL_WAIT(bench.frames().size() == 17, 10000, "seventeen paste frames");
    }

    void unansweredTextTimesOutAndALateAnswerIsIgnored()
    {
        ControlBench bench;
        startReady(bench, {out(readyEvent()), awaitFrames(1), sleepMs(700), out(clipboardResult(QStringLiteral("late"), true, QString()))});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("hello"), QStringLiteral("late")));
        CONTROL_WAIT(bench.answers.size() == 1, 10000, "the text time-out");
        QTest::qWait(800);
        QCOMPARE(bench.answers, QStringList{QStringLiteral("late failed TIMEOUT")});
    }

    void bridgeExitAnswersEveryPendingRequest()
    {
        ControlBench bench;
        UsbControlSession::Limits limits;
        limits.stopKillMs = 2000;
        bench.session->setLimits(limits);
        startReady(bench, {out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("one"), QStringLiteral("a1")));
        QVERIFY(bench.session->sendText(Phone, QStringLiteral("two"), QStringLiteral("a2")));
        bench.session->stop();
        CONTROL_WAIT(!bench.session->active(), 10000, "the bridge's end");
        bench.answers.sort();
        QCOMPARE(bench.answers, QStringList({"a1 failed CONTROL_DISCONNECTED", "a2 failed CONTROL_DISCONNECTED"}));
        QTest::qWait(100);
        QCOMPARE(bench.answers.size(), 2);
    }

    void backlogHoldsMovesAndEndsControlPastItsLimit()
    {
        ControlBench bench;
        startReady(bench, {{{QStringLiteral("stopReading"), true}}, out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        // The pipe takes its 64 KiB; the rest waits in the session's backlog.
        for (int i = 0; i < 3; ++i)
            QVERIFY(bench.session->sendText(Phone, QString(65536, QLatin1Char('a')), QStringLiteral("big%1").arg(i)));
        const qsizetype held = bench.session->pendingInputBytes();
        QVERIFY2(held > 65536, qPrintable(QString::number(held)));
        bench.session->touch(Phone, QStringLiteral("move"), 0.3, 0.3);
        QTest::qWait(40);
        QCOMPARE(bench.session->pendingInputBytes(), held); // the move is held back
        bench.session->touch(Phone, QStringLiteral("down"), 0.3, 0.3);
        QVERIFY(bench.session->pendingInputBytes() > held); // down is written at once
        // Touches fill the backlog to its limit; the first frame refused ends the control.
        for (int i = 0; i < 20000 && bench.session->ready(); ++i)
            bench.session->touch(Phone, i % 2 ? QStringLiteral("up") : QStringLiteral("down"), 0.5, 0.5);
        QVERIFY(!bench.session->ready());
        QVERIFY(bench.logged(QStringLiteral("event=touch_frame action=")));
        bool refused = false;
        for (const QString& line : bench.lines)
            refused = refused || (line.startsWith(QStringLiteral("event=touch_frame")) && line.endsWith(QStringLiteral("written=0")));
        QVERIFY(refused);
        QCOMPARE(bench.session->status(), QStringLiteral("正在断开控制…"));
        CONTROL_WAIT(!bench.session->active(), 10000, "the end of the bridge that stopped reading");
        QCOMPARE(bench.loggedCount(QStringLiteral("event=bridge_stop_timeout action=kill")), 1);
    }

    // The bridge's own input channel behind a session that takes no frame: it queues 1024 frames
    // and fails the input on the next, reported as one error, and the control ends.
    void theBridgesFullInputQueueEndsTheControl()
    {
        ControlBench bench;
        startReady(bench, {{{QStringLiteral("bridgeChannel"), true}}, out(readyEvent())});
        CONTROL_WAIT(bench.session->ready(), 10000, "the bridge's ready");
        for (int i = 0; i < 1024; ++i)
            bench.session->touch(Phone, i % 2 ? QStringLiteral("up") : QStringLiteral("down"), 0.5, 0.5);
        // Time for the bridge to read all of them (a full queue would end it at once).
        QTest::qWait(300);
        QVERIFY2(bench.session->ready(), qPrintable(bench.session->status()));
        bench.session->touch(Phone, QStringLiteral("down"), 0.5, 0.5);
        CONTROL_WAIT(!bench.session->active(), 10000, "the bridge's end after its input queue overflowed");
        QCOMPARE(bench.loggedCount(QStringLiteral("event=bridge_failure event_type=error code=bridge_input_overflow")), 1);
        QCOMPARE(bench.session->status(), QStringLiteral("Input backlog exceeded its limit."));
        QVERIFY(!bench.session->ready());
    }
};

QTEST_GUILESS_MAIN(ControlInputWritersTest)
#include "ControlInputWritersTest.moc"
