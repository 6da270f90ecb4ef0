#pragma once
// The touch session's capture mux on this build's userspace usbmux layer: the USB device layer
// with its backend chosen automatically, usbmux over the phone's usbmux interface, and the
// loopback usbmuxd server in its own thread.
#include "session/CaptureMuxLayer.h"

#include "qt/usb/UsbAccess.h"

#include <memory>
#include <string>

namespace quillet {

std::shared_ptr<bridge::CaptureMuxLayer> makeCaptureMuxLayer();
// The session's transport on one device's usbmux interface (claims it; not started).
std::unique_ptr<bridge::CaptureMuxTransport> makeCaptureMuxTransport(std::shared_ptr<UsbDevice> device,
                                                                     std::string serial);

} // namespace quillet
