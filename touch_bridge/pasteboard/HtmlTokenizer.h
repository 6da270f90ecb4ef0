#pragma once
// A tolerant HTML tokenizer: start and end tags with their attributes, and text with its
// character references decoded. Comments, declarations and processing instructions are
// skipped; the contents of script and style are raw text; a tag left open at the end of the
// markup is read as text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

struct HtmlAttribute {
    std::string name; // lower case
    std::optional<std::string> value;
};

struct HtmlToken {
    enum Kind { StartTag, EndTag, Text } kind = Text;
    std::string name; // lower case, tags only
    std::vector<HtmlAttribute> attributes;
    bool selfClosing = false;
    std::string text; // UTF-8, references decoded
};

// Calls `sink` for each token of `markup` (UTF-8) in order; stops when it returns false.
void tokenizeHtml(std::string_view markup, const std::function<bool(const HtmlToken&)>& sink);

// Decodes the character references of `text` (numeric and the common named ones).
std::string decodeCharacterReferences(std::string_view text);

} // namespace bridge
