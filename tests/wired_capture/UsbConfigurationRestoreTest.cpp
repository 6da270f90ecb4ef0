/*
 * Exercises the steps that bring a phone back to its normal USB configuration after a capture: the
 * polling loop, the libusb0 rule that may skip the restore, the gate that lets one restore run at
 * a time, and the final report. Lambdas and scripted observations take the place of a device. The
 * loop runs on a manual clock, so its twelve-second window costs no real time, while the gate
 * tests use short real waits.
 */
#include "capture/UsbConfigurationRestore.h"
#include "platform/environment.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using capture::UsbRestoreObservation;
using namespace std::chrono_literals;
using Seen = UsbRestoreObservation;

// Plays a list of observations, repeating the last one.
struct ScriptedPhone {
    // Must hold at least one entry, because observe() clamps the index to size() - 1, which wraps
    // around for an empty list.
    std::vector<Seen> script;
    std::size_t polls = 0;
    int disableRequests = 0;
    Seen observe()
    {
        const Seen seen = script[std::min(polls, script.size() - 1)];
        ++polls;
        return seen;
    }
};

// The phone is taken by reference so that a test can read its poll and request counters after the
// loop has returned.
capture::UsbRestoreOutcome restoreWith(ScriptedPhone& phone, bool primaryRequestSent, tavrin::test::ManualClock& clock)
{
    return capture::runUsbRestoreLoop(
        "libusb1", [&] { return phone.observe(); }, [&] { ++phone.disableRequests; }, primaryRequestSent, clock);
}

TEST(UsbRestoreLoop, AfterThePrimaryRequestTheDeviceMustLeaveFirst)
{
    tavrin::test::ManualClock clock;
    // The first two Normal readings come from a device that has not reacted to the request yet.
    // Accepting them would end the loop after one poll; the Normal that counts is the fourth,
    // after NotSeen.
    ScriptedPhone phone{{Seen::Normal, Seen::Normal, Seen::NotSeen, Seen::Normal}};
    const capture::UsbRestoreOutcome outcome = restoreWith(phone, true, clock);
    EXPECT_TRUE(outcome.normalObserved);
    EXPECT_FALSE(outcome.disableRequested);
    EXPECT_EQ(phone.polls, 4u);
    EXPECT_EQ(phone.disableRequests, 0);
}

TEST(UsbRestoreLoop, ADeviceThatReturnsInTheCaptureConfigurationGetsOneDisableRequest)
{
    tavrin::test::ManualClock clock;
    // The device is seen twice in the capture configuration, but the second sighting must not send
    // a second request. It then leaves and returns as Normal, which ends the loop with success.
    ScriptedPhone phone{{Seen::NotSeen, Seen::StillQuickTime, Seen::StillQuickTime, Seen::NotSeen, Seen::Normal}};
    const capture::UsbRestoreOutcome outcome = restoreWith(phone, true, clock);
    EXPECT_TRUE(outcome.normalObserved);
    EXPECT_TRUE(outcome.disableRequested);
    EXPECT_EQ(phone.disableRequests, 1);
}

TEST(UsbRestoreLoop, GivesUpTwelveSecondsAfterTheLastRequest)
{
    tavrin::test::ManualClock clock;
    ScriptedPhone phone{{Seen::StillQuickTime}};
    const auto started = clock.monotonicNow();
    // No primary request was sent, so the loop has to send the disable request itself when it sees
    // the capture configuration.
    const capture::UsbRestoreOutcome outcome = restoreWith(phone, false, clock);
    EXPECT_FALSE(outcome.normalObserved);
    EXPECT_TRUE(outcome.disableRequested);
    EXPECT_EQ(phone.disableRequests, 1);
    // The request renewed the window once: 12 s after the first poll.
    EXPECT_GE(clock.monotonicNow() - started, 12s);
    // The upper bound leaves half a second for the step between polls and shows that the window is
    // not renewed again by later sightings.
    EXPECT_LT(clock.monotonicNow() - started, 12500ms);
}

TEST(UsbRestoreLoop, AFailingObservationCountsAsNotSeen)
{
    tavrin::test::ManualClock clock;
    int polls = 0;
    const capture::UsbRestoreOutcome outcome = capture::runUsbRestoreLoop(
        "usbdk",
        [&]() -> Seen {
            // The first two polls throw. The loop must survive that and take the failures as the
            // device being away, so the Normal of the third poll is accepted although a primary
            // request was sent.
            if (++polls < 3)
                throw std::runtime_error("context failed");
            return Seen::Normal;
        },
        [] {}, true, clock);
    EXPECT_TRUE(outcome.normalObserved);
    EXPECT_EQ(polls, 3);
}

// Holds the variable in a given state for one scope. An empty optional removes it, and the
// destructor removes it too instead of putting back an earlier value, so cases cannot leak into
// each other.
struct KeepVariable {
    explicit KeepVariable(std::optional<std::string> value)
    {
        if (value)
            platform::env::set("TAVRIN_USB_KEEP_QUICKTIME_ON_NO_PING", *value);
        else
            platform::env::unset("TAVRIN_USB_KEEP_QUICKTIME_ON_NO_PING");
    }
    ~KeepVariable() { platform::env::unset("TAVRIN_USB_KEEP_QUICKTIME_ON_NO_PING"); }
};

TEST(Libusb0AfterCapture, ANewlyActivatedPhoneWithoutPingKeepsItsConfigurationUnlessTheVariableIsZero)
{
    // Just the exact text "0" asks for the restore; "00" and "false" still keep the configuration.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"1", true}, {"00", true}, {"false", true}, {"", true}, {"0", false}};
    for (const auto& [value, kept] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        KeepVariable variable(value);
        transport::UsbRestoreGate gate(50ms);
        capture::UsbRestoreRecord record;
        int restores = 0;
        capture::restoreLibusb0AfterCapture(record, {true, false, true}, [&] {
            ++restores;
            return capture::UsbRestoreOutcome{true, true};
        }, gate);
        EXPECT_TRUE(record.attempted);
        EXPECT_TRUE(record.outcome.normalObserved);
        // When the configuration is kept, the restore callback never runs, yet the record reads as
        // attempted and normal, so finalization has nothing to report.
        EXPECT_EQ(restores, kept ? 0 : 1);
        // The callback's outcome sets this flag, so it shows whether the record came from a real
        // restore.
        EXPECT_EQ(record.outcome.disableRequested, !kept);
        gate.release(record.lease);
    }
}

TEST(Libusb0AfterCapture, ARestoreWaitsForTheGateAndSkipsWhenItTimesOut)
{
    transport::UsbRestoreGate gate(100ms);
    transport::UsbRestoreLease first;
    ASSERT_TRUE(gate.acquire(first, "anon-first"));
    capture::UsbRestoreRecord record;
    int restores = 0;
    // The first lease is held throughout this call, so the wait uses up the gate's 100 ms and the
    // callback must not run.
    capture::restoreLibusb0AfterCapture(record, {false, true, true}, [&] {
        ++restores;
        return capture::UsbRestoreOutcome{true, false};
    }, gate);
    EXPECT_EQ(restores, 0);
    EXPECT_FALSE(record.outcome.normalObserved);
    EXPECT_TRUE(record.lease.tried);
    EXPECT_FALSE(record.lease.held);
    // A lease tries once.
    gate.release(first);
    // The gate is free by now. The acquire still fails because this lease was marked as tried when
    // it timed out.
    EXPECT_FALSE(gate.acquire(record.lease, "anon-second"));
}

TEST(UsbRestoreGateTest, TheSecondRestoreRunsWhenTheFirstReleases)
{
    transport::UsbRestoreGate gate(5s);
    transport::UsbRestoreLease first, second;
    ASSERT_TRUE(gate.acquire(first, "anon-first"));
    // A lease that already holds the gate is granted again at once and does not wait for itself.
    EXPECT_TRUE(gate.acquire(first, "anon-first"));
    // Releases while the main thread is waiting below, well within the 5 s limit. The thread is
    // declared after the gate and both leases, so it is joined before they are destroyed.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(30ms);
        gate.release(first);
    });
    EXPECT_TRUE(gate.acquire(second, "anon-second"));
    EXPECT_FALSE(first.held);
    gate.release(second);
    // A second release must be harmless; the third lease then shows that the gate can still be
    // taken.
    gate.release(second);
    transport::UsbRestoreLease third;
    EXPECT_TRUE(gate.acquire(third, "anon-third"));
    gate.release(third);
}

TEST(RestoreFinalization, ReportsOnlyAnAttemptedUnconfirmedRestore)
{
    // Nothing was attempted, so there is nothing to confirm and the result is true.
    capture::UsbRestoreRecord untouched;
    EXPECT_TRUE(capture::finalizeUsbConfigurationRestore(untouched, true));

    std::optional<capture::CaptureFailureReport> reported;
    capture::UsbRestoreRecord record;
    record.attempted = true;
    record.serial = "00008110001A2B3C4D5E6F70";
    record.reportUnconfirmed = [&](const capture::CaptureFailureReport& report) { reported = report; };
    // With false as the second argument the unconfirmed restore still gives false, but the
    // callback stays silent.
    EXPECT_FALSE(capture::finalizeUsbConfigurationRestore(record, false));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(capture::finalizeUsbConfigurationRestore(record, true));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->kind, capture::CaptureFailureKind::UsbConnection);
    EXPECT_EQ(reported->stage, capture::CaptureFailureStage::SessionTeardown);
    EXPECT_EQ(reported->errorCode, -2108);
    EXPECT_EQ(reported->message, capture::kRestoreUnconfirmedMessage);

    // Cleared so that the last check sees a new report and not the one from above.
    reported.reset();
    record.outcome.normalObserved = true;
    EXPECT_TRUE(capture::finalizeUsbConfigurationRestore(record, true));
    EXPECT_FALSE(reported);
}

} // namespace
