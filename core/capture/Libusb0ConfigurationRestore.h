#pragma once
// The restore after a capture through libusb-0.1. The phone counts as back only when the usbmux
// service lists it and the device tree shows its node with both interfaces started, twice in a
// row. A phone still held in the capture configuration gets one switch-tool "restore" run, unless
// the filter chain could not be read; a phone left in its normal configuration but unreachable
// gets one guarded port reconnect.
#include "capture/CaptureUsbServices.h"
#include "capture/UsbConfigurationRestore.h"

#include <cstdint>
#include <string_view>

namespace capture {

// One per restore: what the polls have seen so far.
struct Libusb0RestoreObservation {
    std::uint16_t lastLoggedStateMask = 0;
    bool loggedOnce = false;
    std::uint32_t consecutiveNormal = 0;
    std::uint32_t consecutiveQuickTimeResidual = 0;
    platform::Clock::MonotonicTime fallbackReadyTime{};
    std::string_view serial;
    const bool& fallbackEnabled;
    const bool& requestSent;
};

// One poll: VerifiedNormal after two normal polls, StillQuickTime once the fallback may act,
// NotSeen otherwise (never Normal). Logs the poll when the picture changed.
UsbRestoreObservation observeLibusb0Restore(Libusb0RestoreObservation& observation,
                                            const CaptureUsbServices& services);

UsbRestoreOutcome restoreLibusb0Configuration(const transport::UsbCaptureTarget& target, bool primaryRequestSent,
                                              const CaptureUsbServices& services);

} // namespace capture
