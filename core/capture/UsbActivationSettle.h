#pragma once
// How long the run waits after the switch tool's activation before it opens the endpoints:
// "TAVRIN_USB_ACTIVATION_SETTLE_MS" (a leading decimal number, at most 10000; below 1 means no
// wait), 800 ms when it is not set.
#include <chrono>
#include <optional>
#include <string_view>

namespace capture {

inline constexpr std::string_view UsbActivationSettleVariable = "TAVRIN_USB_ACTIVATION_SETTLE_MS";

// Nothing when there is to be no wait (and no log line).
std::optional<std::chrono::milliseconds> usbActivationSettleDelay();
std::optional<std::chrono::milliseconds> parseUsbActivationSettle(std::optional<std::string_view> value);

} // namespace capture
