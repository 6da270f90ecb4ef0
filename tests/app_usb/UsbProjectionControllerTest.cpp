// The projection controller and its session worker against the fake core library: each way a
// session can start, stream and end, as the device list, the status texts, the last outcome and
// the announcements show it.
#include "FakeCoreLibrary.h"
#include "ProjectionBench.h"
#include "SignalWait.h"

#include "platform/environment.h"
#include "support/TempDir.h"
#include "usb/ProjectionDiagnostics.h"

#include <QTest>
#include <QThread>

#include <cstring>
#include <memory>

using namespace tavrin::test;
using Failure = UsbProjectionController::Failure;

namespace {

// The first two texts are device states and are compared with bench.state(). The third is a status
// line and is compared with bench.status(). A stopped session therefore ends with the status in
// `stopped` while its state goes back to `ready`.
const QString ready = QStringLiteral("待投屏");
const QString interrupted = QStringLiteral("连接中断");
const QString stopped = QStringLiteral("投屏已停止。");

// What the test does once the session runs.
enum class Step { Nothing, StopBeforeCreate, StopWhileWaiting, StopWhileStreaming, MuteThenStop };

// What must hold once the session is no longer active. The three counts are totals over the whole
// life of the bench, from the start on, so a row has to add up the announcements of each phase it
// goes through.
struct Expected {
    QString status;
    QString state;
    Failure failure = Failure::None;
    // Counted by signal spies: start and stop each announce one started transition, the first
    // frame and the end of a session that was not waiting on a stop each one finished transition.
    int transitionsStarted = 0;
    int transitionsFinished = 0;
    int connectionChanges = 0;
};

// Starts from the default answers, with which a session is created and streams, and lets the
// caller change single fields. The parameter is a plain function pointer, so the lambdas in the
// rows must not capture anything. Null keeps the defaults.
FakeSessionScript script(void (*edit)(FakeSessionScript&) = nullptr)
{
    FakeSessionScript result;
    if (edit)
        edit(result);
    return result;
}

// Copies UTF-16 text into the script's fixed array. The bound `i + 1 < size` keeps one place free
// for the terminator, so a text that is too long is cut instead of running over the end. An empty
// text leaves just the terminator.
void setMessage(FakeSessionScript& target, const char16_t* text)
{
    std::size_t i = 0;
    for (; text[i] != 0 && i + 1 < std::size(target.message); ++i)
        target.message[i] = text[i];
    target.message[i] = 0;
}

} // namespace

// Test columns travel through QVariant, which needs these types registered as metatypes. The macro
// has to stand at global scope, hence after the unnamed namespace has been closed.
Q_DECLARE_METATYPE(FakeSessionScript)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expected)

class UsbProjectionControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the tests. The folder is put into the environment before the bridge is
    // built, because the bridge looks for its library while it is constructed;
    // nothingStartsWithoutACore relies on the same fact. If the check on the bridge fails, Qt Test
    // runs none of the test functions.
    void initTestCase()
    {
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder(QStringLiteral("complete")).toStdString());
        fake = std::make_unique<FakeCore>(fakeCoreFolder(QStringLiteral("complete")));
        bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
    }

    // Runs before each test function and before each data row. The fake is shared by all of them,
    // so without this a row would inherit the script of the one before it, and the absolute call
    // counts checked below would not hold.
    void init()
    {
        fake->scriptSession(FakeSessionScript{});
        fake->resetCalls();
    }

    // Each row gives the core's answers, what the test does meanwhile, and the result to expect.
    // The expected values are listed as status, state, failure, started transitions, finished
    // transitions and connection changes.
    void aSessionEndsAsItsCoreAnswers_data()
    {
        QTest::addColumn<FakeSessionScript>("answers");
        QTest::addColumn<Step>("step");
        QTest::addColumn<Expected>("expected");

        // A session that ends by itself announces one started transition and one finished
        // transition, and two connection changes: one at the start and one at the end.
        const auto failed = [](const QString& status, Failure failure) {
            return Expected{status, interrupted, failure, 1, 1, 2};
        };
        // A stop before the first frame. Start and stop both announce a started transition (2),
        // but just one finish follows, at the end. The connection changes at start, stop and end
        // (3). A session that did stream adds one finish and one change for its first frame, which
        // gives the 2, 2, 4 of the next row.
        const Expected waitedThenStopped{stopped, ready, Failure::None, 2, 1, 3};

        QTest::newRow("streams, then stops")
            << script() << Step::StopWhileStreaming << Expected{stopped, ready, Failure::None, 2, 2, 4};
        // The delay in the fake's logging holds the worker up ahead of its create call, long
        // enough for the stop to be seen first. The session then counts as cancelled, and the core
        // is not asked to create anything.
        QTest::newRow("stop before create")
            << script([](FakeSessionScript& s) { s.logDelayMs = 150; }) << Step::StopBeforeCreate
            << Expected{QStringLiteral("投屏已取消。"), ready, Failure::None, 2, 1, 3};
        QTest::newRow("create -4")
            << script([](FakeSessionScript& s) { s.createResult = -4; }) << Step::Nothing
            << failed(QStringLiteral("启动投屏失败（-4）：fake core failure"), Failure::CreateFailed);
        // A create that reports success but hands out handle 0 is still a failure. The status
        // shows the result code, here 0, next to the core's last error text.
        QTest::newRow("handle 0")
            << script([](FakeSessionScript& s) { s.handle = 0; }) << Step::Nothing
            << failed(QStringLiteral("启动投屏失败（0）：fake core failure"), Failure::CreateFailed);
        // The core's own message becomes the status, with its white space tidied: the double space
        // and the tab each turn into one space, and the trailing space goes.
        QTest::newRow("state 7, -2104")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.state = 7;
                   s.failureKind = 9;
                   s.failureStage = 5;
                   s.errorCode = -2104;
                   setMessage(s, u"QuickTime  handshake\tfailed ");
               })
            << Step::Nothing << failed(QStringLiteral("QuickTime handshake failed"), Failure::HandshakeTimeout);
        // Here the core's message is replaced by a fixed text, and the outcome is the specific
        // FirstFrameTimeout.
        QTest::newRow("state 7, -2105")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.state = 7;
                   s.errorCode = -2105;
                   setMessage(s, u"No video frame arrived within 10000 ms");
               })
            << Step::Nothing << failed(QStringLiteral("USB 视频启动超时，尚未收到首帧画面。"), Failure::FirstFrameTimeout);
        // A known phrase in the message picks the status text. No error code is set in this row,
        // so the outcome stays the general NativeFailure.
        QTest::newRow("SENT NO PING")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.state = 7;
                   setMessage(s, u"The phone SENT NO PING in time");
               })
            << Step::Nothing << failed(QStringLiteral("USB 投屏握手超时，手机未返回握手数据。"), Failure::NativeFailure);
        // The phrase has to be found although the message differs in letter case, has other text
        // around it and is broken over two lines with an indent.
        QTest::newRow("[set_configuration] could not set config")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.state = 7;
                   setMessage(s, u"libusb0: [Set_Configuration] could not\n  set config (busy)");
               })
            << Step::Nothing
            << failed(QStringLiteral("USB 投屏配置未就绪。请保持设备解锁，重新插拔数据线后重试。"), Failure::NativeFailure);
        // With no message to show, the status falls back on a fixed text.
        QTest::newRow("state 6, no message")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.state = 6;
               })
            << Step::Nothing << failed(QStringLiteral("投屏会话已中断。"), Failure::NativeFailure);
        // A failing status read ends the session as well, with its result code in the text.
        QTest::newRow("status read error")
            << script([](FakeSessionScript& s) {
                   s.frames = false;
                   s.statusResult = -5;
               })
            << Step::Nothing << failed(QStringLiteral("读取投屏状态失败（-5）。"), Failure::NativeFailure);
        // From here on the core offers frames that must be refused. A refused frame does not end
        // the session: it goes on waiting for a picture, so these rows need a stop from the test.
        QTest::newRow("size query answering 0")
            << script([](FakeSessionScript& s) { s.sizeQueryResult = 0; }) << Step::StopWhileWaiting << waitedThenStopped;
        // One byte over the limit in the row's name: 67,108,865 instead of 67,108,864.
        QTest::newRow("size query above 64 MiB")
            << script([](FakeSessionScript& s) { s.neededSize = 64u * 1024u * 1024u + 1u; }) << Step::StopWhileWaiting
            << waitedThenStopped;
        QTest::newRow("pixel format 2")
            << script([](FakeSessionScript& s) { s.pixelFormat = 2; }) << Step::StopWhileWaiting << waitedThenStopped;
        // The fake's picture is 8 pixels wide at 4 bytes each, so a row needs 32 bytes. This
        // stride offers 28.
        QTest::newRow("stride below 4 x width")
            << script([](FakeSessionScript& s) { s.stride = 4 * 8 - 4; }) << Step::StopWhileWaiting << waitedThenStopped;
        // Rows that 32-bit arithmetic lets through: the picture would reach past the buffer.
        QTest::newRow("frame larger than its buffer")
            << script([](FakeSessionScript& s) { s.neededSize = 100; }) << Step::StopWhileWaiting << waitedThenStopped;
        // Width times 4 is 2^32, which is 0 in 32 bits, the same as the stride, so a 32-bit stride
        // check would pass. Height times stride would then be 0 too and fit into the 4096 bytes.
        // Computed in 64 bits, four rows of 4 GiB each clearly do not fit.
        QTest::newRow("height x stride wraps 32 bits")
            << script([](FakeSessionScript& s) {
                   s.width = 0x4000'0000u;
                   s.stride = 0x4000'0000u * 4u; // 0 in 32 bits
                   s.height = 4;
                   s.neededSize = 4096;
               })
            << Step::StopWhileWaiting << waitedThenStopped;
        // The user's stop still counts as a stop, so the failure stays None, but the state is the
        // interrupted one and the status passes on the core's error text. The announcements are
        // those of a clean stop.
        QTest::newRow("failing stop")
            << script([](FakeSessionScript& s) { s.stopResult = -9; }) << Step::StopWhileStreaming
            << Expected{QStringLiteral("投屏已停止，但会话清理需要检查：fake core failure"), interrupted, Failure::None, 2, 2, 4};
        QTest::newRow("mute while streaming")
            << script() << Step::MuteThenStop << Expected{stopped, ready, Failure::None, 2, 2, 4};
        // The first two calls of the audio switch fail and the third succeeds, so three calls are
        // expected for one mute.
        QTest::newRow("failing mute switch retried")
            << script([](FakeSessionScript& s) { s.audioFailures = 2; }) << Step::MuteThenStop
            << Expected{stopped, ready, Failure::None, 2, 2, 4};
    }

    // Plays one row: starts the wired phone, checks what start() sets at once, takes the row's
    // step, waits for the end, and then compares the texts, the announcements and the calls the
    // core received.
    void aSessionEndsAsItsCoreAnswers()
    {
        QFETCH(FakeSessionScript, answers);
        QFETCH(Step, step);
        QFETCH(Expected, expected);
        // Has to come before start(), since the worker may ask the core for its answers as soon as
        // it runs.
        fake->scriptSession(answers);

        ProjectionBench bench(bridge.get());
        bench.controller->start(wiredId);
        // No event loop has run since start(), so these checks see what start() itself set and
        // nothing that the worker reported back.
        QCOMPARE(bench.state(wiredId), QStringLiteral("投屏准备中"));
        QCOMPARE(bench.status(wiredId), QStringLiteral("正在启动 USB 投屏…"));
        QVERIFY(bench.controller->active(wiredId));
        QVERIFY(bench.controller->starting());

        switch (step) {
        case Step::Nothing:
            break;
        // Follows the start directly, without a pass of the event loop, so that the stop falls
        // into the worker's log delay.
        case Step::StopBeforeCreate:
            bench.controller->stop(wiredId);
            QCOMPARE(bench.state(wiredId), QStringLiteral("停止中"));
            QCOMPARE(bench.status(wiredId), QStringLiteral("正在停止投屏并恢复 USB 配置…"));
            break;
        case Step::StopWhileWaiting:
            // This text shows that the core session exists and the worker is now looking for a
            // first frame.
            QTRY_COMPARE_WITH_TIMEOUT(bench.status(wiredId), QStringLiteral("等待手机画面…"), 5000);
            // Several passes, each of which tried its copy and took no frame.
            QTRY_VERIFY_WITH_TIMEOUT(fake->calls("im_session_copy_latest_video_frame") >= 6, 5000);
            // The bench answers -1 for a device that has no picture version. The image provider
            // must agree and return a null image.
            QCOMPARE(bench.version(wiredId), -1);
            QVERIFY(bench.provider.requestImage(wiredId, nullptr, QSize(-1, -1)).isNull());
            QVERIFY(bench.controller->starting());
            bench.controller->stop(wiredId);
            break;
        case Step::StopWhileStreaming:
        case Step::MuteThenStop:
            // QTRY runs the event loop while it waits, and this is what lets the worker's frames
            // reach the controller.
            QTRY_VERIFY_WITH_TIMEOUT(bench.controller->streaming(wiredId), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(bench.version(wiredId) >= 3, 5000);
            QCOMPARE(bench.state(wiredId), QStringLiteral("仅投屏"));
            QCOMPARE(bench.status(wiredId), QStringLiteral("正在投屏"));
            QVERIFY(!bench.controller->starting());
            {
                QSize size;
                // The id may carry a version query, which must not keep the provider from finding
                // the phone's picture.
                const QImage frame = bench.provider.requestImage(wiredId + "?v=1", &size, QSize(-1, -1));
                QCOMPARE(size, QSize(8, 16));
                // Column 7 of row 15 is the last pixel of the 8 x 16 frame. A wrong stride or a
                // copy cut short would show here first.
                QCOMPARE(frame.pixelColor(7, 15).red(), 0x33);
                QCOMPARE(frame.pixelColor(7, 15).alpha(), 0xff);
            }
            if (step == Step::MuteThenStop) {
                bench.controller->setMuted(true);
                QTRY_COMPARE_WITH_TIMEOUT(fake->lastAudioEnabled(), 0, 5000);
                // The exact count also proves that starting the session did not touch the switch:
                // with two scripted failures it is 2 + 1 = 3, without failures 1.
                QCOMPARE(fake->calls("im_session_set_audio_enabled"), int(answers.audioFailures) + 1);
                bench.controller->setMuted(false);
                QTRY_COMPARE_WITH_TIMEOUT(fake->lastAudioEnabled(), 1, 5000);
            }
            bench.controller->stop(wiredId);
            // Both answers change within stop() itself: the phone no longer counts as streaming
            // although the worker is still winding down, and starting() is true again because it
            // covers the stopping phase too.
            QVERIFY(!bench.controller->streaming(wiredId));
            QVERIFY(bench.controller->starting());
            break;
        }

        // A session stays active until its end has been handled on this thread, so from here on
        // the values are final and can be compared without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
        QCOMPARE(bench.status(wiredId), expected.status);
        QCOMPARE(bench.state(wiredId), expected.state);
        QCOMPARE(bench.controller->lastFailure(wiredId), expected.failure);
        QCOMPARE(bench.transitionsStarted.size(), expected.transitionsStarted);
        QCOMPARE(bench.transitionsFinished.size(), expected.transitionsFinished);
        QCOMPARE(bench.connectionChanges.size(), expected.connectionChanges);
        // The transition signals name the phone by its udid, not by the display id that start()
        // and stop() take.
        for (const QSignalSpy* announced : {&bench.transitionsStarted, &bench.transitionsFinished})
            for (const QList<QVariant>& arguments : *announced)
                QCOMPARE(arguments.at(0).toString(), wiredUdid);
        // A wired session must leave the AirPlay announcements alone.
        QVERIFY(bench.wirelessStarted.isEmpty() && bench.wirelessEnded.isEmpty());
        // The end takes the picture away in both places: the version map has no entry and the
        // provider has no image.
        QVERIFY(!bench.controller->frameVersions().contains(wiredId));
        QVERIFY(bench.provider.requestImage(wiredId, nullptr, QSize(-1, -1)).isNull());
        QVERIFY(!bench.controller->starting());

        const bool created = step != Step::StopBeforeCreate;
        QCOMPARE(fake->calls("im_session_create"), created ? 1 : 0);
        // Stop and destroy need a handle, so they are expected once if create gave one and not at
        // all otherwise. In the row "handle 0", for example, create is called once, stop and
        // destroy zero times.
        const bool coreSessionRan = created && answers.createResult == 0 && answers.handle != 0;
        QCOMPARE(fake->calls("im_session_stop"), coreSessionRan ? 1 : 0);
        QCOMPARE(fake->calls("im_session_destroy"), coreSessionRan ? 1 : 0);
    }

    // Runs one complete session and then reads its log lines: no line may contain the phone's
    // udid, and the events must come in a fixed order.
    void theLogNamesThePhoneByDisplayIdAndFingerprint()
    {
        ProjectionBench bench(bridge.get());
        // Remembers where this session's lines begin, so that lines logged by earlier tests are
        // left out below.
        const qsizetype before = fake->logLines().size();
        bench.controller->start(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(bench.controller->streaming(wiredId), 5000);
        bench.controller->stop(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);

        const QStringList lines = fake->logLines().mid(before);
        QStringList events;
        for (const QString& line : lines) {
            // Neither the whole udid nor the part after its hyphen may appear, in upper or lower
            // case. The line itself is printed if it does.
            QVERIFY2(!line.contains(wiredUdid, Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("001A2C3E0E81801E"), Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(line.startsWith(QStringLiteral("projection_diag id=001 age_ms=")), qPrintable(line));
            // Splits at spaces and counts from 0: in "projection_diag id=001 age_ms=12
            // event=stop_end" field 3 is "event=stop_end".
            const QString event = line.section(QLatin1Char(' '), 3, 3);
            // How many status lines there are depends on timing, so they cannot be part of the
            // exact sequence.
            if (event != QStringLiteral("event=status"))
                events << event;
        }
        QCOMPARE(events, QStringList({"event=create_begin", "event=create_end", "event=first_frame", "event=stop_begin",
                                      "event=stop_end", "event=destroy_begin", "event=destroy_end"}));
        // The first line ties the display id to the fingerprint, which stands in the log in place
        // of the udid.
        QVERIFY(lines.first().endsWith(QStringLiteral("event=create_begin device_fp=") +
                                       projection::sessionFingerprint(wiredUdid) + QStringLiteral(" stop_requested=0")));
        // 41 is the handle from the fake's default script. The stop line must carry the same one
        // and record that the stop was asked for and that a frame had arrived.
        QVERIFY(lines.filter(QStringLiteral("event=first_frame width=8 height=16 handle=41")).size() == 1);
        QVERIFY(lines.filter(QStringLiteral("event=stop_begin handle=41 requested=1 received_frame=1")).size() == 1);
    }

    // Two spellings that differ just in letter case give the same fingerprint, while leaving out
    // the hyphen gives another one.
    void theFingerprintKeepsHyphensAndIgnoresCase()
    {
        // SHA-256 of "00008110-001A2C3E0E81801E", as sha256sum prints it.
        QCOMPARE(projection::sessionFingerprint(QStringLiteral("00008110-001a2c3e0e81801e")),
                 projection::sessionFingerprint(wiredUdid));
        QVERIFY(projection::sessionFingerprint(wiredUdid) !=
                projection::sessionFingerprint(QStringLiteral("00008110001A2C3E0E81801E")));
        QCOMPARE(projection::sessionFingerprint(wiredUdid).size(), 12);
        // A number that has a name is logged by it; one without, such as kind 0 or stage 10, comes
        // back as its digits.
        QCOMPARE(projection::failureKindName(11), QStringLiteral("ChildProcessExited"));
        QCOMPARE(projection::failureKindName(0), QStringLiteral("0"));
        QCOMPARE(projection::failureStageName(9), QStringLiteral("DeviceDiscovery"));
        QCOMPARE(projection::failureStageName(10), QStringLiteral("10"));
    }

    // One phone has at most one session at a time. A start while it waits or stops must change
    // nothing and announce nothing.
    void aLiveSessionIgnoresAnotherStart()
    {
        // Without a usable size no frame arrives, so the session rests in its waiting phase and
        // sends no signals of its own that would disturb the counts.
        fake->scriptSession(script([](FakeSessionScript& s) { s.sizeQueryResult = 0; }));
        ProjectionBench bench(bridge.get());
        bench.controller->start(wiredId);
        QTRY_COMPARE_WITH_TIMEOUT(bench.status(wiredId), QStringLiteral("等待手机画面…"), 5000);
        // Adds up four spies. Their counts can only grow, so an unchanged sum means that none of
        // the signals was sent.
        const auto quiet = [&] {
            return bench.transitionsStarted.size() + bench.connectionChanges.size() + bench.statusChanges.size() +
                   bench.versionChanges.size();
        };
        qsizetype before = quiet();
        bench.controller->start(wiredId);
        QCOMPARE(quiet(), before);

        // Two stops repeat their announcements; a start while stopping is still ignored.
        bench.controller->stop(wiredId);
        bench.controller->stop(wiredId);
        // One start and two stops make three.
        QCOMPARE(bench.transitionsStarted.size(), 3);
        QCOMPARE(bench.connectionChanges.size(), 3);
        before = quiet();
        bench.controller->start(wiredId);
        QCOMPARE(quiet(), before);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
        QCOMPARE(fake->calls("im_session_create"), 1);

        // Stops for a finished session or an unknown id say nothing.
        before = quiet();
        bench.controller->stop(wiredId);
        // An id that was never started is ignored by stop(), and its last failure reads as None.
        bench.controller->stop(QStringLiteral("404"));
        QCOMPARE(quiet(), before);
        QCOMPARE(bench.controller->lastFailure(QStringLiteral("404")), Failure::None);
    }

    // A finished session leaves nothing behind that blocks or colours the next one: neither its
    // failure nor its picture.
    void aStartAfterTheEndRunsANewSession()
    {
        fake->scriptSession(script([](FakeSessionScript& s) { s.createResult = -4; }));
        ProjectionBench bench(bridge.get());
        bench.controller->start(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
        QCOMPARE(bench.controller->lastFailure(wiredId), Failure::CreateFailed);

        // The script is changed only after the first session has ended, so the failing create and
        // the working one cannot mix.
        fake->scriptSession(FakeSessionScript{});
        bench.controller->start(wiredId);
        // start() clears the old failure at once, before the worker has reported anything.
        QCOMPARE(bench.controller->lastFailure(wiredId), Failure::None);
        QTRY_VERIFY_WITH_TIMEOUT(bench.version(wiredId) >= 1, 5000);
        QCOMPARE(fake->calls("im_session_create"), 2);
        bench.controller->stop(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
        bench.controller->start(wiredId);
        QCOMPARE(bench.version(wiredId), -1); // the old picture went with the old session
        QVERIFY(bench.controller->active(wiredId));
    }

    // The phone without a udid, the one from another source and the one that is not in the model
    // at all must be treated alike.
    void aDeviceThatCannotBeStartedGetsNoStatus_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::newRow("no udid") << usbPhone(QStringLiteral("003"), QString());
        QTest::newRow("other source") << with(usbPhone(QStringLiteral("003"), QStringLiteral("ABC")),
                                              QStringLiteral("source"), QStringLiteral("Bluetooth"));
        QTest::newRow("no record") << QVariantMap();
    }

    void aDeviceThatCannotBeStartedGetsNoStatus()
    {
        QFETCH(QVariantMap, record);
        ProjectionBench bench(bridge.get());
        // An empty record stands for the last row: the model is left as it is and holds no phone
        // "003".
        if (!record.isEmpty())
            bench.model.setDevices(listOf({record}));
        bench.controller->start(QStringLiteral("003"));
        QVERIFY(!bench.controller->active(QStringLiteral("003")));
        // A refused start leaves no trace at all, not even an error text.
        QVERIFY(bench.statusChanges.isEmpty() && bench.connectionChanges.isEmpty() && bench.versionChanges.isEmpty());
        QVERIFY(bench.controller->statuses().isEmpty());
    }

    void nothingStartsWithoutACore()
    {
        const TempDir empty;
        platform::env::set("TAVRIN_RUNTIME_DIR", empty.path().string());
        MirrorCoreBridge absent;
        // Put back before the first check, because a failing check leaves the function at once and
        // later code would find the empty folder. The bridge above has already looked for its
        // library.
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder(QStringLiteral("complete")).toStdString());
        QVERIFY(!absent.isLoaded());
        ProjectionBench bench(&absent);
        bench.controller->start(wiredId);
        QVERIFY(!bench.controller->active(wiredId));
        QVERIFY(bench.statusChanges.isEmpty() && bench.connectionChanges.isEmpty());
    }

    // A phone without a status counts as having an empty one, so setting an empty text is no
    // change. The same holds for the second "x".
    void setStatusWithTheStoredTextSaysNothing()
    {
        ProjectionBench bench(bridge.get());
        bench.controller->setStatus(wiredId, QString());
        QCOMPARE(bench.statusChanges.size(), 0);
        bench.controller->setStatus(wiredId, QStringLiteral("x"));
        bench.controller->setStatus(wiredId, QStringLiteral("x"));
        QCOMPARE(bench.statusChanges.size(), 1);
    }

    void aBlockedGuiThreadHoldsOneFrameAndTheWorkerSkipsTheRest()
    {
        ProjectionBench bench(bridge.get());
        bench.controller->start(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(bench.version(wiredId) >= 2, 5000);
        const int copiesBefore = fake->calls("im_session_copy_latest_video_frame");
        const int pollsBefore = fake->calls("im_session_get_latest_video_timestamp");
        // Sleeping, unlike the waits of QTRY, does not run the event loop, so a frame handed to
        // this thread stays undelivered for the whole 500 ms.
        QThread::msleep(500);
        const int copies = fake->calls("im_session_copy_latest_video_frame") - copiesBefore;
        const int polls = fake->calls("im_session_get_latest_video_timestamp") - pollsBefore;
        // One frame may have been copied before the block took hold (a size query and a copy),
        // none while its hand-over waits; the worker kept polling at its streaming pace.
        QVERIFY2(copies <= 2, qPrintable(QString::number(copies)));
        QVERIFY2(polls >= 10, qPrintable(QString::number(polls)));
        const int versionBefore = bench.version(wiredId);
        // Once the thread is free again, more than the one held frame must come through, so the
        // worker has gone back to copying.
        QTRY_VERIFY_WITH_TIMEOUT(bench.version(wiredId) > versionBefore + 2, 5000);
        bench.controller->stop(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
    }

    // A frame can already be on its way when the user stops. It must not bring a picture back to a
    // session that is ending.
    void aFrameHandedOverAfterAStopIsDropped()
    {
        ProjectionBench bench(bridge.get());
        bench.controller->start(wiredId);
        QTRY_VERIFY_WITH_TIMEOUT(bench.version(wiredId) >= 1, 5000);
        const int versionAtStop = bench.version(wiredId);
        bool grewAfterStop = false;
        // Looks at the version at each change instead of once at the end, when it is gone anyway.
        // The removal reads as -1 and so does not count as growth.
        QObject::connect(bench.controller.get(), &UsbProjectionController::frameVersionsChanged, bench.controller.get(),
                         [&] { grewAfterStop = grewAfterStop || bench.version(wiredId) > versionAtStop; });
        QThread::msleep(100); // a frame hand-over is waiting by now
        bench.controller->stop(wiredId);
        // This wait runs the event loop, so the held frame is delivered now, after the stop, and
        // has to be discarded.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(wiredId), 5000);
        QVERIFY(!grewAfterStop);
        QCOMPARE(bench.status(wiredId), stopped);
    }

    // AirPlay sessions have signals of their own: one for the start, one for the end, and none of
    // the wired transitions.
    void anAirPlaySessionAnnouncesItsStartAndEndOnce()
    {
        ProjectionBench bench(bridge.get());
        bench.controller->start(senderId);
        QCOMPARE(bench.status(senderId), QStringLiteral("正在启动无线投屏…"));
        // Being started does not make an AirPlay session count for starting(), as it would a wired
        // one.
        QVERIFY(!bench.controller->starting());
        QTRY_COMPARE_WITH_TIMEOUT(bench.wirelessStarted.size(), 1, 5000);
        QCOMPARE(bench.wirelessStarted.at(0).at(0).toString(), senderId);
        QCOMPARE(fake->lastUdid(), QStringLiteral("airplay://") + senderDeviceId);
        QTRY_VERIFY_WITH_TIMEOUT(bench.version(senderId) >= 3, 5000);
        QCOMPARE(bench.wirelessStarted.size(), 1);
        bench.controller->stop(senderId);
        QCOMPARE(bench.status(senderId), QStringLiteral("正在停止无线投屏…"));
        // The end is announced by stop() itself. The real end of the worker, awaited below, must
        // not announce it a second time.
        QCOMPARE(bench.wirelessEnded.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(senderId), 5000);
        QCOMPARE(bench.wirelessEnded.size(), 1);
        QVERIFY(bench.transitionsStarted.isEmpty() && bench.transitionsFinished.isEmpty());
        QCOMPARE(fake->calls("im_wireless_session_create"), 1);
    }

    void anAirPlaySessionEndingOnItsOwnAnnouncesItsEnd()
    {
        // No frames and a core state that ends the session, so nobody has to call stop().
        fake->scriptSession(script([](FakeSessionScript& s) {
            s.frames = false;
            s.state = 6;
        }));
        ProjectionBench bench(bridge.get());
        bench.controller->start(senderId);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.controller->active(senderId), 5000);
        QCOMPARE(bench.wirelessEnded.size(), 1);
        QCOMPARE(bench.state(senderId), interrupted);
    }

    void aSenderThatReconnectedWhileEndingStartsAgain()
    {
        ProjectionBench bench(bridge.get());
        bench.controller->start(senderId);
        QTRY_COMPARE_WITH_TIMEOUT(bench.wirelessStarted.size(), 1, 5000);
        // Only notes the wish. The new session begins when the old one has ended, without another
        // call to start().
        bench.controller->restartWhenEnded(senderId);
        bench.controller->stop(senderId);
        QTRY_COMPARE_WITH_TIMEOUT(fake->calls("im_wireless_session_create"), 2, 5000);
        QVERIFY(bench.controller->active(senderId));
        QTRY_COMPARE_WITH_TIMEOUT(bench.wirelessStarted.size(), 2, 5000);
        // Still one, so the second session is running and has not been ended.
        QCOMPARE(bench.wirelessEnded.size(), 1);
    }

    // Two wired phones and one AirPlay sender stream at once, and the controller is destroyed
    // while their workers are running.
    void theDestructorStopsLiveSessions()
    {
        {
            ProjectionBench bench(bridge.get());
            bench.model.setDevices(listOf({usbPhone(wiredId, wiredUdid), usbPhone(QStringLiteral("003"), QStringLiteral("00008120-000B1C2D3E4F5061"))}));
            bench.controller->start(wiredId);
            bench.controller->start(QStringLiteral("003"));
            bench.controller->start(senderId);
            QTRY_VERIFY_WITH_TIMEOUT(bench.controller->streaming(wiredId) && bench.controller->streaming(QStringLiteral("003")) &&
                                         bench.controller->streaming(senderId),
                                     5000);
            bench.controller.reset();
        }
        // Counted right after the destruction with no event loop in between, so the destructor
        // itself must wait until the workers have stopped and destroyed their core sessions. The
        // AirPlay session is included: it shares these two calls with the wired ones.
        QCOMPARE(fake->calls("im_session_stop"), 3);
        QCOMPARE(fake->calls("im_session_destroy"), 3);
    }

private:
    // Made once in initTestCase() and shared. A bench gets a bare pointer to the bridge, so it
    // must be gone before the bridge is.
    std::unique_ptr<FakeCore> fake;
    std::unique_ptr<MirrorCoreBridge> bridge;
};

// Creates a QCoreApplication, which gives the event loop and needs no display.
QTEST_GUILESS_MAIN(UsbProjectionControllerTest)
#include "UsbProjectionControllerTest.moc"
