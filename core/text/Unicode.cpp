/*
 * Converts between UTF-8 and UTF-16 one code point at a time. takeUtf8CodePoint and utf16ToUtf8 do
 * the checking, while the append functions encode whatever number they are given. The strict
 * converters give up the whole string at the first bad sequence; the lenient one substitutes and
 * goes on.
 */
#include "text/Unicode.h"

namespace text {

// The caller must pass a valid code point, as surrogates and values past U+10FFFF are not refused.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
        return;
    }
    // The 20 bits left after subtracting 0x10000 are split ten and ten: U+1F600 leaves 0xF600 and
    // gives D83D DE00.
    const char32_t offset = codePoint - 0x10000;
    out += static_cast<char16_t>(0xD800 + (offset >> 10));
    out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
}

std::optional<char32_t> takeUtf8CodePoint(std::string_view& utf8)
{
    if (utf8.empty())
        return std::nullopt;
    // char may be signed, so bytes are widened as unsigned before masking and comparing.
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(utf8[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        utf8.remove_prefix(1);
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte, or a lead of 0xF8 and above, starts no sequence.
        return std::nullopt;
    }
    if (utf8.size() < length)
        return std::nullopt;
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xC0) != 0x80)
            return std::nullopt;
        value = value << 6 | (byte(index) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence
    // needs.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    // The view advances only after all checks pass, which lets the lenient converter resume from
    // the same front.
    utf8.remove_prefix(length);
    return value;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return std::nullopt;
            // Also steps past the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, code);
    }
    return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto code = takeUtf8CodePoint(utf8);
        if (!code)
            return std::nullopt;
        appendUtf16(out, *code);
    }
    return out;
}

std::u16string utf8ToUtf16Lenient(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        if (const auto code = takeUtf8CodePoint(utf8)) {
            appendUtf16(out, *code);
        } else {
            out += u'\uFFFD';
            // Skipping one byte guarantees progress; a truncated E2 82 yields two replacement
            // characters.
            utf8.remove_prefix(1);
        }
    }
    return out;
}

} // namespace text
