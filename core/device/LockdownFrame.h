#pragma once
// The lockdown service's framing on a tunnel, shared by the client and by anything that serves
// lockdown: a big-endian u32 length, then that many bytes of XML property list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace transport {

inline constexpr std::uint16_t LockdownPort = 62078;
inline constexpr std::uint32_t MaxLockdownMessage = 8388608;

std::string encodeLockdownFrame(std::string_view document);
std::uint32_t readBigEndian32(std::string_view bytes);
// The document length a frame's first four bytes announce; throws "invalid lockdownd plist
// length" for 0 or more than 8 MiB.
std::size_t checkLockdownLength(std::string_view lengthBytes);

} // namespace transport
