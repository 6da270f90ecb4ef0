/*
 * Turns a projection mode, the panel size and an optional requested size into the session
 * configuration, then logs the result. Fixed defaults are filled in first and each known mode
 * overwrites only what it needs, so a mode above 2 goes out with the defaults.
 */
#include "capture/UsbDisplayRequest.h"

#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace capture {

std::string_view usbProjectionModeName(std::uint32_t mode)
{
    switch (mode) {
    case 0: return "demo";
    case 1: return "airplay";
    default: return "vorsa";
    }
}

UsbDisplayRequest buildUsbDisplayRequest(std::uint32_t mode, std::uint32_t nativeWidth, std::uint32_t nativeHeight,
                                         std::uint32_t requestWidth, std::uint32_t requestHeight, bool isIpad)
{
    UsbDisplayRequest request;
    QuickTimeSessionConfig& config = request.config;
    config.displayWidth = 1206;
    config.displayHeight = 2622;
    config.nativeSize = false;
    config.frameRate = 60;
    config.valeria = false;
    config.audio = true;
    config.hevc444 = false;
    config.stevenote = false;

    if (mode == 0) {
        config.valeria = true;
        config.displayWidth = nativeWidth;
        config.displayHeight = nativeHeight;
    } else if (mode == 1) {
        config.stevenote = isIpad;
        // Width and height share one side, the longer edge, with a zero request replaced by the
        // panel's value on that axis. A 1206x2622 panel with request 1000x0 gives max(1000, 2622)
        // = 2622; an iPad without any request gets at least 4096.
        std::uint32_t side = 0;
        if (isIpad && requestWidth == 0 && requestHeight == 0)
            side = std::max({nativeWidth, nativeHeight, 4096u});
        else
            side = std::max(requestWidth ? requestWidth : nativeWidth, requestHeight ? requestHeight : nativeHeight);
        config.displayWidth = side;
        config.displayHeight = side;
    } else if (mode == 2) {
        config.displayWidth = 1565;
        config.displayHeight = 1565;
    }

    // One zero leaves this line out, although the other value still counts towards the side.
    if (mode == 1 && requestWidth != 0 && requestHeight != 0)
        diagnostics::log(fmt::format("advanced_usb_request={}x{}", requestWidth, requestHeight));
    diagnostics::log(fmt::format(
        "usb_projection mode={} valeria={} native_size={} display_size={}x{} adaptive={} stevenote={} h264_444={}",
        usbProjectionModeName(mode), config.valeria, config.nativeSize, config.displayWidth, config.displayHeight,
        request.adaptive, config.stevenote, config.stevenote));
    return request;
}

} // namespace capture
