/*
 * Packs and unpacks the fixed usbmux header by shifting single bytes, so the result does not
 * depend on the machine's byte order. Senders get a complete frame in one string; receivers decode
 * the header, then check it to learn how much body to read.
 */
#include "transport/UsbmuxFrame.h"

#include <limits>
#include <stdexcept>

namespace transport {

std::uint32_t readLittleEndian32(std::string_view bytes)
{
    // The step through unsigned char matters: a plain char of 0xFF may be negative and would widen
    // to 0xFFFFFFFF, spoiling the other bytes.
    const auto byte = [&](std::size_t index) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void appendLittleEndian32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string encodeUsbmuxFrame(std::uint32_t version, std::uint32_t kind, std::uint32_t tag, std::string_view body)
{
    // The total must fit the 32-bit length field. The largest body allowed is 4294967279 bytes,
    // which with the 16 of the header gives exactly 4294967295.
    if (body.size() >= std::numeric_limits<std::uint32_t>::max() - UsbmuxHeaderSize + 1)
        throw std::runtime_error("usbmux packet too large");
    std::string frame;
    frame.reserve(UsbmuxHeaderSize + body.size());
    appendLittleEndian32(frame, static_cast<std::uint32_t>(body.size() + UsbmuxHeaderSize));
    appendLittleEndian32(frame, version);
    appendLittleEndian32(frame, kind);
    appendLittleEndian32(frame, tag);
    frame.append(body);
    return frame;
}

UsbmuxHeader decodeUsbmuxHeader(std::string_view bytes)
{
    return {readLittleEndian32(bytes.substr(0, 4)), readLittleEndian32(bytes.substr(4, 4)),
            readLittleEndian32(bytes.substr(8, 4)), readLittleEndian32(bytes.substr(12, 4))};
}

std::size_t checkUsbmuxReplyHeader(const UsbmuxHeader& header)
{
    // The lower bound is tested first because the subtraction is unsigned and would wrap for a
    // length below 16. A length of 16 is valid and means an empty body.
    if (header.length < UsbmuxHeaderSize || header.length - UsbmuxHeaderSize > MaxUsbmuxReplyBody)
        throw std::runtime_error("invalid usbmux response length");
    if (header.kind != UsbmuxPlistMessage)
        throw std::runtime_error("usbmux response is not plist protocol");
    return header.length - UsbmuxHeaderSize;
}

} // namespace transport
