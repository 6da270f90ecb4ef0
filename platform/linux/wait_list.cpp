// Waits on named events (FIFOs that turn readable when set) and on other processes (pidfds that
// turn readable when the process ends) with one poll().
#include "platform/wait_list.h"

#include "platform/win32_error.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr int kInvalidParameter = 87;
constexpr int kInvalidHandle = 6;

} // namespace

ProcessWatch::~ProcessWatch()
{
    close();
}

ProcessWatch::ProcessWatch(ProcessWatch&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

int ProcessWatch::open(std::uint32_t processId, ProcessWatch& watch)
{
    watch.close();
    if (processId == 0 || processId > 0x7FFFFFFF)
        return kInvalidParameter;
    const long handle = ::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0u);
    if (handle < 0)
        return errno == ESRCH || errno == EINVAL ? kInvalidParameter : win32ErrorFromErrno(errno);
    watch.handle_ = static_cast<int>(handle);
    return 0;
}

void ProcessWatch::close()
{
    if (handle_ >= 0)
        ::close(std::exchange(handle_, -1));
}

void WaitList::add(const event::NamedEvent& event)
{
    handles_.push_back(event.pollHandle());
}

void WaitList::add(const ProcessWatch& process)
{
    handles_.push_back(process.handle_);
}

WaitOutcome WaitList::wait(std::chrono::milliseconds limit) const
{
    std::vector<pollfd> waits;
    for (const int handle : handles_) {
        if (handle < 0)
            return {WaitOutcome::Kind::Failed, 0, kInvalidHandle};
        waits.push_back({handle, POLLIN, 0});
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7FFFFFFF));
        const int ready = ::poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return {WaitOutcome::Kind::Failed, 0, win32ErrorFromErrno(errno)};
        for (std::size_t i = 0; i < waits.size(); ++i) {
            if ((waits[i].revents & POLLNVAL) != 0)
                return {WaitOutcome::Kind::Failed, 0, kInvalidHandle};
            if (waits[i].revents != 0)
                return {WaitOutcome::Kind::Signalled, i, 0};
        }
        if (ready == 0 && timeout == 0)
            return {WaitOutcome::Kind::TimedOut, 0, 0};
    }
}

} // namespace platform
