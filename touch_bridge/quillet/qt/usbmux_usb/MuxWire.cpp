/*
 * Converts between usbmux packets and byte vectors. Outgoing data is wrapped twice, a TCP segment
 * or other payload first and the mux header around it; incoming bytes are regrouped into whole
 * packets, whose TCP payload is then parsed. Apart from the assembler's buffer, nothing here keeps
 * state between calls.
 */
#include "qt/usbmux_usb/MuxWire.h"

#include <string>

namespace quillet {

std::uint32_t readBigEndian32(const std::uint8_t* bytes)
{
    // Each byte is widened to unsigned 32 bits first; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::uint16_t readBigEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void appendBigEndian32(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendBigEndian16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes build_mux_packet(int version, std::uint32_t protocol, const Bytes& payload, std::uint32_t tx_seq, std::uint32_t rx_seq)
{
    const std::size_t header = version >= 2 ? MUX_V2_HEADER : MUX_V1_HEADER;
    Bytes packet;
    packet.reserve(header + payload.size());
    appendBigEndian32(packet, protocol);
    // The length counts the header too: a one-byte payload in version 2 gives 17.
    appendBigEndian32(packet, static_cast<std::uint32_t>(header + payload.size()));
    if (version >= 2) {
        appendBigEndian32(packet, MUX_MAGIC);
        appendBigEndian16(packet, static_cast<std::uint16_t>(tx_seq & 0xFFFF));
        appendBigEndian16(packet, static_cast<std::uint16_t>(rx_seq & 0xFFFF));
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes build_version_payload(std::uint32_t major, std::uint32_t minor)
{
    Bytes payload;
    appendBigEndian32(payload, major);
    appendBigEndian32(payload, minor);
    appendBigEndian32(payload, 0);
    return payload;
}

Bytes build_tcp(std::uint16_t sourcePort, std::uint16_t destinationPort, std::uint64_t sequence,
                std::uint64_t acknowledgement, std::uint8_t flags, std::uint64_t windowBytes, const Bytes& data)
{
    Bytes segment;
    segment.reserve(TCP_HDR_LEN + data.size());
    appendBigEndian16(segment, sourcePort);
    appendBigEndian16(segment, destinationPort);
    // Callers may count in 64 bits; the wire carries the value modulo 2^32.
    appendBigEndian32(segment, static_cast<std::uint32_t>(sequence & 0xFFFFFFFFU));
    appendBigEndian32(segment, static_cast<std::uint32_t>(acknowledgement & 0xFFFFFFFFU));
    // The high four bits give the header length in 32-bit words: 5 * 4 = 20 bytes, with no
    // options.
    segment.push_back(0x50);
    segment.push_back(flags);
    // The window travels in units of 256 bytes, rounded down: 131072 is sent as 512, 1000 as 3,
    // which parse_tcp() reads back as 768.
    appendBigEndian16(segment, static_cast<std::uint16_t>((windowBytes >> 8) & 0xFFFF));
    appendBigEndian16(segment, 0);
    appendBigEndian16(segment, 0);
    segment.insert(segment.end(), data.begin(), data.end());
    return segment;
}

TcpSegment parse_tcp(const std::uint8_t* bytes, std::size_t size)
{
    if (size < TCP_HDR_LEN)
        throw MuxError("short tcp header");
    TcpSegment segment;
    segment.sourcePort = readBigEndian16(bytes);
    segment.destinationPort = readBigEndian16(bytes + 2);
    segment.sequence = readBigEndian32(bytes + 4);
    segment.acknowledgement = readBigEndian32(bytes + 8);
    segment.flags = bytes[13];
    segment.window = std::uint32_t{readBigEndian16(bytes + 14)} << 8;
    // Data starts where the header says, so options are skipped: a high nibble of 6 gives offset
    // 24. An offset at or past the end leaves data empty.
    const std::size_t offset = std::size_t{static_cast<std::uint8_t>(bytes[12] >> 4)} * 4;
    if (offset < size)
        segment.data.assign(bytes + offset, bytes + size);
    return segment;
}

// Bytes of an incomplete packet stay in buffer_ for the next call. If a 20-byte packet arrives as
// 12 and then 8 bytes, the first call returns nothing and the second returns the packet.
std::vector<Bytes> PacketAssembler::feed(const std::uint8_t* chunk, std::size_t size)
{
    buffer_.insert(buffer_.end(), chunk, chunk + size);
    std::vector<Bytes> packets;
    std::size_t from = 0;
    while (buffer_.size() - from >= 8) {
        const std::uint32_t length = readBigEndian32(buffer_.data() + from + 4);
        if (length < 8 || length > DEV_MRU) {
            // The bad header stays at the front of the buffer, so a further feed() throws again
            // rather than resuming at a guessed position.
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(from));
            throw MuxError("bad mux length " + std::to_string(length));
        }
        if (buffer_.size() - from < length)
            break;
        packets.emplace_back(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
                             buffer_.begin() + static_cast<std::ptrdiff_t>(from + length));
        from += length;
    }
    // Consumed bytes are removed once, after the loop, which avoids shifting the remainder for
    // every packet.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(from));
    return packets;
}

} // namespace quillet
