#pragma once
// The capture run's and the shutdown drain's one view of the phone's screen-capture interface,
// whichever USB library carries the bulk transfers. Transport exceptions pass through unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

namespace capture {

class CaptureConnection {
public:
    // Closes the connection.
    virtual ~CaptureConnection() = default;
    // One bulk read; 0 when the time-out passed without data.
    virtual std::size_t read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) = 0;
    virtual void write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
    virtual void resetEndpoints() = 0;
    // The vendor request that nudges a silent handshake.
    virtual void controlKick() = 0;
    // Releases the interface and asks the phone to leave the capture configuration on the open
    // handle; true when accepted.
    virtual bool releaseForRestore() = 0;
    // From another thread, to break a blocking transfer. Kept callable at every point the run
    // and the drain use it, even where a transport needs nothing done.
    virtual void interrupt() = 0;
    // Before the USB shutdown and before a fast reconnect.
    virtual void quiesce() = 0;
    virtual void close() = 0;
};

} // namespace capture
