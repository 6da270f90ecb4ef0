#pragma once
// The phone's control requests that both USB libraries send the same way.
#include <cstddef>
#include <cstdint>

namespace transport::requests {

// Host to device, vendor, device recipient.
inline constexpr std::uint8_t kVendorOut = 0x40;
// Restarts a stuck screen-capture handshake.
inline constexpr std::uint8_t kHandshakeKick = 0x40;
inline constexpr std::uint16_t kHandshakeKickValue = 0x6400;
inline constexpr std::uint16_t kHandshakeKickIndex = 0x6400;
// Switches the phone into (index 2) or out of (index 0) the screen-capture configuration.
inline constexpr std::uint8_t kQuickTimeConfiguration = 0x52;
inline constexpr std::uint16_t kQuickTimeEnable = 2;
inline constexpr std::uint16_t kQuickTimeDisable = 0;

inline constexpr std::uint8_t kStandardEndpointIn = 0x82;
inline constexpr std::uint8_t kGetStatus = 0;

inline constexpr unsigned int kControlTimeoutMs = 1000;
// The largest single bulk transfer either library takes.
inline constexpr std::size_t kMaxBulkTransfer = 0x7FFFFFFF;

} // namespace transport::requests
