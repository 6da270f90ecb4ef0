#pragma once
// UTF-16 (the C interface's strings) to and from UTF-8 (everything inside the core).
#include <optional>
#include <string>
#include <string_view>

namespace api {

// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> toUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string toUtf16(std::string_view text);
// Length of a NUL-terminated string, counting at most `limit` units.
std::size_t boundedLength(const char16_t* text, std::size_t limit);

} // namespace api
