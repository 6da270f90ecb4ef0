#pragma once
// The touch session's capture mux on this build's userspace usbmux layer: the USB device layer
// with its backend chosen automatically, usbmux over the phone's usbmux interface, and the
// loopback usbmuxd server in its own thread.
#include "session/CaptureMuxLayer.h"

#include <memory>

namespace quillet {

std::shared_ptr<bridge::CaptureMuxLayer> makeCaptureMuxLayer();

} // namespace quillet
