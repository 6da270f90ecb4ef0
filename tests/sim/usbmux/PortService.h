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
    // A service that also speaks unasked (a tunnel's packets) names a descriptor to watch;
    // whenever it is readable the carrier sends what `unasked` gives.
    virtual int unaskedDescriptor() const { return -1; }
    virtual PortServiceOutput unasked() { return {}; }
};

// Serves `service` on a connected socket until either side closes: the host's bytes in, the
// answers and unasked output back. `onRequest` (optional) runs before each batch of the host's
// bytes is handed over.
void servePortService(int socket, PortService& service, const std::function<void()>& onRequest = {});

using PortServiceFactory = std::function<std::unique_ptr<PortService>()>;

} // namespace tavrin::sim
