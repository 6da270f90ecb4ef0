/*
 * Parses an XML property list held in memory into a Value tree and throws ParseError at the first
 * thing it does not accept. One cursor, position_, moves through the document: readTag takes a
 * tag, readValue picks a reader by the tag's name, and the container readers call readValue again
 * for their children. The opening tag is already consumed when readValue is called, and the cursor
 * must stand just behind the matching closing tag when it returns. Element texts have their
 * entities decoded before any number is parsed from them.
 */
#include "device/PropertyList.h"

#include "text/Unicode.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <utility>

namespace plist {
namespace {

// Deeper documents are refused so that the recursive reader's stack stays bounded.
constexpr int nestingLimit = 128;

// The name points into the document, so a Tag must not outlive the document's bytes.
struct Tag {
    std::string_view name;
    bool closing = false;
    bool selfClosing = false;
};

[[noreturn]] void fail(const char* message)
{
    throw ParseError(message);
}

[[noreturn]] void fail(fmt::format_string<std::string_view> message, std::string_view name)
{
    // Wrapping name in a new std::string_view passes an rvalue, so the argument type fmt deduces
    // is the one the format string was declared with.
    throw ParseError(fmt::format(message, std::string_view(name)));
}

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isTagPadding(char c)
{
    return c == ' ' || c == '\t';
}

// The C library's notion of white space in the "C" locale, as number texts may begin with it.
bool isNumberSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is above every base in use (8, 10 and 16), so the callers' single digit >= base test
    // refuses foreign characters as well as digits too large for the base.
    return 99;
}

// Takes the reference without "&#" and ";": "x41" selects base 16 and gives 4 * 16 + 1 = 65, the
// same as "65" in decimal.
std::uint32_t numericEntityValue(std::string_view reference)
{
    unsigned base = 10;
    if (!reference.empty() && (reference[0] == 'x' || reference[0] == 'X')) {
        base = 16;
        reference.remove_prefix(1);
    }
    if (reference.empty())
        fail("invalid numeric XML entity");
    std::uint64_t value = 0;
    for (char c : reference) {
        auto digit = static_cast<unsigned>(digitValue(c));
        if (digit >= base)
            fail("invalid numeric XML entity");
        value = value * base + digit;
        // Tested after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit arithmetic cannot wrap, however many digits follow.
        if (value > 0xFFFFFFFFu)
            fail("invalid numeric XML entity");
    }
    return static_cast<std::uint32_t>(value);
}

bool isXmlCharacter(std::uint32_t c)
{
    // Leaves out the surrogates 0xD800 to 0xDFFF, 0xFFFE, 0xFFFF and the control characters below
    // 0x20 other than tab, line feed and carriage return; "&#0;" is therefore refused.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendEntity(std::string& out, std::string_view name)
{
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (!name.empty() && name[0] == '#') {
        std::uint32_t codePoint = numericEntityValue(name.substr(1));
        if (!isXmlCharacter(codePoint))
            fail("invalid Unicode code point in XML entity");
        text::appendUtf8(out, codePoint);
    } else {
        fail("unsupported XML entity");
    }
}

std::string decodeEntities(std::string_view raw)
{
    std::string text;
    text.reserve(raw.size());
    std::size_t position = 0;
    while (position < raw.size()) {
        std::size_t ampersand = raw.find('&', position);
        if (ampersand == std::string_view::npos) {
            text.append(raw.substr(position));
            break;
        }
        text.append(raw.substr(position, ampersand - position));
        std::size_t semicolon = raw.find(';', ampersand + 1);
        if (semicolon == std::string_view::npos)
            fail("unterminated XML entity");
        appendEntity(text, raw.substr(ampersand + 1, semicolon - ampersand - 1));
        // Resuming behind the semicolon means decoded output is not scanned again: "&amp;lt;"
        // becomes "&lt;", not "<".
        position = semicolon + 1;
    }
    return text;
}

// Signed 64-bit with the C library's automatic base: optional white space and sign, then "0x"
// for hexadecimal, a leading "0" for octal, decimal otherwise. Nothing may follow the digits.
std::int64_t parseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isNumberSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // The "0" stays unread so that a lone "0" still has a digit for the loop. "010" gives 8,
        // and "08" is refused.
        base = 8;
    }
    // Catches a sign or "0x" without digits, and text that is empty or all white space.
    if (i == text.size())
        fail("invalid plist integer");
    // 2^63 is the magnitude of the smallest int64 and one more than that of the largest. The loop
    // lets it through, and the sign decides afterwards.
    constexpr std::uint64_t magnitudeLimit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        auto digit = static_cast<unsigned>(digitValue(text[i]));
        // Dividing the limit first keeps magnitude * base + digit from passing 2^63. In decimal,
        // 922337203685477580 may be followed by 8 but not by 9.
        if (digit >= base || magnitude > (magnitudeLimit - digit) / base)
            fail("invalid plist integer");
        magnitude = magnitude * base + digit;
    }
    // The cast and negation work only for magnitudes below 2^63, so the minimum is returned
    // directly.
    if (negative)
        return magnitude == magnitudeLimit ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
    if (magnitude == magnitudeLimit)
        fail("invalid plist integer");
    return static_cast<std::int64_t>(magnitude);
}

// Reals always use "." whatever locale the embedding program has set.
double parseReal(const std::string& text)
{
    // Created once, on first use, and kept for the life of the process; strtod stands in if it
    // could not be made.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    double value = cLocale ? strtod_l(text.c_str(), &end, cLocale) : std::strtod(text.c_str(), &end);
    // Parsing stops at the first unusable character, so end must match the full length: "1.5x"
    // fails, as does a text with an embedded NUL. The finite test refuses "nan", "inf" and
    // overflows such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        fail("invalid plist real");
    return value;
}

// One pass over the document; names are views into it, only keys and texts are copied.
class DocumentReader {
public:
    explicit DocumentReader(std::string_view document) : document_(document) {}

    Value readDocument()
    {
        Tag first = readTag();
        Value root;
        // The plist wrapper is optional. Without it, the tag just read is already the root
        // element's own and is passed on.
        if (first.name == "plist" && !first.closing) {
            root = readValue(readTag(), 0);
            expectClosingTag("plist");
        } else {
            root = readValue(first, 0);
        }
        // Comments and similar markup may follow the root, but a second element may not.
        skipMarkup();
        if (position_ < document_.size())
            fail("trailing content after plist root");
        return root;
    }

private:
    bool startsWith(std::string_view prefix) const
    {
        return document_.substr(position_).starts_with(prefix);
    }

    void skipPast(std::size_t searchFrom, std::string_view terminator, const char* message)
    {
        std::size_t found = searchFrom <= document_.size() ? document_.find(terminator, searchFrom)
                                                           : std::string_view::npos;
        if (found == std::string_view::npos)
            fail(message);
        position_ = found + terminator.size();
    }

    // White space, XML declarations, comments and document type lines may stand between elements.
    void skipMarkup()
    {
        for (;;) {
            while (position_ < document_.size() && isLineSpace(document_[position_]))
                ++position_;
            // "<!--" has to be tested before "<!", or a comment containing ">" would end at that
            // character.
            if (startsWith("<?"))
                skipPast(position_ + 2, "?>", "unterminated XML declaration");
            else if (startsWith("<!--"))
                skipPast(position_ + 4, "-->", "unterminated XML comment");
            else if (startsWith("<!"))
                skipPast(position_ + 2, ">", "unterminated XML directive");
            else
                return;
        }
    }

    Tag readTag()
    {
        skipMarkup();
        if (position_ >= document_.size() || document_[position_] != '<')
            fail("expected XML tag");
        std::size_t end = document_.find('>', position_ + 1);
        if (end == std::string_view::npos)
            fail("unterminated XML tag");
        std::string_view inner = document_.substr(position_ + 1, end - position_ - 1);
        position_ = end + 1;

        trimPadding(inner);
        Tag tag;
        if (inner.starts_with('/')) {
            tag.closing = true;
            inner.remove_prefix(1);
        }
        // Blanks may precede the slash: "<dict />" arrives here as "dict /" and is cut down to
        // "dict".
        if (inner.ends_with('/')) {
            tag.selfClosing = true;
            inner.remove_suffix(1);
            while (!inner.empty() && isTagPadding(inner.back()))
                inner.remove_suffix(1);
        }
        // The name ends at the first white space. Whatever follows it, such as the version
        // attribute of the plist tag, is ignored.
        std::size_t nameEnd = 0;
        while (nameEnd < inner.size() && !isLineSpace(inner[nameEnd]))
            ++nameEnd;
        tag.name = inner.substr(0, nameEnd);
        if (tag.name.empty())
            fail("empty XML tag name");
        return tag;
    }

    static void trimPadding(std::string_view& text)
    {
        while (!text.empty() && isTagPadding(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isTagPadding(text.back()))
            text.remove_suffix(1);
    }

    // Looks ahead: the cursor moves past markup but is put back in front of the tag. False also
    // covers a foreign closing tag and the end of the document; the container loops then go on to
    // a read that throws, so they cannot spin.
    bool atClosingTag(std::string_view name)
    {
        skipMarkup();
        if (!startsWith("</"))
            return false;
        std::size_t saved = position_;
        Tag tag = readTag();
        position_ = saved;
        return tag.closing && tag.name == name;
    }

    void expectClosingTag(std::string_view name)
    {
        Tag tag = readTag();
        if (!tag.closing || tag.name != name)
            fail("expected closing tag </{}>", name);
    }

    // Accepts only the exact form without padding: "</key>" needs 3 + 3 = 6 characters. The length
    // test comes first so that the index of ">" stays in range.
    bool closingTagAt(std::size_t at, std::string_view name) const
    {
        std::string_view rest = document_.substr(at);
        return rest.size() >= name.size() + 3 && rest.starts_with("</") &&
               rest.substr(2, name.size()) == name && rest[name.size() + 2] == '>';
    }

    std::size_t findClosingTag(std::size_t from, std::string_view name) const
    {
        for (std::size_t at = document_.find("</", from); at != std::string_view::npos;
             at = document_.find("</", at + 1)) {
            if (closingTagAt(at, name))
                return at;
        }
        return std::string_view::npos;
    }

    // Expects the cursor just behind the opening tag. The text may hold no markup at all, so even
    // a comment or CDATA section inside it is refused. White space is kept as it stands.
    std::string readText(const Tag& tag)
    {
        if (tag.selfClosing)
            return {};
        // The first "<" must be the element's own closing tag; only on failure is the rest of
        // the document searched, to tell a missing closing tag from markup inside the text.
        std::size_t firstMarkup = document_.find('<', position_);
        if (firstMarkup == std::string_view::npos || !closingTagAt(firstMarkup, tag.name)) {
            if (firstMarkup == std::string_view::npos ||
                findClosingTag(firstMarkup, tag.name) == std::string_view::npos)
                fail("missing closing tag for <{}>", tag.name);
            fail("unexpected child element in <{}>", tag.name);
        }
        std::string_view raw = document_.substr(position_, firstMarkup - position_);
        // Steps over "</", the name and ">", which closingTagAt has just matched, so the cursor
        // stays within the document.
        position_ = firstMarkup + tag.name.size() + 3;
        // Decoding waits until the end of the text is known, so an "&lt;" inside it is not taken
        // for markup.
        return decodeEntities(raw);
    }

    Value readDictionary(const Tag& tag, int depth)
    {
        Value dictionary{Value::DictionaryType{}};
        if (tag.selfClosing)
            return dictionary;
        while (!atClosingTag("dict")) {
            Tag keyTag = readTag();
            if (keyTag.name != "key" || keyTag.closing)
                fail("plist dictionary entry does not start with <key>");
            std::string key = readText(keyTag);
            Value entry = readValue(readTag(), depth + 1);
            // A repeated key replaces the earlier entry, so the last one in the document wins.
            dictionary.dictionary().insert_or_assign(std::move(key), std::move(entry));
        }
        expectClosingTag("dict");
        return dictionary;
    }

    Value readArray(const Tag& tag, int depth)
    {
        Value array{Value::ArrayType{}};
        if (tag.selfClosing)
            return array;
        while (!atClosingTag("array"))
            array.array().push_back(readValue(readTag(), depth + 1));
        expectClosingTag("array");
        return array;
    }

    Value readValue(const Tag& tag, int depth)
    {
        // The root has depth 0, so 128 levels (0 to 127) pass, counting the innermost leaf. The
        // check precedes any further recursion.
        if (depth >= nestingLimit)
            fail("plist nesting limit exceeded");
        if (tag.closing)
            fail("unexpected closing tag");
        const std::string_view name = tag.name;
        if (name == "dict")
            return readDictionary(tag, depth);
        if (name == "array")
            return readArray(tag, depth);
        // A date is built just like a string: its format is not checked, and nothing marks the
        // value as a date afterwards.
        if (name == "string" || name == "date")
            return Value(readText(tag));
        // The text is handed over with its Base64 neither decoded nor checked here.
        if (name == "data")
            return Value::data(readText(tag));
        if (name == "integer") {
            std::string text = readText(tag);
            if (text.empty())
                fail("empty plist integer");
            return Value(parseInteger(text));
        }
        if (name == "real") {
            std::string text = readText(tag);
            // Needed because strtod stops at once on an empty text, which is also its end, and
            // parseReal would accept that as 0.
            if (text.empty())
                fail("empty plist real");
            return Value::real(parseReal(text));
        }
        if (name == "true" || name == "false") {
            // Both "<true/>" and "<true></true>" are accepted.
            if (!tag.selfClosing)
                expectClosingTag(name);
            return Value(name == "true");
        }
        fail("unsupported plist element <{}>", name);
    }

    std::string_view document_;
    // Never exceeds document_.size(); substr in startsWith would throw std::out_of_range
    // otherwise.
    std::size_t position_ = 0;
};

} // namespace

Value parse(std::string_view document)
{
    return DocumentReader(document).readDocument();
}

} // namespace plist
