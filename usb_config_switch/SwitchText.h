#pragma once
// The switch tool's text rules: ASCII-only arguments, the two serial normal forms, the bus
// position of a topology identity, decimal arguments, and the device-interface path match.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace usb_switch {

// The libusb-0.1 driver's device-interface class.
inline constexpr char LibUsb0DeviceInterfaceGuid[] = "{F9F3FF14-AE21-48A0-8A25-8011A7A931D9}";

// The argument as it is when every byte is ASCII; the empty text otherwise.
std::string narrow_ascii(std::string_view argument);
// Up to a NUL that only NULs follow (any other character after a NUL: empty), without '-' and
// white space. The 8-bit form lower-cases letters; the wide form upper-cases them.
std::string normalize(std::string_view serial);
std::string normalize_wide(std::string_view serial);
// The part before the last ':' (the whole text without one).
std::string topology_scope(std::string_view topology);
// A decimal number that consumes the whole argument (the standard conversion's rules).
std::optional<std::uint64_t> parse_decimal(const std::string& argument);

bool exact_interface_path_matches(std::string_view path, std::uint16_t productId, std::string_view serial);

} // namespace usb_switch
