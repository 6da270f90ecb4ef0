#include "support/ProcessReaper.h"

#include <algorithm>

#include <unistd.h>

namespace tavrin::test {
namespace {

using platform::process::WaitResult;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

Ending finished(Ending::How how, const WaitResult& status, Clock::time_point start)
{
    if (status.outcome == WaitResult::Outcome::Failed)
        how = Ending::How::Lost;
    return {how, status, since(start)};
}

} // namespace

std::string describe(const Ending& ending)
{
    std::string text;
    switch (ending.how) {
    case Ending::How::NeverStarted:
        return "never started";
    case Ending::How::EndedWhenAsked:
        text = "ended when asked: ";
        break;
    case Ending::How::Killed:
        text = "killed after the grace: ";
        break;
    case Ending::How::Lost:
        text = "did not end even when killed: ";
        break;
    }
    switch (ending.status.outcome) {
    case WaitResult::Outcome::Exited:
        text += "exit status " + std::to_string(ending.status.code);
        break;
    case WaitResult::Outcome::Signaled:
        text += "signal " + std::to_string(ending.status.code);
        break;
    case WaitResult::Outcome::Failed:
        text += "wait failed with errno " + std::to_string(ending.status.code);
        break;
    default:
        text += "still running";
        break;
    }
    return text + " after " + std::to_string(ending.took.count()) + " ms";
}

Ending endChild(platform::process::Process* child, Ask ask, std::chrono::milliseconds grace)
{
    if (child == nullptr)
        return {};
    const auto start = Clock::now();
    if (ask == Ask::CloseInput)
        child->closeInput();
    else
        child->terminate();
    const auto deadline = start + grace;
    for (;;) {
        // Rounded up, so the grace is never cut short by a millisecond.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        const WaitResult waited = child->wait(std::min(left, RepeatAskEvery));
        if (waited.outcome != WaitResult::Outcome::TimedOut)
            return finished(Ending::How::EndedWhenAsked, waited, start);
        if (ask == Ask::Terminate)
            child->terminate();
    }
    child->kill();
    const WaitResult killed = child->wait(KillLimit);
    if (killed.outcome == WaitResult::Outcome::TimedOut) {
        child->detach();
        return {Ending::How::Lost, killed, since(start)};
    }
    return finished(Ending::How::Killed, killed, start);
}

Ending endChild(int pid, int inputToClose, std::chrono::milliseconds grace)
{
    auto child = platform::process::adopt(pid);
    if (inputToClose >= 0)
        ::close(inputToClose);
    if (!child)
        return {};
    return endChild(child.get(), inputToClose >= 0 ? Ask::CloseInput : Ask::Terminate, grace);
}

} // namespace tavrin::test

extern "C" int tavrin_test_end_child(int pid, int input_to_close)
{
    switch (tavrin::test::endChild(pid, input_to_close).how) {
    case tavrin::test::Ending::How::EndedWhenAsked:
        return 0;
    case tavrin::test::Ending::How::Killed:
        return 1;
    default:
        return -1;
    }
}
