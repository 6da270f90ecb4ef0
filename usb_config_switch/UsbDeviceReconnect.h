#pragma once
// The guarded port-cycle reconnect: it proves, step by step and again just before the cycle,
// that the hub port still holds the same Apple phone, then cycles the port so the phone
// re-enumerates. And the elevated relaunch of the reconnect modes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace usb_switch {

// The normalised serial upper-cased, or empty when it is not 16..40 hexadecimal digits.
std::string expected_reconnect_serial(std::string_view normalizedSerial);

// `deadline` is a CLOCK_BOOTTIME millisecond value, or 0 for none.
int reconnect_selected_apple_usb(std::string_view normalizedSerial, std::uint64_t deadline, bool afterDriverInstall);
bool driver_reconnect_configuration_allowed(std::span<const std::uint8_t> descriptor, std::uint8_t activeConfiguration);
int relaunch_elevated(std::string_view normalizedSerial, std::uint64_t deadline, bool afterDriverInstall);

} // namespace usb_switch
