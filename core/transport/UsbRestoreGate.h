#pragma once
// One libusb-0.1 configuration restore at a time in the whole process. A run that cannot take
// the gate within its limit gives up its restore rather than wait longer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace transport {

// One run's claim on the gate: it tries at most once and releases only what it holds.
struct UsbRestoreLease {
    bool tried = false;
    bool held = false;
    std::string deviceFingerprint;
};

class UsbRestoreGate {
public:
    static constexpr std::chrono::milliseconds kAcquireTimeout{15000};

    explicit UsbRestoreGate(std::chrono::milliseconds timeout = kAcquireTimeout) : timeout_(timeout) {}

    // The gate of the process.
    static UsbRestoreGate& process();

    bool acquire(UsbRestoreLease& lease, std::string_view deviceFingerprint);
    void release(UsbRestoreLease& lease);

private:
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = true;
};

} // namespace transport
