#pragma once
// The CoreDevice TCP tunnel's framing. Over the tunnel service's TLS stream each side first sends
// one handshake record ("CDTunnel", a big-endian 16-bit length, a JSON document); the phone's
// answer assigns our address and names its own address and the port of its service directory.
// After that the stream carries bare IPv6 packets back to back, each delimited by the payload
// length in its own header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::tunnel {

inline constexpr char kTunnelMagic[] = "CDTunnel";
inline constexpr std::size_t kTunnelMagicSize = 8;
inline constexpr std::uint32_t kDefaultTunnelMtu = 16000;
inline constexpr std::size_t kIpv6HeaderSize = 40;

struct TunnelParameters {
    std::string clientAddress;
    std::string clientNetmask;
    std::uint32_t mtu = 0;
    std::string serverAddress;
    std::uint16_t serverRsdPort = 0;

    bool operator==(const TunnelParameters&) const = default;
};

std::vector<std::uint8_t> encodeTunnelHandshakeRequest(std::uint32_t mtu = kDefaultTunnelMtu);
// The phone's side, for the simulated phone.
std::vector<std::uint8_t> encodeTunnelHandshakeResponse(const TunnelParameters& parameters);

// Splits the bytes read from the tunnel's stream into the handshake record and then packets.
// Malformed input throws BridgeFailure "TunnelProtocolError"; the stream is then unusable.
class TunnelStreamReader {
public:
    void feed(std::span<const std::uint8_t> bytes);

    // The client's request (on the phone's side) or the phone's answer, as a JSON text; nothing
    // until the record is whole. Only the first record of a stream is a handshake.
    std::optional<std::string> nextHandshakeRecord();
    // The next whole IPv6 packet; nothing until one is complete.
    std::optional<std::vector<std::uint8_t>> nextPacket();

private:
    std::span<const std::uint8_t> pending() const;
    void compact();

    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
    bool handshakeDone_ = false;
};

// The phone's answer read from its JSON text.
TunnelParameters parseTunnelHandshakeResponse(const std::string& json);
// The MTU a client asked for, checked.
std::uint32_t parseTunnelHandshakeRequest(const std::string& json);

} // namespace bridge::tunnel
