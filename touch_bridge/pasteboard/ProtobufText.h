#pragma once
// The one text field of the Notes application's pasteboard message: field 2, length-delimited,
// UTF-8. The walk knows the wire format only as far as it must to skip the other fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// A varint of at most 10 bytes, low group first. Throws BridgeFailure "ValueError"
// ("oversized varint", "unterminated varint", or "truncated varint" when the bytes run out).
std::uint64_t readVarint(std::string_view bytes, std::size_t& at);

// Field 2's text, or none: no field 2, a second one, a field 2 that is not length-delimited,
// field 0, an unknown wire type, a length past the end, bad UTF-8 or a bad varint.
std::optional<std::string> protobufNoteText(std::string_view message);

} // namespace bridge
