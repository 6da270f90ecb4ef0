#pragma once
// Packets for the tunnel tests: an IPv6 header whose payload length is right, filled with one byte.
#include "tunnel/TunnelFraming.h"

#include <cstdint>
#include <vector>

namespace tavrin::test {

inline std::vector<std::uint8_t> ipv6Packet(std::uint16_t payloadLength, std::uint8_t fill)
{
    std::vector<std::uint8_t> packet(bridge::tunnel::kIpv6HeaderSize + payloadLength, fill);
    packet[0] = 0x60;
    packet[4] = static_cast<std::uint8_t>(payloadLength >> 8);
    packet[5] = static_cast<std::uint8_t>(payloadLength);
    return packet;
}

} // namespace tavrin::test
