#include "XmlText.h"

#include <array>
#include <fmt/format.h>

namespace wireless_host::dlna {
namespace {

struct Entity {
    std::string_view reference;
    char character;
};
constexpr std::array<Entity, 5> kEntities{{{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One tag of the scan: where its name starts and ends and where the tag closes.
struct Tag {
    std::size_t open = 0;      // the '<'
    std::size_t nameEnd = 0;
    std::size_t close = 0;     // the '>' or the end of the text
    std::string_view name;
};

// Walks the tags from the start, skipping "<!", "</" and "<?"; the name ends at white space, the
// end of the tag, and, when `slashEndsName`, at '/'.
template <typename Visit>
void scanTags(std::string_view xml, bool slashEndsName, Visit visit)
{
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        Tag tag;
        tag.open = at;
        const std::size_t close = xml.find('>', at + 1);
        tag.close = close == std::string_view::npos ? xml.size() : close;
        const char next = at + 1 < xml.size() ? xml[at + 1] : '\0';
        if (next == '!' || next == '/' || next == '?') {
            at = tag.close;
            continue;
        }
        std::size_t end = at + 1;
        while (end < tag.close && !isNameEnd(xml[end]) && !(slashEndsName && xml[end] == '/'))
            ++end;
        tag.nameEnd = end;
        tag.name = xml.substr(at + 1, end - at - 1);
        if (!visit(tag))
            return;
        at = tag.close;
    }
}

} // namespace

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string asciiLowerCased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        bool replaced = false;
        for (const auto& entity : kEntities) {
            if (entity.character == c) {
                out += entity.reference;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += c;
    }
    return out;
}

std::string xmlUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& entity : kEntities) {
                if (text.substr(i, entity.reference.size()) == entity.reference) {
                    out += entity.character;
                    i += entity.reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

std::optional<std::string> xmlElementText(std::string_view xml, std::string_view localName)
{
    std::optional<std::string> result;
    scanTags(xml, false, [&](const Tag& tag) {
        const std::size_t colon = tag.name.rfind(':');
        const std::string_view local = colon == std::string_view::npos ? tag.name : tag.name.substr(colon + 1);
        if (local != localName)
            return true;
        if (tag.close >= xml.size())
            return false;
        const std::string closing = fmt::format("</{}>", tag.name);
        const std::size_t textStart = tag.close + 1;
        const std::size_t closeAt = xml.find(closing, textStart);
        if (closeAt != std::string_view::npos)
            result = xmlUnescape(xml.substr(textStart, closeAt - textStart));
        return false;
    });
    return result;
}

std::optional<std::string> xmlAttributeValue(std::string_view xml, std::string_view localName,
                                             std::string_view attribute)
{
    std::optional<std::string> result;
    scanTags(xml, true, [&](const Tag& tag) {
        const std::size_t colon = tag.name.find(':');
        const std::string_view local = colon == std::string_view::npos ? tag.name : tag.name.substr(colon + 1);
        if (local != localName || attribute.empty())
            return true;
        const std::string_view body = xml.substr(tag.nameEnd, tag.close - tag.nameEnd);
        for (std::size_t at = body.find(attribute); at != std::string_view::npos; at = body.find(attribute, at + 1)) {
            const bool separated = at == 0 || isXmlSpace(body[at - 1]);
            const std::size_t after = at + attribute.size();
            if (!separated || after >= body.size() || body[after] != '=')
                continue;
            std::size_t value = after + 1;
            while (value < body.size() && isXmlSpace(body[value]))
                ++value;
            if (value >= body.size() || (body[value] != '"' && body[value] != '\''))
                return false;
            const std::size_t end = body.find(body[value], value + 1);
            if (end == std::string_view::npos)
                return false;
            result = xmlUnescape(body.substr(value + 1, end - value - 1));
            return false;
        }
        return true;
    });
    return result;
}

std::string escapeForLog(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '\\')
            out += fmt::format("\\x{:02X}", byte);
        else
            out += c;
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isXmlSpace(text[begin]))
        ++begin;
    while (end > begin && isXmlSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace wireless_host::dlna
