#pragma once
// What a wired capture asks of the machine around it beyond the USB libraries: the Apple
// filter-chain preflight, the switch tool, the usbmux service's view of the phone, the device
// tree's view of it and the clock of its waits. Every member starts as the machine's own; tests
// replace the ones they simulate.
#include "device/AppleUsbDeviceTree.h"
#include "transport/UsbConfigurationHelper.h"
#include "transport/UsbDeviceIdentity.h"

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace capture {

struct FilterChainCheck {
    std::int32_t verdict = 2; // 0 passed, 1 unsafe, other indeterminate
    std::string diagnostic;
};

FilterChainCheck machineFilterChainPreflight(std::string_view udid);

// The phone's product id as the usbmux service on 127.0.0.1:27015, then :37015 lists it; 0
// when neither port answers within 250 ms or lists it.
std::uint16_t usbmuxProductIdHint(std::string_view udid);

// Whether the usbmux service on 27015, then 37015, lists the phone as connected by USB. An empty
// serial, a port that does not answer within 250 ms or fails its listing counts as not listed.
bool isUsbmuxDevicePresent(std::string_view serial);

struct CaptureUsbServices {
    std::function<FilterChainCheck(std::string_view udid)> filterChainPreflight = &machineFilterChainPreflight;
    // The switch tool's "activate" run; true when it accepted.
    std::function<bool(const transport::UsbCaptureTarget&)> activateViaSwitchTool =
        &transport::activateQuickTimeViaHelper;
    // The switch tool's "restore" run; true when it accepted.
    std::function<bool(const transport::UsbCaptureTarget&)> restoreViaSwitchTool =
        &transport::restoreNormalConfigurationViaHelper;
    // The guarded port cycle (elevated when needed); true when it was accepted.
    std::function<bool(const transport::UsbCaptureTarget&)> reconnectUsbPort = &transport::reconnectUsbPort;
    std::function<std::uint16_t(std::string_view udid)> productIdHint = &usbmuxProductIdHint;
    std::function<bool(std::string_view serial)> usbmuxPresent = &isUsbmuxDevicePresent;
    std::function<transport::ApplePnpStack(std::string_view serial)> pnpStack =
        static_cast<transport::ApplePnpStack (*)(std::string_view)>(&transport::inspectApplePnpStack);
    std::function<std::optional<std::uint8_t>(std::string_view serial)> activeConfiguration =
        static_cast<std::optional<std::uint8_t> (*)(std::string_view)>(&transport::readActiveConfigurationFromHub);
    platform::Clock* clock = &platform::systemClock();
};

inline CaptureUsbServices machineCaptureUsbServices()
{
    return {};
}

} // namespace capture
