// The lock is flock() on the file the name maps to; the file itself stays, only the lock matters.
#include "platform/instance_lock.h"

#include "platform/runtime_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform::runtime {

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

bool InstanceLock::tryAcquire(std::string_view windowsName, std::error_code& error)
{
    release();
    error.clear();
    const auto path = objectPath(windowsName, error);
    if (error)
        return false;
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    int result;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int cause = errno;
        ::close(handle);
        if (cause != EWOULDBLOCK)
            error = std::error_code(cause, std::generic_category());
        return false;
    }
    handle_ = handle;
    return true;
}

void InstanceLock::release()
{
    if (handle_ >= 0)
        ::close(std::exchange(handle_, -1)); // closing the only descriptor lets go of the lock
}

} // namespace platform::runtime
