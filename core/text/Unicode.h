#pragma once
// UTF-8 and UTF-16 conversion for the whole core: the C interface speaks UTF-16, everything
// inside speaks UTF-8. Strict forms refuse overlong encodings, surrogates in UTF-8, unpaired
// surrogates in UTF-16 and values beyond U+10FFFF.
#include <optional>
#include <string>
#include <string_view>

namespace text {

void appendUtf8(std::string& out, char32_t codePoint);
void appendUtf16(std::u16string& out, char32_t codePoint);

// Takes one code point from the front of `utf8`; nothing (and nothing consumed) when the front
// is not a valid sequence.
std::optional<char32_t> takeUtf8CodePoint(std::string_view& utf8);

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
// Every byte that starts no valid sequence becomes U+FFFD.
std::u16string utf8ToUtf16Lenient(std::string_view utf8);

} // namespace text
