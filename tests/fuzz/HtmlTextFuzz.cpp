// Hostile pasteboard HTML in each accepted encoding (and undeclared, and as text): the decoder,
// the tokenizer and the conversion give UTF-8 text without a leading line feed or trailing
// blanks, or nothing.
#include "pasteboard/HtmlText.h"

#include "text/Unicode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr std::array<const char*, 14> Encodings = {
    "ISO-8859-1", "UTF-16BE", "UTF-16LE", "GBK", "Big5", "Windows-1252", "EUC-JP",
    "GB18030", "Shift_JIS", "UTF-8", "UTF-16", "utf-8-sig", "gb2312", "ascii"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string_view markup(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<std::string> text;
    if (mode == 0xFF) {
        if (!text::utf8ToUtf16(markup))
            return 0;
        text = bridge::html_text(markup, bridge::MarkupForm::Text);
    } else if (mode == 0xFE) {
        text = bridge::html_text(markup, bridge::MarkupForm::Bytes);
    } else {
        text = bridge::html_text(markup, bridge::MarkupForm::Bytes, Encodings[mode % Encodings.size()]);
    }
    if (!text)
        return 0;
    // Line feeds go from both ends before trailing blanks do, so preformatted text may still
    // end with one.
    if (text->empty() || !text::utf8ToUtf16(*text) || text->front() == '\n' || text->back() == ' ' ||
        text->back() == '\t') {
        std::fprintf(stderr, "a malformed text result\n");
        std::abort();
    }
    return 0;
}
