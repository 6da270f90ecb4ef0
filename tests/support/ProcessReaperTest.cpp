#include "support/ProcessReaper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;
using platform::process::WaitResult;

// The bound every ending keeps: the grace, then the kill and the reap. A reap after a kill
// takes milliseconds; the second is room for a machine busy with other work.
constexpr auto Bound = EndGrace + 1s;

// Waits (bounded) until the child wrote its first line, so that what it set up before writing
// (a trap) is in place when the test asks it to end.
bool waitForLine(platform::process::Process& child, std::chrono::milliseconds limit)
{
    pollfd ready{child.outputHandle(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
        return false;
    char buffer[64];
    return child.read(buffer, sizeof buffer) > 0;
}

// Waits (bounded) until the child's output ends: it closes it only on its way out, past the
// reach of any signal.
bool waitForOutputEnd(platform::process::Process& child, std::chrono::milliseconds limit)
{
    pollfd ended{child.outputHandle(), POLLIN, 0};
    char buffer[64];
    while (::poll(&ended, 1, static_cast<int>(limit.count())) == 1) {
        if (child.read(buffer, sizeof buffer) <= 0)
            return true;
    }
    return false;
}

struct ChildCase {
    const char* name;
    std::string script; // for /bin/sh -c; it prints a line once set up
    Ask ask;
    Ending::How how;
    WaitResult::Outcome outcome;
    int code;
    bool exitsBeforeAsked = false;
};

void PrintTo(const ChildCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndingAChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(EndingAChild, IsReapedWithinTheBound)
{
    const ChildCase& c = GetParam();
    platform::process::LaunchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", c.script};
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Pipe;
    auto child = platform::process::spawn(options);
    ASSERT_TRUE(waitForLine(*child, 10s)) << "the child's first line (" << c.script << ")";
    if (c.exitsBeforeAsked) {
        ASSERT_TRUE(waitForOutputEnd(*child, 10s)) << "the child's exit (" << c.script << ")";
    }

    const Ending ended = endChild(child.get(), c.ask);
    EXPECT_EQ(ended.how, c.how) << describe(ended);
    EXPECT_EQ(ended.status.outcome, c.outcome) << describe(ended);
    EXPECT_EQ(ended.status.code, c.code) << describe(ended);
    EXPECT_LT(ended.took, Bound) << describe(ended);
    if (c.how == Ending::How::Killed) {
        EXPECT_GE(ended.took, EndGrace) << describe(ended);
    }
    // Reaped: the pid is no child of ours any more.
    EXPECT_EQ(::waitpid(child->pid(), nullptr, WNOHANG), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Children, EndingAChild,
    ::testing::Values(
        ChildCase{"IgnoresTerminate", "trap '' TERM; echo ready; exec sleep 60", Ask::Terminate, Ending::How::Killed,
                  WaitResult::Outcome::Signaled, SIGKILL},
        ChildCase{"ExitsAtOnce", "echo ready; exit 3", Ask::Terminate, Ending::How::EndedWhenAsked,
                  WaitResult::Outcome::Exited, 3, true},
        ChildCase{"EndsOnTerminate", "echo ready; exec sleep 60", Ask::Terminate, Ending::How::EndedWhenAsked,
                  WaitResult::Outcome::Signaled, SIGTERM},
        // Only notes the first request, as a server does that checks its note when it wakes.
        ChildCase{"SleepsThroughTheFirstRequest", "trap 'trap - TERM' TERM; echo ready; while :; do sleep 0.05; done",
                  Ask::Terminate, Ending::How::EndedWhenAsked, WaitResult::Outcome::Signaled, SIGTERM},
        ChildCase{"EndsWhenItsInputEnds", "echo ready; cat >/dev/null; exit 0", Ask::CloseInput,
                  Ending::How::EndedWhenAsked, WaitResult::Outcome::Exited, 0},
        ChildCase{"IgnoresItsInputEnding", "trap '' TERM; echo ready; exec sleep 60", Ask::CloseInput,
                  Ending::How::Killed, WaitResult::Outcome::Signaled, SIGKILL}),
    [](const ::testing::TestParamInfo<ChildCase>& tested) { return std::string(tested.param.name); });

TEST(EndingAChildThatNeverStarted, ReturnsAtOnce)
{
    for (const Ending& ended : {endChild(nullptr), endChild(-1), endChild(0, -1)}) {
        EXPECT_EQ(ended.how, Ending::How::NeverStarted) << describe(ended);
        EXPECT_LT(ended.took, 100ms) << describe(ended);
    }
    EXPECT_EQ(tavrin_test_end_child(-1, -1), -1);
}

// Children a test forks itself, without the process launcher.
TEST(EndingAForkedChild, IsAskedKilledAndReaped)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stubborn = ::fork();
    ASSERT_GE(stubborn, 0);
    if (stubborn == 0) {
        ::signal(SIGTERM, SIG_IGN);
        ::close(ready[0]);
        ::close(ready[1]);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char nothing;
    ASSERT_EQ(::read(ready[0], &nothing, 1), 0) << "the forked child's set-up";
    ::close(ready[0]);
    const Ending killed = endChild(stubborn);
    EXPECT_EQ(killed.how, Ending::How::Killed) << describe(killed);
    EXPECT_LT(killed.took, Bound) << describe(killed);
    EXPECT_EQ(::waitpid(stubborn, nullptr, WNOHANG), -1);
    // Already reaped: nothing is left to end, and nothing else is touched.
    EXPECT_EQ(endChild(stubborn).how, Ending::How::NeverStarted);

    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(input[1]);
        char byte;
        while (::read(input[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(input[0]);
    EXPECT_EQ(tavrin_test_end_child(reader, input[1]), 0);
    EXPECT_EQ(::waitpid(reader, nullptr, WNOHANG), -1);
}

TEST(EndingAForkedChild, ThatAlreadyExitedIsReaped)
{
    int exiting[2];
    ASSERT_EQ(::pipe(exiting), 0);
    const pid_t quick = ::fork();
    ASSERT_GE(quick, 0);
    if (quick == 0)
        ::_exit(5);
    ::close(exiting[1]);
    // The pipe's end closes once the child is on its way out, past any signal's reach.
    pollfd gone{exiting[0], POLLIN, 0};
    ASSERT_EQ(::poll(&gone, 1, 10000), 1) << "the forked child's exit";
    ::close(exiting[0]);
    const Ending ended = endChild(quick);
    EXPECT_EQ(ended.how, Ending::How::EndedWhenAsked) << describe(ended);
    EXPECT_EQ(ended.status.outcome, WaitResult::Outcome::Exited) << describe(ended);
    EXPECT_EQ(ended.status.code, 5) << describe(ended);
}

} // namespace
} // namespace tavrin::test
