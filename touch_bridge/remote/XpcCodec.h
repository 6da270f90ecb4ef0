#pragma once
// The binary form of an XPC object: little-endian type words, strings, data and keys padded to
// four bytes, containers prefixed by their byte length and count.
#include "remote/XpcObject.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bridge::remote {

inline constexpr std::uint32_t kXpcPayloadMagic = 0x42133742;
inline constexpr std::uint32_t kXpcPayloadVersion = 5;
// Deeper nesting than any service writes; a hostile peer cannot exhaust the stack with it.
inline constexpr int kXpcMaxDepth = 64;

void appendXpcObject(std::vector<std::uint8_t>& out, const XpcObject& object);
// The payload of a message: magic, version, then the object.
std::vector<std::uint8_t> encodeXpcPayload(const XpcObject& object);

// Throws BridgeFailure "XpcProtocolError" on any malformed, truncated or unsupported input.
XpcObject decodeXpcPayload(std::span<const std::uint8_t> bytes);

} // namespace bridge::remote
