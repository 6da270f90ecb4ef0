#pragma once
// A lock that one process of the user holds at a time (the single-instance mutex): a lock file in
// the private runtime folder, held for as long as the object lives. The kernel lets go of it when
// the holder ends, however it ends, so a crashed holder never leaves it taken.
#include <string_view>
#include <system_error>

namespace platform::runtime {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named "Local\X" without waiting. False with no error: another process
    // holds it; false with an error: the lock file could not be opened.
    bool tryAcquire(std::string_view windowsName, std::error_code& error);
    bool held() const { return handle_ >= 0; }
    void release();

private:
    int handle_ = -1;
};

} // namespace platform::runtime
