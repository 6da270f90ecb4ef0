/*
 * Keeps one process-wide counter per backend, indexed by the enum value and guarded by a single
 * mutex. A capture that recorded a success can take it back with a revoke.
 */
#include "capture/UsbBackendSuccessCounts.h"

#include <mutex>

namespace capture {
namespace {

std::mutex countsMutex;
std::array<std::uint32_t, UsbBackendCount> counts{};

} // namespace

void recordUsbBackendSuccess(UsbBackend backend)
{
    const auto id = static_cast<std::uint32_t>(backend);
    if (id >= UsbBackendCount)
        return;
    std::lock_guard lock(countsMutex);
    ++counts[id];
}

void revokeUsbBackendSuccess(UsbBackend backend)
{
    const auto id = static_cast<std::uint32_t>(backend);
    if (id >= UsbBackendCount)
        return;
    std::lock_guard lock(countsMutex);
    // The counters are unsigned, so a decrement at 0 would wrap to a huge count and make this
    // backend the preferred one.
    if (counts[id] > 0)
        --counts[id];
}

std::optional<UsbBackend> preferredUsbBackend()
{
    std::lock_guard lock(countsMutex);
    std::optional<UsbBackend> best;
    std::uint32_t bestCount = 0;
    for (std::uint32_t id = 0; id < UsbBackendCount; ++id) {
        // The strict comparison keeps the lower id on a tie and skips zeros: counts of 2, 2, 1
        // give Libusb1.
        if (counts[id] > bestCount) {
            bestCount = counts[id];
            best = static_cast<UsbBackend>(id);
        }
    }
    return best;
}

std::array<std::uint32_t, UsbBackendCount> usbBackendSuccessCounts()
{
    std::lock_guard lock(countsMutex);
    return counts;
}

} // namespace capture
