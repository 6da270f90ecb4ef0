#pragma once
// The kernel's table of TCP connections, narrowed to the sockets one process holds open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

enum class IpFamily { V4, V6 };

struct TcpConnection {
    std::uint16_t localPort = 0; // host byte order
    std::uint16_t remotePort = 0;
    // The remote address in its usual text form ("192.0.2.7", "fe80::1", "::ffff:10.0.0.2").
    std::string remoteAddress;
    // The interface an IPv6 connection is scoped to; 0 when unscoped and always for IPv4.
    std::uint32_t remoteScopeId = 0;
    bool established = false;
};

// Every connection of the family, in any state, whose socket the process holds. Nothing when the
// table cannot be read, the process's sockets cannot be listed, or the table's dump exceeds
// maxTableBytes.
std::optional<std::vector<TcpConnection>> tcpConnectionsOfProcess(std::uint32_t processId, IpFamily family,
                                                                  std::size_t maxTableBytes);

// The user id owning the TCP socket whose local end is localAddress:localPort and whose remote
// end is remoteAddress:remotePort (addresses in text form, ports in host byte order), as the
// kernel's socket table records it. Serves what SO_PEERCRED does for Unix sockets: a loopback
// server asks it about the client's end of an accepted connection. Nothing when no such socket
// exists or the table cannot be asked.
std::optional<std::uint32_t> tcpSocketOwner(IpFamily family, const std::string& localAddress, std::uint16_t localPort,
                                            const std::string& remoteAddress, std::uint16_t remotePort);

// The user id this process acts as, to compare with tcpSocketOwner.
std::uint32_t effectiveUserId();

} // namespace platform::net
