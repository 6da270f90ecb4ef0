// Mapped keys and the forwarded keyboard, with key events delivered to a Qt Quick window the way
// the platform delivers them (QTest), and the recording control double standing in for the
// phones: touch timings are read from the double's stamps.
#include "ConfigFolder.h"
#include "KeyMappingFixture.h"

#include "platform/environment.h"
#include "shell/PanelController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <memory>

using namespace tavrin::test;

namespace {

constexpr int waitLimitMs = 5000;
// How late a timer may be on a busy machine before a step counts as wrong; steps never come early.
constexpr double lateMs = 400;

// The longest time the event loop was kept from running a timer during the test: the mapping's
// own timers are late by as much when the machine is busy, so a step may be late by that too.
class LoopStallProbe : public QObject {
public:
    LoopStallProbe()
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(tickMs);
        connect(&ticker_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worstMs_ = std::max(worstMs_, static_cast<double>(now - lastNs_) / 1e6 - tickMs);
            lastNs_ = now;
        });
    }
    void start()
    {
        worstMs_ = 0;
        clock_.start();
        lastNs_ = 0;
        ticker_.start();
    }
    double worstMs() const { return worstMs_; }

private:
    static constexpr int tickMs = 5;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    double worstMs_ = 0;
};

using Usages = QList<int>;

double gapMs(const RecordedCall& from, const RecordedCall& to)
{
    return static_cast<double>(to.atNs - from.atNs) / 1e6;
}

QString describe(const QList<RecordedCall>& calls)
{
    QStringList parts;
    for (const RecordedCall& call : calls) {
        if (call.kind == QLatin1String("touch"))
            parts << QStringLiteral("%1 %2(%3,%4)@%5").arg(call.id, call.action).arg(call.x).arg(call.y).arg(call.atNs / 1000000);
        else {
            QStringList usages;
            for (int usage : call.usages)
                usages << QString::number(usage, 16);
            parts << QStringLiteral("%1 [%2]").arg(call.id, usages.join(QLatin1Char(',')));
        }
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

#define EXPECT_GAP(from, to, expectedMs)                                                                         \
    do {                                                                                                         \
        const double gap_ = gapMs(from, to);                                                                     \
        const double stall_ = stall_probe_.worstMs();                                                             \
        QVERIFY2(gap_ >= (expectedMs) - 1 && gap_ < (expectedMs) + lateMs + stall_,                               \
                 qPrintable(QStringLiteral("a step came %1 ms after the one before, wanted %2 (event loop held up to %3 ms)") \
                                .arg(gap_).arg(expectedMs).arg(stall_)));                                        \
    } while (false)

class KeyMappingDispatchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<KeyMappingBench> bench_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    LoopStallProbe stall_probe_;

    KeyboardRecordingControl& control() { return bench_->control; }
    KeyMappingController& mappings() { return bench_->mappings; }

    QQuickItem* item(const char* name) const
    {
        auto* found = window_->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (found == nullptr)
            qFatal("the probe has no item %s", name);
        return found;
    }

    void focus(const char* name)
    {
        item(name)->forceActiveFocus();
        QVERIFY2(window_->activeFocusItem() == item(name), name);
    }

    int presses(const char* name) const { return item(name)->property("presses").toInt(); }
    int releases(const char* name) const { return item(name)->property("releases").toInt(); }

    void save(const QString& key, const QString& action, int duration = 120, const QString& name = QStringLiteral("点击"))
    {
        QVERIFY2(mappings().saveMapping(mappingRequest(key, action, duration, name)), qPrintable(mappings().status()));
    }

    // One key event through the platform's way in (the window system interface, shortcut
    // override first), without the modifier key events that QTest's own helpers add.
    void send(bool down, Qt::Key key, Qt::KeyboardModifiers modifiers, bool repeat = false)
    {
        QString text;
        if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !modifiers.testFlag(Qt::ControlModifier)) {
            text = QChar(key);
            if (!modifiers.testFlag(Qt::ShiftModifier))
                text = text.toLower();
        }
        QTest::simulateEvent(window_.get(), down, key, modifiers, text, repeat);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { send(true, key, modifiers); }
    void release(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { send(false, key, modifiers); }
    void click(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        press(key, modifiers);
        release(key, modifiers);
    }
    // A press as the platform repeats it while a key is held.
    void autoRepeatPress(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { send(true, key, modifiers, true); }

    void waitForCalls(const QString& kind, int count)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(control().ofKind(kind).size() >= count,
                                  qPrintable(QStringLiteral("%1 %2 calls; seen: %3").arg(count).arg(kind, describe(control().calls))),
                                  waitLimitMs);
    }

    void expectTouch(const RecordedCall& call, const QString& id, const QString& action, double x, double y)
    {
        QCOMPARE(call.kind, QStringLiteral("touch"));
        QCOMPARE(call.id, id);
        QCOMPARE(call.action, action);
        QVERIFY2(qFuzzyCompare(call.x, x) && qFuzzyCompare(call.y, y),
                 qPrintable(QStringLiteral("touch at %1,%2, wanted %3,%4").arg(call.x).arg(call.y).arg(x).arg(y)));
    }

    QList<Usages> keyboardLists(const QString& id = QString()) const
    {
        QList<Usages> lists;
        for (const RecordedCall& call : bench_->control.keyboards())
            if (id.isEmpty() || call.id == id)
                lists.append(call.usages);
        return lists;
    }

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        removeConfigFolder();
        bench_ = std::make_unique<KeyMappingBench>();
        engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine_.get(), QUrl::fromLocalFile(QStringLiteral(TAVRIN_DISPATCH_PROBE)));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window_ != nullptr, qPrintable(component.errorString()));
        window_->requestActivate();
        QVERIFY2(QTest::qWaitForWindowActive(window_.get(), waitLimitMs), "the probe window never became active");
        focus("wall");
        control().calls.clear();
        stall_probe_.start();
    }

    void cleanup()
    {
        window_.reset();
        engine_.reset();
        bench_.reset();
    }

    void aTapPlaysDownAndUpAndSwallowsRepeatsAndTheRelease()
    {
        save(QStringLiteral("J"), QStringLiteral("tap"));
        mappings().setEnabled(true);
        press(Qt::Key_J);
        autoRepeatPress(Qt::Key_J);
        autoRepeatPress(Qt::Key_J);
        waitForCalls(QStringLiteral("touch"), 2);
        QTest::qWait(150);
        release(Qt::Key_J);
        const QList<RecordedCall> touches = control().touches();
        QCOMPARE(touches.size(), 2);
        expectTouch(touches[0], "001", "down", 0.25, 0.40);
        expectTouch(touches[1], "001", "up", 0.25, 0.40);
        EXPECT_GAP(touches[0], touches[1], 50);
        QCOMPARE(presses("wall"), 0);
        QCOMPARE(releases("wall"), 0);
        QCOMPARE(mappings().status(), QStringLiteral("已发送映射：点击"));
        QCOMPARE(bench_->mappingLog().last(), QStringLiteral("键位映射 001: 触发 J · 点击"));
    }

    void timedActionsFollowTheirSchedule_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("gaps");
        QTest::newRow("double") << "double" << 120 << QStringList{"down", "up", "down", "up"} << QList<int>{50, 65, 50};
        QTest::newRow("long 200") << "long" << 200 << QStringList{"down", "up"} << QList<int>{200};
        QTest::newRow("swipe 30") << "swipe" << 30 << QStringList{"down", "move", "up"} << QList<int>{16, 20};
        QTest::newRow("swipe 500") << "swipe" << 500 << QStringList{"down", "move", "up"} << QList<int>{16, 484};
        // From 2000 ms the rest of the step rides on a coarse timer, which may fire 5% early.
        QTest::newRow("long 2000") << "long" << 2000 << QStringList{"down", "up"} << QList<int>{1900};
        QTest::newRow("unknown action stored by hand plays a tap") << "poke" << 120 << QStringList{"down", "up"} << QList<int>{50};
    }

    void timedActionsFollowTheirSchedule()
    {
        QFETCH(QString, action);
        QFETCH(int, duration);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, gaps);
        if (action == QLatin1String("poke")) {
            bench_->store.setValue(QStringLiteral("control.keyMappings"),
                                   QJsonObject{{"001", QJsonArray{QJsonObject{{"name", "x"}, {"key", "K"}, {"action", "poke"},
                                                                              {"x", 25}, {"y", 40}}}}});
        } else {
            save(QStringLiteral("K"), action, duration);
        }
        mappings().setEnabled(true);
        click(Qt::Key_K);
        waitForCalls(QStringLiteral("touch"), static_cast<int>(steps.size()));
        QTest::qWait(100);
        const QList<RecordedCall> touches = control().touches();
        QCOMPARE(touches.size(), steps.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const bool atEnd = action == QLatin1String("swipe") && i > 0;
            expectTouch(touches[i], "001", steps[i], atEnd ? 0.75 : 0.25, atEnd ? 0.60 : 0.40);
            if (i > 0)
                EXPECT_GAP(touches[i - 1], touches[i], gaps[i - 1]);
        }
    }

    void aHoldStaysDownUntilItsKeyComesUpAfterTheModifier()
    {
        save(QStringLiteral("Ctrl+H"), QStringLiteral("hold"), 120, QStringLiteral("按住"));
        mappings().setEnabled(true);
        press(Qt::Key_Control, Qt::ControlModifier);
        press(Qt::Key_H, Qt::ControlModifier);
        autoRepeatPress(Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(mappings().status(), QStringLiteral("已按住 Ctrl+H；松开按键结束触控"));
        release(Qt::Key_Control);
        QTest::qWait(100);
        QCOMPARE(control().touches().size(), 1);
        expectTouch(control().touches()[0], "001", "down", 0.25, 0.40);
        release(Qt::Key_H);
        QCOMPARE(control().touches().size(), 2);
        expectTouch(control().touches()[1], "001", "up", 0.25, 0.40);
        QCOMPARE(mappings().status(), QStringLiteral("已结束按住触控"));
        QCOMPARE(presses("wall"), 1); // the Control key alone
        QCOMPARE(releases("wall"), 1);
        QVERIFY(bench_->mappingLog().size() == 1); // the save; a hold writes no record
    }

    void executeKeyLiftsAHoldAfterItsDurationAndSchedulesNothingForATap()
    {
        save(QStringLiteral("H"), QStringLiteral("hold"), 300);
        save(QStringLiteral("T"), QStringLiteral("tap"));
        QVERIFY(mappings().executeKey(QStringLiteral("h")));
        waitForCalls(QStringLiteral("touch"), 2);
        expectTouch(control().touches()[1], "001", "up", 0.25, 0.40);
        EXPECT_GAP(control().touches()[0], control().touches()[1], 300);
        control().calls.clear();
        QVERIFY(mappings().executeKey(QStringLiteral("T")));
        QTest::qWait(400);
        QCOMPARE(control().touches().size(), 2);
        QVERIFY(!mappings().executeKey(QStringLiteral("Q")));
        QCOMPARE(mappings().status(), QStringLiteral("没有为按键 Q 配置映射"));
        control().readyIds.clear();
        QVERIFY(!mappings().executeKey(QStringLiteral("T")));
        QCOMPARE(mappings().status(), QStringLiteral("目标设备尚未准备好 USB 控制"));
    }

    void aTextEditorKeepsMappedKeys_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::newRow("text input") << "field";
        QTest::newRow("text edit") << "area";
    }

    void aTextEditorKeepsMappedKeys()
    {
        QFETCH(QString, editor);
        save(QStringLiteral("J"), QStringLiteral("tap"));
        mappings().setEnabled(true);
        focus(qPrintable(editor));
        click(Qt::Key_J, Qt::NoModifier);
        QTest::qWait(100);
        QVERIFY(control().calls.isEmpty());
        QCOMPARE(item(qPrintable(editor))->property("text").toString(), QStringLiteral("j"));
    }

    void typingOnAFocusedScreenSendsTheHeldUsages()
    {
        focus("phone001");
        press(Qt::Key_A);
        release(Qt::Key_A);
        press(Qt::Key_Shift, Qt::ShiftModifier);
        press(Qt::Key_Exclam, Qt::ShiftModifier);
        release(Qt::Key_Exclam, Qt::ShiftModifier);
        QCOMPARE(keyboardLists("001"), (QList<Usages>{{0x04}, {}, {0xE1}, {0xE1, 0x1E}, {0xE1}}));
        QCOMPARE(mappings().keyboardOwnerId(), QStringLiteral("001"));
        // Forwarded keys are consumed: the screen item sees none of them.
        QCOMPARE(presses("phone001"), 0);
        QCOMPARE(releases("phone001"), 0);
        autoRepeatPress(Qt::Key_Shift, Qt::ShiftModifier);
        release(Qt::Key_Shift);
        QCOMPARE(keyboardLists("001").size(), 6);
        QCOMPARE(keyboardLists("001").last(), Usages{});
        QVERIFY(mappings().keyboardOwnerId().isEmpty());
        // A key without a usage, and a key with no target, pass on.
        click(Qt::Key_Print);
        focus("wall");
        click(Qt::Key_A);
        QCOMPARE(keyboardLists().size(), 6);
        QCOMPARE(presses("wall"), 1);
    }

    void theThirtyFirstHeldKeyIsSwallowedWithoutAReport()
    {
        focus("phone001");
        QList<Qt::Key> keys;
        for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key)
            keys << static_cast<Qt::Key>(key);
        keys << Qt::Key_1 << Qt::Key_2 << Qt::Key_3 << Qt::Key_4;
        for (Qt::Key key : keys)
            press(key);
        QCOMPARE(mappings().heldUsages().size(), 30);
        press(Qt::Key_5);
        QCOMPARE(keyboardLists().size(), 30);
        QCOMPARE(keyboardLists().last().size(), 30);
        QCOMPARE(presses("phone001"), 0);
        // Its release was never held: it passes on.
        release(Qt::Key_5);
        QCOMPARE(keyboardLists().size(), 30);
        QCOMPARE(releases("phone001"), 1);
    }

    void aKeyForAnotherPhoneReleasesTheFirstPhonesKeysFirst()
    {
        focus("phone001");
        press(Qt::Key_A);
        focus("phone002");
        press(Qt::Key_B);
        QCOMPARE(control().keyboards().size(), 3);
        QCOMPARE(control().keyboards()[1].id, QStringLiteral("001"));
        QCOMPARE(control().keyboards()[1].usages, Usages{});
        QCOMPARE(control().keyboards()[2].id, QStringLiteral("002"));
        QCOMPARE(control().keyboards()[2].usages, Usages{0x05});
        // A's release reaches phone 002's screen, where it was never held.
        release(Qt::Key_A);
        QCOMPARE(control().keyboards().size(), 3);
        QCOMPARE(releases("phone002"), 1);
    }

    void deactivationLiftsHoldsAndReleasesTheKeyboard_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("application") << int(QEvent::ApplicationDeactivate);
        QTest::newRow("window") << int(QEvent::WindowDeactivate);
    }

    void deactivationLiftsHoldsAndReleasesTheKeyboard()
    {
        QFETCH(int, type);
        save(QStringLiteral("H"), QStringLiteral("hold"));
        QVERIFY(mappings().pressKey(QStringLiteral("H")));
        focus("phone002");
        press(Qt::Key_A);
        control().calls.clear();
        QEvent deactivate(static_cast<QEvent::Type>(type));
        QObject* receiver = type == QEvent::ApplicationDeactivate ? static_cast<QObject*>(qApp) : window_.get();
        QCoreApplication::sendEvent(receiver, &deactivate);
        QCOMPARE(control().calls.size(), 2);
        expectTouch(control().calls[0], "001", "up", 0.25, 0.40);
        QCOMPARE(control().calls[1].kind, QStringLiteral("keyboard"));
        QCOMPARE(control().calls[1].id, QStringLiteral("002"));
        QCOMPARE(control().calls[1].usages, Usages{});
        QVERIFY(mappings().heldUsages().isEmpty());
    }

    void aRefusedReleaseStillLetsGoOfItsKey()
    {
        focus("phone001");
        press(Qt::Key_Shift, Qt::ShiftModifier);
        press(Qt::Key_A, Qt::ShiftModifier);
        control().acceptKeyboard = false;
        release(Qt::Key_A, Qt::ShiftModifier);
        release(Qt::Key_Shift);
        // The refused releases were tried and passed on, and nothing stays held.
        QCOMPARE(keyboardLists(), (QList<Usages>{{0xE1}, {0xE1, 0x04}, {0xE1}, {}}));
        QCOMPARE(releases("phone001"), 2);
        QVERIFY(mappings().heldUsages().isEmpty());
        QVERIFY(mappings().keyboardOwnerId().isEmpty());
        // A refused press keeps the previous state and passes on.
        press(Qt::Key_C);
        QCOMPARE(presses("phone001"), 1);
        QVERIFY(mappings().heldUsages().isEmpty());
        control().acceptKeyboard = true;
        release(Qt::Key_C);
        press(Qt::Key_B);
        QCOMPARE(keyboardLists().last(), Usages{0x05});
    }

    void aShortcutOverrideForAForwardedKeyIsAccepted()
    {
        focus("phone001");
        QKeyEvent forwarded(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
        forwarded.ignore();
        QCoreApplication::sendEvent(window_.get(), &forwarded);
        QVERIFY(forwarded.isAccepted());
        QVERIFY(control().calls.isEmpty());
        focus("wall");
        QKeyEvent untargeted(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
        untargeted.ignore();
        QVERIFY(!mappings().eventFilter(window_.get(), &untargeted));
        QVERIFY(!untargeted.isAccepted());
    }

    // An open panel owns Esc: the key stays with the window's shortcut instead of the phone.
    void escapeGoesToTheOpenPanelNotToTheFocusedPhone()
    {
        PanelController panels;
        mappings().setPanelRegistry(&panels);
        focus("phone001");
        panels.open(QStringLiteral("connect"));
        QKeyEvent overrideEscape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        overrideEscape.ignore();
        QVERIFY(!mappings().eventFilter(window_.get(), &overrideEscape));
        QVERIFY(!overrideEscape.isAccepted());
        click(Qt::Key_Escape);
        QVERIFY(keyboardLists("001").isEmpty());
        panels.close();
        click(Qt::Key_Escape);
        QCOMPARE(keyboardLists("001"), (QList<Usages>{{0x29}, {}}));
        mappings().setPanelRegistry(nullptr);
    }

    void aMappedKeyPlaysOnTheActivePhoneWhateverScreenHasTheFocus()
    {
        save(QStringLiteral("J"), QStringLiteral("tap"));
        mappings().setEnabled(true);
        focus("phone002");
        click(Qt::Key_J);
        waitForCalls(QStringLiteral("touch"), 2);
        QCOMPARE(control().touches()[0].id, QStringLiteral("001"));
        QVERIFY(control().keyboards().isEmpty());
        // With mapping off the same key goes to the focused phone as a keyboard key.
        mappings().setEnabled(false);
        click(Qt::Key_J);
        QCOMPARE(keyboardLists("002"), (QList<Usages>{{0x0D}, {}}));
    }

    void aMappedKeyForAPhoneNotReadyPassesOnUnforwarded()
    {
        save(QStringLiteral("J"), QStringLiteral("tap"));
        mappings().setEnabled(true);
        control().readyIds.clear();
        focus("phone001");
        click(Qt::Key_J);
        QCOMPARE(mappings().status(), QStringLiteral("目标设备尚未准备好 USB 控制"));
        QCOMPARE(presses("phone001"), 1);
        QVERIFY(control().touches().isEmpty());
        QVERIFY(control().keyboards().isEmpty());
    }

    void switchingOffOrChangingTheActivePhoneLiftsHolds_data()
    {
        QTest::addColumn<bool>("switchOff");
        QTest::newRow("mapping switched off") << true;
        QTest::newRow("another active phone") << false;
    }

    void switchingOffOrChangingTheActivePhoneLiftsHolds()
    {
        QFETCH(bool, switchOff);
        save(QStringLiteral("H"), QStringLiteral("hold"));
        mappings().setEnabled(true);
        press(Qt::Key_H);
        QCOMPARE(control().touches().size(), 1);
        if (switchOff)
            mappings().setEnabled(false);
        else
            bench_->devices.setActiveId(QStringLiteral("002"));
        QCOMPARE(control().touches().size(), 2);
        expectTouch(control().touches()[1], "001", "up", 0.25, 0.40);
        // The pressed key was forgotten: its release is not consumed, and no touch follows.
        release(Qt::Key_H);
        QCOMPARE(control().touches().size(), 2);
        QCOMPARE(releases("wall"), 1);
    }

    void aPlaybackStaysOnItsPhoneWhenTheActivePhoneChanges()
    {
        save(QStringLiteral("L"), QStringLiteral("long"), 150);
        QVERIFY(mappings().pressKey(QStringLiteral("L")));
        bench_->devices.setActiveId(QStringLiteral("002"));
        waitForCalls(QStringLiteral("touch"), 2);
        QCOMPARE(control().touches()[1].id, QStringLiteral("001"));
    }
};

int main(int argc, char** argv)
{
    // No GPU here: the scene graph draws in software.
    platform::env::set("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    KeyMappingDispatchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KeyMappingDispatchTest.moc"
