#pragma once
// The usbmux device protocol's wire format: the packet headers of versions 1 and 2, the VERSION
// payload and the TCP-like segment header. Every field is big-endian.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t PROTO_VERSION = 0;
inline constexpr std::uint32_t PROTO_CONTROL = 1;
inline constexpr std::uint32_t PROTO_SETUP = 2;
inline constexpr std::uint32_t PROTO_TCP = 6;
inline constexpr std::uint32_t MUX_MAGIC = 0xFEEDFACE;

inline constexpr std::uint8_t TH_FIN = 0x01;
inline constexpr std::uint8_t TH_SYN = 0x02;
inline constexpr std::uint8_t TH_RST = 0x04;
inline constexpr std::uint8_t TH_PUSH = 0x08;
inline constexpr std::uint8_t TH_ACK = 0x10;

inline constexpr std::size_t USB_MTU = 49152;
inline constexpr std::size_t DEV_MRU = 65536;
inline constexpr std::uint32_t TX_WINDOW = 131072;
inline constexpr std::size_t TCP_HDR_LEN = 20;
inline constexpr std::size_t MUX_V1_HEADER = 8;
inline constexpr std::size_t MUX_V2_HEADER = 16;
inline constexpr std::size_t MAX_SEGMENT_DATA = USB_MTU - MUX_V2_HEADER - TCP_HDR_LEN;

class MuxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConnectionRefused : public MuxError {
public:
    using MuxError::MuxError;
};

struct TcpSegment {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    std::uint8_t flags = 0;
    std::uint32_t window = 0; // bytes
    Bytes data;
};

Bytes build_mux_packet(int version, std::uint32_t protocol, const Bytes& payload, std::uint32_t tx_seq = 0,
                       std::uint32_t rx_seq = 0);
Bytes build_version_payload(std::uint32_t major = 2, std::uint32_t minor = 0);
Bytes build_tcp(std::uint16_t sourcePort, std::uint16_t destinationPort, std::uint64_t sequence,
                std::uint64_t acknowledgement, std::uint8_t flags, std::uint64_t windowBytes, const Bytes& data = {});
// Throws MuxError("short tcp header") below 20 bytes.
TcpSegment parse_tcp(const std::uint8_t* bytes, std::size_t size);

std::uint32_t readBigEndian32(const std::uint8_t* bytes);
std::uint16_t readBigEndian16(const std::uint8_t* bytes);
void appendBigEndian32(Bytes& out, std::uint32_t value);
void appendBigEndian16(Bytes& out, std::uint16_t value);

// Cuts the phone's byte stream into whole packets by the length at offset 4.
class PacketAssembler {
public:
    // Throws MuxError("bad mux length N") for a length below 8 or above 65536.
    std::vector<Bytes> feed(const std::uint8_t* chunk, std::size_t size);
    std::size_t buffered() const { return buffer_.size(); }

private:
    Bytes buffer_;
};

} // namespace quillet
