#pragma once
// The order in which start tries the USB backends, and its record of each attempt.
#include "capture/UsbBackend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

// A passed filter chain (verdict 0) puts the most used backend first and libusb-0.1 next;
// otherwise libusb-0.1 may not switch the phone before the libusb-1.0 roads were tried.
std::vector<UsbBackend> usbBackendAttemptOrder(std::int32_t filterChainVerdict, std::optional<UsbBackend> preferred);

// Appends "<name>:<outcome>" and logs the attempt.
void recordUsbBackendAttempt(std::vector<std::string>& attempts, UsbBackend backend, std::string_view outcome);

} // namespace capture
