#pragma once
// The text of a pasteboard's HTML as a reader sees it: hidden elements left out, blocks and
// line breaks as lines, table cells apart by tabs, preformatted text kept as it is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::size_t MaxRichTextBytes = 4194304;
inline constexpr std::size_t MaxOpenHtmlElements = 256;

// Markup that is already text, or bytes in some encoding.
enum class MarkupForm { Text, Bytes };

// None for markup beyond 4 MiB, an encoding not accepted, bytes that do not decode, more than
// 256 open elements, or no text at all. Bytes are read by their byte-order mark, else the
// given encoding, else the first meta charset in the first 4096 bytes, else UTF-8.
std::optional<std::string> html_text(std::string_view raw, MarkupForm form,
                                     std::optional<std::string_view> encoding = std::nullopt);

// The charset a meta element in the first 4096 bytes declares, or none.
std::optional<std::string> declaredHtmlCharset(std::string_view bytes);

} // namespace bridge
