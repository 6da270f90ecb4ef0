#pragma once
#include <cstdint>
#include <string>

namespace transport {

// One wired phone of the device list, as the C interface copies it into its device records.
struct DeviceListEntry {
    // 2 listed by usbmux over USB; 3 usbmux holds a pair record for it; 4 lockdown values read.
    enum State : std::uint32_t { Listed = 2, PairRecordHeld = 3, LockdownRead = 4 };

    std::uint32_t deviceId = 0;
    std::uint16_t productId = 0;  // the USB product id
    std::uint16_t usbmuxPort = 0; // the loopback usbmux port it was listed on: 27015 or 37015
    std::uint32_t state = Listed;
    std::uint8_t usbConnected = 1;
    std::uint8_t pairRecordPresent = 0;
    std::uint8_t lockdownAccessible = 0;
    std::u16string udid;
    std::u16string name;
    std::u16string productType;
    std::u16string productVersion;
    std::u16string connectionType;
    std::u16string status;

    friend bool operator==(const DeviceListEntry&, const DeviceListEntry&) = default;
};

} // namespace transport
