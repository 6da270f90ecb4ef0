// The libusb-0.1 restore against a phone played poll by poll: what the usbmux service and the
// device tree show, what the switch tool and the port reconnect do to it.
#include "capture/Libusb0ConfigurationRestore.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavrin::test::LogCapture;

// What the phone shows during one poll. Each value fixes the answers of the usbmux, device tree
// and configuration probes together, so a script cannot make them contradict each other within a
// poll.
enum class Shows {
    Gone,           // off the bus
    QuickTime,      // its node is started, held in the capture configuration
    NormalUnlisted, // normal configuration, both interfaces started, usbmux does not list it
    Normal,         // normal and listed by usbmux
};

// How the port reconnect answers. NotExpected acts like Accepted if the reconnect is called after
// all; the call then shows up in the reconnects count.
enum class Reconnect { NotExpected, Accepted, Refused, Throws };

// Plays a phone from a script and hands the restore its services. The lambdas hold a pointer to
// this object and to its clock, so it must stay in place and alive while the restore runs. Set the
// scripts before calling restore(), and use a new phone for each run, since the counters and the
// clock are not reset.
struct RestoringPhone {
    // The restore logs from its first poll on, and the log keeps the file it opened first: it
    // must be the tests' file whichever test of the program runs first.
    RestoringPhone() { LogCapture::useTestLogFile(); }

    // One entry per poll, with the last one repeating for good. It needs at least one entry before
    // the first poll, as now() indexes it without a check.
    std::vector<Shows> script;
    // An empty follow-up script means that the action changes nothing and the current script runs
    // on.
    std::vector<Shows> afterSwitchTool;
    std::vector<Shows> afterReconnect;
    Reconnect reconnect = Reconnect::NotExpected;

    tavrin::test::ManualClock clock;
    // Polls since the current script began, not since the start: replay() sets it back to 0.
    std::size_t polls = 0;
    int switchToolRuns = 0;
    int reconnects = 0;
    // Must stay below clock, because members are initialised in the order they are declared.
    platform::Clock::MonotonicTime started = clock.monotonicNow();
    // Time from the phone's construction to the latest run of the switch tool; empty if it never
    // ran.
    std::optional<std::chrono::nanoseconds> switchToolAt;

    // With {Gone, Normal}, poll 0 shows Gone and polls 1, 2 and later show Normal.
    Shows now() const { return script[std::min(polls, script.size() - 1)]; }
    void replay(const std::vector<Shows>& next)
    {
        if (!next.empty()) {
            script = next;
            polls = 0;
        }
    }

    capture::CaptureUsbServices services(std::int32_t verdict)
    {
        capture::CaptureUsbServices s;
        s.clock = &clock;
        // Verdict 0 also carries the "registry unreadable" text, so a restore that logged a passed
        // check would be noticed.
        s.filterChainPreflight = [verdict](std::string_view) {
            return capture::FilterChainCheck{verdict, verdict == 1 ? "legacy filter stacked" : "registry unreadable"};
        };
        s.usbmuxPresent = [this](std::string_view) { return now() == Shows::Normal; };
        // Each poll reads usbmux first and the device tree second; the tree read ends the poll.
        s.pnpStack = [this](std::string_view) {
            // Taken before the count moves on, so the tree shows the same entry as the usbmux read
            // before it. Any read after this one already sees the next entry.
            const Shows shows = now();
            ++polls;
            const bool normal = shows == Shows::Normal || shows == Shows::NormalUnlisted;
            // The first flag is the device itself, the other two its interfaces, which this phone
            // starts and stops together.
            return transport::ApplePnpStack{shows != Shows::Gone, normal, normal};
        };
        // Gives 5 for the capture configuration and 3 for both normal states, listed or not. A
        // phone off the bus has no configuration to report.
        s.activeConfiguration = [this](std::string_view) -> std::optional<std::uint8_t> {
            switch (now()) {
            case Shows::Gone: return std::nullopt;
            case Shows::QuickTime: return 5;
            default: return 3;
            }
        };
        s.restoreViaSwitchTool = [this](const transport::UsbCaptureTarget&) {
            ++switchToolRuns;
            switchToolAt = clock.monotonicNow() - started;
            replay(afterSwitchTool);
            // True tells that the request went out, not that the phone let go: with an empty
            // afterSwitchTool it stays held.
            return true;
        };
        s.reconnectUsbPort = [this](const transport::UsbCaptureTarget&) {
            ++reconnects;
            // Refusing and throwing both leave the script as it is, so the phone stays unlisted.
            switch (reconnect) {
            case Reconnect::Throws: throw std::runtime_error("usb_reconnect stage=port_cycle error=5");
            case Reconnect::Refused: return false;
            default: replay(afterReconnect); return true;
            }
        };
        return s;
    }

    // Runs one whole restore. Verdict 0 is a passed filter chain, 1 an unsafe one and 2 an
    // indeterminate one. With primaryRequestSent the disable request counts as already made, and
    // the switch tool must not send another.
    capture::UsbRestoreOutcome restore(std::int32_t verdict, bool primaryRequestSent = false)
    {
        transport::UsbCaptureTarget target;
        target.serial = "00008110001A2B3C4D5E6F70";
        return capture::restoreLibusb0Configuration(target, primaryRequestSent, services(verdict));
    }
    std::chrono::nanoseconds elapsed() const { return clock.monotonicNow() - started; }
};

// One row of the table: the fields down to afterReconnect set up the phone, the rest are the
// expected outcome and counts.
struct RestoreCase {
    const char* name;
    std::int32_t verdict;
    bool primaryRequestSent;
    std::vector<Shows> script;
    std::vector<Shows> afterSwitchTool;
    Reconnect reconnect;
    std::vector<Shows> afterReconnect;
    // Expected:
    bool normalObserved;
    bool disableRequested;
    int switchToolRuns;
    int reconnects;
};

TEST(Libusb0ConfigurationRestore, PhonesTable)
{
    using S = Shows;
    using R = Reconnect;
    // Normal has to hold for two polls running: {Gone, Gone, Normal} succeeds because its last
    // entry repeats, while {Gone, Normal, Gone} shows it once and fails. The switch tool is for a
    // phone held in the capture configuration, the reconnect for one that is normal but unlisted.
    // Either runs at most once per row.
    const RestoreCase cases[] = {
        {"returns by itself", 0, false, {S::Gone, S::Gone, S::Normal}, {}, R::NotExpected, {}, true, false, 0, 0},
        {"a single normal poll is not enough", 0, false, {S::Gone, S::Normal, S::Gone}, {}, R::NotExpected, {},
         false, false, 0, 0},
        {"normal on the tree but not listed is not back", 0, false, {S::NormalUnlisted}, {}, R::Refused, {}, false,
         false, 0, 1},
        {"held in the capture configuration, released by the switch tool", 0, false, {S::QuickTime},
         {S::Gone, S::Normal}, R::NotExpected, {}, true, true, 1, 0},
        {"held for good: one request only, no reconnect of a capture configuration", 0, false, {S::QuickTime}, {},
         R::NotExpected, {}, false, true, 1, 0},
        {"unsafe filter chain still lets the guarded fallback act", 1, false, {S::QuickTime}, {S::Normal},
         R::NotExpected, {}, true, true, 1, 0},
        {"indeterminate filter chain: only waits", 2, false, {S::QuickTime}, {}, R::NotExpected, {}, false, false, 0,
         0},
        {"the drain's request already went out", 0, true, {S::QuickTime}, {}, R::NotExpected, {}, false, true, 0, 0},
        {"unlisted normal phone brought back by the port reconnect", 0, false, {S::NormalUnlisted}, {}, R::Accepted,
         {S::Gone, S::Normal}, true, false, 0, 1},
        {"reconnect accepted but management never returns", 0, false, {S::NormalUnlisted}, {}, R::Accepted,
         {S::NormalUnlisted}, false, false, 0, 1},
        {"reconnect failing is not accepted", 0, false, {S::NormalUnlisted}, {}, R::Throws, {}, false, false, 0, 1},
        {"a phone gone for good is not reconnected", 0, false, {S::Gone}, {}, R::NotExpected, {}, false, false, 0, 0},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        RestoringPhone phone;
        phone.script = c.script;
        phone.afterSwitchTool = c.afterSwitchTool;
        phone.reconnect = c.reconnect;
        phone.afterReconnect = c.afterReconnect;
        const capture::UsbRestoreOutcome outcome = phone.restore(c.verdict, c.primaryRequestSent);
        EXPECT_EQ(outcome.normalObserved, c.normalObserved);
        // True also when the request went out before the restore, as in the drain's row, where the
        // switch tool runs 0 times.
        EXPECT_EQ(outcome.disableRequested, c.disableRequested);
        EXPECT_EQ(phone.switchToolRuns, c.switchToolRuns);
        EXPECT_EQ(phone.reconnects, c.reconnects);
        // Empty in the rows where the switch tool must not run.
        if (phone.switchToolAt) {
            EXPECT_GE(*phone.switchToolAt, 3s) << "the fallback waits 3 s before it acts";
        }
    }
}

TEST(Libusb0ConfigurationRestore, APhoneThatReturnsBySelfLogsPendingThenVerified)
{
    LogCapture log;
    RestoringPhone phone;
    phone.script = {Shows::Gone, Shows::Normal};
    EXPECT_TRUE(phone.restore(0).normalObserved);
    EXPECT_EQ(log.linesContaining("observation=missing usbmux_exact_present=false pnp_normal_stack=false "
                                  "parent_present=false mi00_media_started=false mi01_management_started=false "
                                  "request_sent=false stable_normal=0 stable_quicktime_residual=0")
                  .size(),
              1u);
    // The first normal poll is merely pending; the verified line needs the next one.
    EXPECT_EQ(log.linesContaining("observation=normal_pending usbmux_exact_present=true pnp_normal_stack=true").size(),
              1u);
    EXPECT_EQ(log.linesContaining("observation=verified_normal").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 result=normal disable_requested=false")
                  .size(),
              1u);
    EXPECT_TRUE(log.linesContaining("usb_safety").empty()) << "a passed filter chain writes no line";
    // Gone, Normal, and Normal again from the repeated last entry; the restore stops as soon as
    // the second normal poll confirms the first.
    EXPECT_EQ(phone.polls, 3u);
}

TEST(Libusb0ConfigurationRestore, AHeldPhoneLogsOnlyWhatChangesAndTimesOutAfterTheRequest)
{
    LogCapture log;
    RestoringPhone phone;
    phone.script = {Shows::QuickTime};
    const capture::UsbRestoreOutcome outcome = phone.restore(0);
    EXPECT_FALSE(outcome.normalObserved);
    EXPECT_TRUE(outcome.disableRequested);
    // 3 s to the request, then a fresh 12 s window.
    EXPECT_GE(phone.elapsed(), 15s);
    // The upper bound shows that the window starts afresh once, and that nothing else extends the
    // wait.
    EXPECT_LT(phone.elapsed(), 16s);
    const auto observations = log.linesContaining("usb_configuration_restore backend=libusb0 observation=");
    // About 75 polls, three lines: the first, the second residual one, and the one after the
    // request (the state gains the request bit).
    ASSERT_EQ(observations.size(), 3u) << (observations.empty() ? std::string("none") : observations.front());
    // A phone in the capture configuration counts as missing, although it is on the bus, because
    // its normal interfaces are not there.
    EXPECT_NE(observations[1].find("observation=missing"), std::string::npos);
    // Residual polls after the second write no line of their own, or the log would grow with each
    // poll.
    EXPECT_NE(observations[1].find("stable_quicktime_residual=2"), std::string::npos);
    EXPECT_NE(observations[2].find("request_sent=true"), std::string::npos);
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 action=disable_requested").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 result=timeout disable_requested=true")
                  .size(),
              1u);
    // The port reconnect is for a phone in its normal configuration, so a held one must not get it
    // even after the timeout.
    EXPECT_TRUE(log.linesContaining("reconnect_exact_normal_port").empty());
}

TEST(Libusb0ConfigurationRestore, APhoneHeldLateIsLoggedReadyForTheFallback)
{
    LogCapture log;
    RestoringPhone phone;
    // Away for 3.2 s, then back in the capture configuration: its second residual poll is also
    // the one that lets the fallback act.
    phone.script.assign(17, Shows::Gone);
    phone.script.push_back(Shows::QuickTime);
    phone.afterSwitchTool = {Shows::Normal};
    EXPECT_TRUE(phone.restore(0).normalObserved);
    // This observation takes the place of "missing" when the second residual poll comes after the
    // wait.
    EXPECT_EQ(log.linesContaining("observation=fallback_validation_ready usbmux_exact_present=false "
                                  "pnp_normal_stack=false parent_present=true")
                  .size(),
              1u);
    EXPECT_EQ(phone.switchToolRuns, 1);
}

TEST(Libusb0ConfigurationRestore, TheFilterChainVerdictIsLoggedAsAWarning)
{
    // Verdict 1 still allows the guarded fallback, verdict 2 turns it off; the diagnostic is the
    // text the preflight returned.
    const std::pair<std::int32_t, const char*> verdicts[] = {
        {1, "fallback=guarded_exact_pnp diagnostic=legacy filter stacked"},
        {2, "fallback=disabled diagnostic=registry unreadable"},
    };
    for (const auto& [verdict, text] : verdicts) {
        SCOPED_TRACE(verdict);
        LogCapture log;
        RestoringPhone phone;
        // The phone is back from the start, so the warning is shown not to depend on the fallback
        // being needed.
        phone.script = {Shows::Normal};
        EXPECT_TRUE(phone.restore(verdict).normalObserved);
        const auto lines = log.linesContaining(std::string("usb_configuration_restore backend=libusb0 ") + text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("usb_safety"), std::string::npos) << lines[0];
    }
}

TEST(Libusb0ConfigurationRestore, TheReconnectIsLoggedWithItsOutcome)
{
    // One reconnect answer, what the phone shows afterwards, and the log line expected for the
    // two.
    struct Row {
        Reconnect reconnect;
        std::vector<Shows> afterReconnect;
        const char* line;
    };
    // The two flags are separate facts: accepted is the answer of the reconnect call,
    // management_restored what the polls after it saw. A port that accepts but leaves the phone
    // gone gives true and false.
    const Row rows[] = {
        {Reconnect::Accepted, {Shows::Normal}, "usb_reconnect accepted=true management_restored=true"},
        {Reconnect::Accepted, {Shows::Gone}, "usb_reconnect accepted=true management_restored=false"},
        {Reconnect::Refused, {}, "usb_reconnect accepted=false management_restored=false"},
        {Reconnect::Throws, {}, "usb_reconnect accepted=false management_restored=false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        LogCapture log;
        RestoringPhone phone;
        // Normal but unlisted is the state in which the restore tries the reconnect at all.
        phone.script = {Shows::NormalUnlisted};
        phone.reconnect = row.reconnect;
        phone.afterReconnect = row.afterReconnect;
        phone.restore(0);
        EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 action=reconnect_exact_normal_port")
                      .size(),
                  1u);
        EXPECT_EQ(log.linesContaining(row.line).size(), 1u);
        // A throw gives the same outcome line as a refusal. The restore catches it and logs its
        // text as a warning, which is what tells the two apart in the log.
        if (row.reconnect == Reconnect::Throws) {
            const auto failure = log.linesContaining("usb_reconnect stage=port_cycle error=5");
            ASSERT_EQ(failure.size(), 1u);
            EXPECT_NE(failure[0].find("WARN"), std::string::npos) << failure[0];
        }
    }
}

} // namespace
