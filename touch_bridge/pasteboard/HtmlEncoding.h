#pragma once
// The character encodings a pasteboard's HTML may declare, decoded strictly to UTF-8: exactly
// the listed encodings under their usual names are accepted, anything else (ASCII and GB2312
// included) gives nothing, and bytes that do not decode give nothing.
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// The canonical name of an accepted encoding ("utf-8", "shift_jis", ...), or none.
std::optional<std::string> acceptedHtmlEncoding(std::string_view name);

// Decodes `bytes` in the accepted encoding `name`. Shift_JIS reads 0x5C and 0x7E as the ASCII
// backslash and tilde, as browsers do. "utf-16" follows a byte-order mark and is little-endian
// without one; "utf-8-sig" drops a leading signature.
std::optional<std::string> decodeHtmlBytes(std::string_view bytes, std::string_view name);

} // namespace bridge
