// Named events as FIFOs in the private runtime folder. Setting the event writes one byte that
// nobody reads, so the FIFO stays readable (set) for every waiter until it is removed. Each end
// opens the FIFO for reading and writing: no open blocks and no waiter ever sees a hang-up.
#include "platform/named_event.h"

#include "platform/runtime_folder.h"
#include "platform/win32_error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform::event {
namespace {

int pathOf(std::string_view name, std::filesystem::path& path)
{
    std::error_code error;
    path = runtime::objectPath(name, error);
    if (error)
        return error == std::errc::invalid_argument ? InvalidName : win32ErrorFromErrno(error.value());
    return 0;
}

int openFifo(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

bool isFifo(int handle)
{
    struct stat info {};
    return ::fstat(handle, &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

NamedEvent::~NamedEvent()
{
    close();
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), owner_(std::exchange(other.owner_, false)), path_(std::move(other.path_))
{
    other.path_.clear();
}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        owner_ = std::exchange(other.owner_, false);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

int NamedEvent::create(std::string_view name, NamedEvent& event)
{
    event.close();
    std::filesystem::path path;
    if (const int error = pathOf(name, path); error != 0)
        return error;
    if (::mkfifo(path.c_str(), 0600) != 0)
        return errno == EEXIST ? AlreadyExists : win32ErrorFromErrno(errno);
    const int handle = openFifo(path);
    if (handle < 0) {
        const int error = win32ErrorFromErrno(errno);
        ::unlink(path.c_str());
        return error;
    }
    event.handle_ = handle;
    event.owner_ = true;
    event.path_ = std::move(path);
    return 0;
}

int NamedEvent::open(std::string_view name, NamedEvent& event)
{
    event.close();
    std::filesystem::path path;
    if (const int error = pathOf(name, path); error != 0)
        return error;
    const int handle = openFifo(path);
    if (handle < 0)
        return win32ErrorFromErrno(errno);
    if (!isFifo(handle)) {
        ::close(handle);
        return InvalidName;
    }
    event.handle_ = handle;
    event.path_ = std::move(path);
    return 0;
}

bool NamedEvent::set()
{
    if (handle_ < 0)
        return false;
    if (isSet())
        return true;
    const char byte = 1;
    return ::write(handle_, &byte, 1) == 1;
}

bool NamedEvent::isSet() const
{
    return wait(std::chrono::milliseconds(0));
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) const
{
    if (handle_ < 0)
        return false;
    pollfd waitFor{handle_, POLLIN, 0};
    const int timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 0x7FFFFFFF));
    for (;;) {
        const int ready = ::poll(&waitFor, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (ready >= 0)
            return ready > 0 && (waitFor.revents & POLLIN) != 0;
        if (errno != EINTR)
            return false;
    }
}

void NamedEvent::close()
{
    if (handle_ >= 0)
        ::close(std::exchange(handle_, -1));
    if (owner_ && !path_.empty())
        ::unlink(path_.c_str());
    owner_ = false;
    path_.clear();
}

} // namespace platform::event
