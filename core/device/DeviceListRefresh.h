#pragma once
// The wired device list: what the usbmux endpoints list over USB, enriched with each phone's
// lockdown values and pairing state. Runs on the caller's thread; network I/O never happens
// under the cache's mutex.
#include "device/DeviceListEntry.h"
#include "device/DeviceMetadataCache.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace transport {

inline constexpr std::int32_t UsbmuxProbeTimeoutMs = 250;
inline constexpr std::int32_t TunnelCloseTimeoutMs = 500;

struct UsbmuxCandidate {
    std::uint16_t usbmuxPort = 0;
    std::uint32_t deviceId = 0;
    std::string serial;
    std::string connectionType;
    std::uint32_t productId = 0;
    std::uint32_t locationId = 0;
};

// Keyed by serial in byte-wise order.
using UsbmuxCandidates = std::map<std::string, UsbmuxCandidate>;

// Ordered by serial; usbmux and lockdown failures are swallowed or logged, never thrown.
std::vector<DeviceListEntry> refreshDeviceList(DeviceMetadataCache& cache, bool withMetadata);

// Lists the port's supported USB phones into the candidates; listing errors pass to the caller.
void collectUsbmuxCandidates(std::uint16_t port, UsbmuxCandidates& candidates);
DeviceListEntry makeDeviceListEntry(const UsbmuxCandidate& candidate);
// One lockdown session through a usbmux tunnel; never throws.
void refreshDeviceMetadata(const UsbmuxCandidate& candidate, DeviceListEntry& entry) noexcept;

} // namespace transport
