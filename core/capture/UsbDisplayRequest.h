#pragma once
// What the host asks the phone to show, from the projection mode and the panel size.
#include "capture/QuickTimeSessionConfig.h"

#include <cstdint>
#include <string_view>

namespace capture {

struct UsbDisplayRequest {
    QuickTimeSessionConfig config;
    // Never asked for; kept so the logs say so.
    bool adaptive = false;
};

// Mode 0 "demo", 1 "airplay", 2 "vorsa"; requested sizes of 0 mean "derive from the panel".
// Logs the request.
UsbDisplayRequest buildUsbDisplayRequest(std::uint32_t mode, std::uint32_t nativeWidth, std::uint32_t nativeHeight,
                                         std::uint32_t requestWidth, std::uint32_t requestHeight, bool isIpad);

std::string_view usbProjectionModeName(std::uint32_t mode);

} // namespace capture
