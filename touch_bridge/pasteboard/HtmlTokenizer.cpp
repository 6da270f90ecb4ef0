#include "pasteboard/HtmlTokenizer.h"

#include "text/Unicode.h"

#include <array>
#include <cctype>

namespace bridge {
namespace {

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The named references a pasteboard's HTML carries in practice; those marked legacy are also
// read without their semicolon, as browsers do.
struct NamedReference {
    std::string_view name;
    char32_t codePoint;
    bool legacy;
};
constexpr NamedReference NamedReferences[] = {
    {"amp", U'&', true},       {"lt", U'<', true},        {"gt", U'>', true},        {"quot", U'"', true},
    {"apos", U'\'', false},    {"nbsp", 0xA0, true},      {"copy", 0xA9, true},      {"reg", 0xAE, true},
    {"shy", 0xAD, true},       {"deg", 0xB0, true},       {"plusmn", 0xB1, true},    {"middot", 0xB7, true},
    {"times", 0xD7, true},     {"divide", 0xF7, true},    {"laquo", 0xAB, true},     {"raquo", 0xBB, true},
    {"iexcl", 0xA1, true},     {"iquest", 0xBF, true},    {"cent", 0xA2, true},      {"pound", 0xA3, true},
    {"yen", 0xA5, true},       {"sect", 0xA7, true},      {"para", 0xB6, true},      {"euro", 0x20AC, false},
    {"ensp", 0x2002, false},   {"emsp", 0x2003, false},   {"thinsp", 0x2009, false}, {"zwnj", 0x200C, false},
    {"zwj", 0x200D, false},    {"ndash", 0x2013, false},  {"mdash", 0x2014, false},  {"lsquo", 0x2018, false},
    {"rsquo", 0x2019, false},  {"sbquo", 0x201A, false},  {"ldquo", 0x201C, false},  {"rdquo", 0x201D, false},
    {"bdquo", 0x201E, false},  {"dagger", 0x2020, false}, {"bull", 0x2022, false},   {"hellip", 0x2026, false},
    {"prime", 0x2032, false},  {"lsaquo", 0x2039, false}, {"rsaquo", 0x203A, false}, {"trade", 0x2122, false},
    {"larr", 0x2190, false},   {"rarr", 0x2192, false},   {"uarr", 0x2191, false},   {"darr", 0x2193, false},
    {"hearts", 0x2665, false}, {"check", 0x2713, false},  {"tab", U'\t', false},     {"newline", U'\n', false},
};

// Numeric references in 0x80..0x9F name the Windows-1252 characters, as browsers read them.
constexpr std::array<char32_t, 32> C1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

char32_t numericReference(std::uint64_t value)
{
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return C1Replacements[value - 0x80];
    return static_cast<char32_t>(value);
}

// The reference at `text` (which starts with '&'): its length and code point, or none.
std::optional<std::pair<std::size_t, char32_t>> reference(std::string_view text)
{
    if (text.size() >= 3 && text[1] == '#') {
        const bool hex = text[2] == 'x' || text[2] == 'X';
        std::size_t at = hex ? 3 : 2;
        const std::size_t digitsStart = at;
        std::uint64_t value = 0;
        while (at < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[at])) != 0
                                        : std::isdigit(static_cast<unsigned char>(text[at])) != 0)) {
            const char c = text[at];
            const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0')
                                            : static_cast<unsigned>((c | 0x20) - 'a' + 10);
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + digit;
            ++at;
        }
        if (at == digitsStart)
            return std::nullopt;
        if (at < text.size() && text[at] == ';')
            ++at;
        return std::pair{at, numericReference(value)};
    }
    std::size_t end = 1;
    while (end < text.size() && end < 40 && std::isalnum(static_cast<unsigned char>(text[end])) != 0)
        ++end;
    const std::string_view name = text.substr(1, end - 1);
    const bool terminated = end < text.size() && text[end] == ';';
    for (const NamedReference& named : NamedReferences) {
        if (terminated && named.name == name)
            return std::pair{end + 1, named.codePoint};
    }
    // Without a semicolon the longest legacy name that the text begins with.
    std::optional<std::pair<std::size_t, char32_t>> best;
    for (const NamedReference& named : NamedReferences) {
        if (named.legacy && name.starts_with(named.name) && (!best || named.name.size() + 1 > best->first))
            best = std::pair{named.name.size() + 1, named.codePoint};
    }
    return best;
}

std::optional<std::size_t> findCaseInsensitive(std::string_view haystack, std::string_view needle, std::size_t from)
{
    for (std::size_t at = from; at + needle.size() <= haystack.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < needle.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(haystack[at + i])) == needle[i];
        if (same)
            return at;
    }
    return std::nullopt;
}

// Reads the attributes of a start tag from `at` up to its '>'; the position after it, or none
// when the tag never closes.
std::optional<std::size_t> readAttributes(std::string_view markup, std::size_t at, HtmlToken& token)
{
    while (true) {
        while (at < markup.size() && isSpace(markup[at]))
            ++at;
        if (at >= markup.size())
            return std::nullopt;
        if (markup[at] == '>')
            return at + 1;
        if (markup[at] == '/') {
            if (at + 1 < markup.size() && markup[at + 1] == '>') {
                token.selfClosing = true;
                return at + 2;
            }
            ++at;
            continue;
        }
        const std::size_t nameStart = at;
        while (at < markup.size() && !isSpace(markup[at]) && markup[at] != '>' && markup[at] != '=' &&
               !(markup[at] == '/' && at + 1 < markup.size() && markup[at + 1] == '>'))
            ++at;
        HtmlAttribute attribute{lower(markup.substr(nameStart, at - nameStart)), std::nullopt};
        if (attribute.name.empty()) // a stray '='
            ++at;
        while (at < markup.size() && isSpace(markup[at]))
            ++at;
        if (at < markup.size() && markup[at] == '=') {
            ++at;
            while (at < markup.size() && isSpace(markup[at]))
                ++at;
            if (at >= markup.size())
                return std::nullopt;
            if (markup[at] == '"' || markup[at] == '\'') {
                const char quote = markup[at];
                const std::size_t close = markup.find(quote, at + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                attribute.value = decodeCharacterReferences(markup.substr(at + 1, close - at - 1));
                at = close + 1;
            } else {
                const std::size_t valueStart = at;
                while (at < markup.size() && !isSpace(markup[at]) && markup[at] != '>')
                    ++at;
                attribute.value = decodeCharacterReferences(markup.substr(valueStart, at - valueStart));
            }
        }
        if (!attribute.name.empty())
            token.attributes.push_back(std::move(attribute));
    }
}

} // namespace

std::string decodeCharacterReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        if (const auto found = reference(text.substr(amp))) {
            text::appendUtf8(out, found->second);
            at = amp + found->first;
        } else {
            out.push_back('&');
            at = amp + 1;
        }
    }
    return out;
}

void tokenizeHtml(std::string_view markup, const std::function<bool(const HtmlToken&)>& sink)
{
    std::size_t at = 0;
    std::string pendingText;
    const auto flushText = [&]() {
        if (pendingText.empty())
            return true;
        HtmlToken token;
        token.text = decodeCharacterReferences(pendingText);
        pendingText.clear();
        return sink(token);
    };
    while (at < markup.size()) {
        const std::size_t open = markup.find('<', at);
        if (open == std::string_view::npos) {
            pendingText.append(markup.substr(at));
            break;
        }
        pendingText.append(markup.substr(at, open - at));
        at = open;
        const std::string_view rest = markup.substr(at);
        if (rest.starts_with("<!--")) {
            const std::size_t close = markup.find("-->", at + 4);
            at = close == std::string_view::npos ? markup.size() : close + 3;
            continue;
        }
        // Declarations, processing instructions and an end tag without a name are skipped.
        if (rest.size() >= 3 &&
            (rest[1] == '!' || rest[1] == '?' || (rest[1] == '/' && !isAsciiAlpha(rest[2])))) {
            const std::size_t close = markup.find('>', at + 1);
            at = close == std::string_view::npos ? markup.size() : close + 1;
            continue;
        }
        const bool endTag = rest.size() >= 2 && rest[1] == '/';
        const std::size_t nameStart = at + (endTag ? 2 : 1);
        if (nameStart >= markup.size() || !isAsciiAlpha(markup[nameStart])) {
            pendingText.push_back('<');
            ++at;
            continue;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < markup.size() && !isSpace(markup[nameEnd]) && markup[nameEnd] != '>' && markup[nameEnd] != '/')
            ++nameEnd;
        HtmlToken token;
        token.kind = endTag ? HtmlToken::EndTag : HtmlToken::StartTag;
        token.name = lower(markup.substr(nameStart, nameEnd - nameStart));
        std::optional<std::size_t> after;
        if (endTag) {
            const std::size_t close = markup.find('>', nameEnd);
            if (close != std::string_view::npos)
                after = close + 1;
        } else {
            after = readAttributes(markup, nameEnd, token);
        }
        if (!after) { // a tag that never closes is text
            pendingText.append(markup.substr(at));
            break;
        }
        if (!flushText() || !sink(token))
            return;
        at = *after;
        if (token.kind == HtmlToken::StartTag && !token.selfClosing && (token.name == "script" || token.name == "style")) {
            // Raw text up to the element's own end tag; the element is hidden, so the text is
            // not kept.
            const auto close = findCaseInsensitive(markup, "</" + token.name, at);
            at = close ? *close : markup.size();
        }
    }
    flushText();
}

} // namespace bridge
