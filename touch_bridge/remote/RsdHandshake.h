#pragma once
// The service directory's greeting: the phone's identity and the services it advertises inside
// the tunnel, each on its own port.
#include "remote/XpcObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge::remote {

struct RsdService {
    std::string name;
    std::uint16_t port = 0;
    bool operator==(const RsdService&) const = default;
};

struct RsdHandshake {
    std::string udid;
    std::string productType;
    std::string productVersion;
    std::vector<RsdService> services;

    std::optional<std::uint16_t> portOf(const std::string& service) const;
};

// Throws BridgeFailure "RsdProtocolError" when the message is not a handshake or a service's
// port is not a port.
RsdHandshake parseRsdHandshake(const XpcObject& message);

// The phone's side, for the simulated phone.
XpcObject rsdHandshakeMessage(const RsdHandshake& handshake);

} // namespace bridge::remote
