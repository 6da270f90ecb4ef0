#pragma once
// What a wired capture asks of the machine around it beyond the USB libraries: the Apple
// filter-chain preflight, the switch tool, the usbmux product-id hint and the clock of its
// waits. The C interface's sessions use the machine's own; tests hand in simulated ones.
#include "transport/UsbDeviceIdentity.h"

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace capture {

struct FilterChainCheck {
    std::int32_t verdict = 2; // 0 passed, 1 unsafe, other indeterminate
    std::string diagnostic;
};

struct CaptureUsbServices {
    std::function<FilterChainCheck(std::string_view udid)> filterChainPreflight;
    // The switch tool's "activate" run; true when it accepted.
    std::function<bool(const transport::UsbCaptureTarget&)> activateViaSwitchTool;
    std::function<std::uint16_t(std::string_view udid)> productIdHint;
    platform::Clock* clock = &platform::systemClock();
};

CaptureUsbServices machineCaptureUsbServices();

// The phone's product id as the usbmux service on 127.0.0.1:27015, then :37015 lists it; 0
// when neither port answers within 250 ms or lists it.
std::uint16_t usbmuxProductIdHint(std::string_view udid);

} // namespace capture
