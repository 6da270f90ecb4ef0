#pragma once
// UTF-16 (the C interface's strings) to and from UTF-8 (everything inside the core).
#include "text/Unicode.h"

#include <algorithm>
#include <cstddef>

namespace api {

// Nothing when the text holds an unpaired surrogate.
inline std::optional<std::string> toUtf8(std::u16string_view utf16) { return text::utf16ToUtf8(utf16); }
// Invalid UTF-8 sequences become U+FFFD.
inline std::u16string toUtf16(std::string_view utf8) { return text::utf8ToUtf16Lenient(utf8); }

// Length of a NUL-terminated string, counting at most `limit` units.
inline std::size_t boundedLength(const char16_t* text, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

// Copies into a fixed UTF-16 field of a record: cut to its capacity minus one, NUL-terminated.
template <std::size_t Capacity>
void copyTruncated(char16_t (&field)[Capacity], std::u16string_view text)
{
    const std::size_t units = std::min(text.size(), Capacity - 1);
    std::copy_n(text.data(), units, field);
    field[units] = 0;
}

} // namespace api
