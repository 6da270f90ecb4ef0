#pragma once
// What answers behind one port of a simulated phone, whatever carries its bytes (a tunnel of the
// simulated usbmuxd, or a connection of the simulated phone's own mux): it takes the host's bytes
// and says what the phone sends back, and whether the phone then closes the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavrin::sim {

struct PortServiceOutput {
    std::vector<std::uint8_t> bytes;
    bool close = false;
};

class PortService {
public:
    virtual ~PortService() = default;
    // Right after the connection opened.
    virtual PortServiceOutput opened() { return {}; }
    virtual PortServiceOutput received(std::span<const std::uint8_t> bytes) = 0;
};

using PortServiceFactory = std::function<std::unique_ptr<PortService>()>;

} // namespace tavrin::sim
