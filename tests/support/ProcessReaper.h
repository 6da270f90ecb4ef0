#pragma once
// The one way a test ends a process it started (a server, a simulated peer, a tool it runs, a
// child it forked): ask it to end, give it a bounded time to do so, kill it, reap it. No teardown
// then waits without a limit, whatever the child does, and a machine too busy to schedule the
// child in time still ends it.
//
// Asking is SIGTERM, or closing the child's standard input for children that end when their
// input does. SIGTERM is sent again every RepeatAskEvery while the grace runs: a server that only
// notes the signal and looks at the note when its event loop wakes (Xvfb does) sleeps through a
// signal that came in just before it went to sleep, and the next one wakes it.
//
//   auto server = platform::process::spawn(options);
//   ...
//   const auto ended = tavrin::test::endChild(server.get());
//   EXPECT_EQ(ended.how, tavrin::test::Ending::How::EndedWhenAsked) << describe(ended);
//
// Plain C callers (the C interface harness) have tavrin_test_end_child below.
#ifdef __cplusplus
#include "platform/process.h"

#include <chrono>
#include <string>

namespace tavrin::test {

// How long a child has to end once asked, before it is killed.
inline constexpr std::chrono::milliseconds EndGrace{2000};
inline constexpr std::chrono::milliseconds RepeatAskEvery{250};
// How long a killed child may take to be gone before the helper gives up on it.
inline constexpr std::chrono::milliseconds KillLimit{10000};

enum class Ask {
    Terminate,  // SIGTERM, repeated while the grace runs
    CloseInput, // the parent's end of a piped standard input is closed, once
};

struct Ending {
    enum class How {
        NeverStarted,   // no child to end (none was started, or it was already reaped)
        EndedWhenAsked, // ended (or had ended) within the grace
        Killed,         // outlasted the grace and was killed
        Lost,           // did not end even when killed; left behind, not waited for
    };
    How how = How::NeverStarted;
    // How it ended, when it did.
    platform::process::WaitResult status;
    // From the ask to the reap.
    std::chrono::milliseconds took{0};
};

// "ended when asked: exit status 0 after 12 ms", for failure messages.
std::string describe(const Ending& ending);

// Ends a child started through platform::process (null: never started). Once this returns the
// child is reaped (or, when Lost, detached so that no destructor waits for it).
Ending endChild(platform::process::Process* child, Ask ask = Ask::Terminate,
                std::chrono::milliseconds grace = EndGrace);

// Ends a child this process forked itself. pid <= 0: never started. inputToClose >= 0: the
// parent's end of the child's standard input, closed to ask it (and so closed in any case);
// otherwise it is asked with SIGTERM.
Ending endChild(int pid, int inputToClose = -1, std::chrono::milliseconds grace = EndGrace);

} // namespace tavrin::test

extern "C" {
#endif

// endChild(pid, inputToClose) for C: 0 ended when asked, 1 killed, -1 never started or lost.
int tavrin_test_end_child(int pid, int input_to_close);

#ifdef __cplusplus
}
#endif
