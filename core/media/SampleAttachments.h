#pragma once
// The one sample attachment the host reads: the phone's orientation (indexed key 29).
#include <cstdint>
#include <optional>
#include <span>

namespace media {

// The orientation value (0..7) when the attachments carry a well-formed one. Throws
// std::runtime_error for a malformed chunk header.
std::optional<std::uint32_t> parseSampleAttachments(std::span<const std::uint8_t> bytes);

} // namespace media
