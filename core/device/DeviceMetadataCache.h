#pragma once
// What earlier refreshes learnt about each phone, so that an unchanged phone costs no new
// lockdown session. Keyed by the usbmux serial; entries are never removed.
#include "device/DeviceListEntry.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace transport {

struct SerialHash {
    // 64-bit FNV-1a over the serial's bytes.
    std::size_t operator()(std::string_view serial) const noexcept;
};

struct DeviceMetadataCache {
    std::mutex mutex;
    std::unordered_map<std::string, DeviceListEntry, SerialHash> entries;

    // The process's one cache.
    static DeviceMetadataCache& processWide();
};

} // namespace transport
