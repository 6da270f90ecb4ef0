#pragma once
// Per backend, the wired captures of this process that are past their endpoint open. The next
// start prefers the backend most of them use.
#include "capture/UsbBackend.h"

#include <array>
#include <optional>

namespace capture {

void recordUsbBackendSuccess(UsbBackend backend);
void revokeUsbBackendSuccess(UsbBackend backend);
// The highest counter, the lower id on a tie; none while all are 0.
std::optional<UsbBackend> preferredUsbBackend();
std::array<std::uint32_t, UsbBackendCount> usbBackendSuccessCounts();

} // namespace capture
