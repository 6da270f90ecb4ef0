#pragma once
// A read-only preflight before libusb-0.1 switches a phone's configuration: is the legacy libusb0
// filter stacked with Apple's lower filter on the phone's device node? The check writes nothing
// and logs nothing; its callers decide what the verdict means.
#include "device/UsbDeviceRegistry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace transport {

struct FilterChainVerdict {
    enum : std::int32_t { Passed = 0, Unsafe = 1, Indeterminate = 2 };
    std::int32_t verdict = Indeterminate;
    std::string diagnostic;
};

// Never throws: an unexpected failure becomes an indeterminate verdict.
FilterChainVerdict inspectAppleFilterChain(std::string_view serial, UsbDeviceRegistry& registry);
// Over the system's registry view (DeviceTreeRegistry).
FilterChainVerdict inspectAppleFilterChain(std::string_view serial);

} // namespace transport
