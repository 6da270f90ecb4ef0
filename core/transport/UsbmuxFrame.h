#pragma once
// The usbmux message frame, shared by the client and by anything that serves usbmux: a 16-byte
// little-endian header (total length, version, message kind, tag) and a property-list body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace transport {

inline constexpr std::size_t UsbmuxHeaderSize = 16;
inline constexpr std::uint32_t UsbmuxVersion = 1;
inline constexpr std::uint32_t UsbmuxPlistMessage = 8;
// A reply is at most 16 MiB, header included.
inline constexpr std::uint32_t MaxUsbmuxReplyBody = 16777200;

struct UsbmuxHeader {
    std::uint32_t length = 0;
    std::uint32_t version = 0;
    std::uint32_t kind = 0;
    std::uint32_t tag = 0;
};

// Header and body as one buffer; throws "usbmux packet too large" for a body that does not fit.
std::string encodeUsbmuxFrame(std::uint32_t version, std::uint32_t kind, std::uint32_t tag,
                              std::string_view body);
// Reads the header from the first 16 bytes (which must be there).
UsbmuxHeader decodeUsbmuxHeader(std::string_view bytes);
// The body length a reply header announces; throws "invalid usbmux response length" or
// "usbmux response is not plist protocol".
std::size_t checkUsbmuxReplyHeader(const UsbmuxHeader& header);

std::uint32_t readLittleEndian32(std::string_view bytes);
void appendLittleEndian32(std::string& bytes, std::uint32_t value);

} // namespace transport
