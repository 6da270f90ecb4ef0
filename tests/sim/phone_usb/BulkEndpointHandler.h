#pragma once
// The seam between the simulated phone's USB side and whatever speaks on its bulk pipes (a byte
// stream in the transport tests; the screen-capture protocol or usbmux in later peers). The
// phone calls it from its USB worker thread; an implementation guards its own state.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tavrin::sim {

class BulkEndpointHandler {
public:
    virtual ~BulkEndpointHandler() = default;

    // The host wrote to the OUT pipe; returns how many of the bytes the device took (fewer
    // ends the transfer short, as a device that accepts a write in pieces).
    virtual std::size_t hostWrote(std::span<const std::uint8_t> bytes) = 0;
    // Fills the next IN transfer with up to out.size() bytes; 0 when the device has nothing yet.
    virtual std::size_t nextDeviceBytes(std::span<std::uint8_t> out) = 0;
    // The phone hands over the function to call whenever new IN bytes become available.
    virtual void setDeviceBytesReady(std::function<void()> ready) = 0;
    // Whether the device ends each write with a short or zero-length packet, as a device stack
    // does that terminates its writes. Without that a write that fills whole packets leaves the
    // host's transfer open until more bytes come or the host gives up on it.
    virtual bool terminatesWrites() const { return false; }
    // The host claimed or lost the pipes (claim, release, re-enumeration, unplug).
    virtual void pipesOpened() {}
    virtual void pipesClosed() {}
};

} // namespace tavrin::sim
