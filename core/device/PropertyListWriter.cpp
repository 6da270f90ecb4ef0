/*
 * Turns a Value tree into a complete XML property list without indentation or line breaks between
 * elements. serialize puts the fixed prelude and end around the output of writeValue, which calls
 * itself for the children of arrays and dictionaries. Everything is appended to one string, and
 * keys and texts pass through appendEscaped on the way.
 */
#include "device/PropertyList.h"

#include <charconv>

namespace plist {
namespace {

constexpr std::string_view documentPrelude =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">";
constexpr std::string_view documentEnd = "</plist>";

template <typename Number>
void appendNumber(std::string& out, Number number)
{
    // The shortest form that reads back to the same number, independent of the C locale.
    char buffer[32];
    // 32 characters hold any 64-bit integer (at most 20) and any shortest double (at most 24). No
    // NUL is written, so result.ptr marks the end.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void appendEscaped(std::string& out, std::string_view text)
{
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        // Continues the for loop, leaving the character in the pending plain run. For "a<b", the
        // "<" flushes "a", adds "&lt;" and sets plainFrom to 2; the last append adds "b".
        default: continue;
        }
        out.append(text.substr(plainFrom, i - plainFrom));
        out.append(entity);
        plainFrom = i + 1;
    }
    out.append(text.substr(plainFrom));
}

void writeValue(std::string& out, const Value& value)
{
    switch (value.kind()) {
    // An empty value has no element of its own and is written as an empty string, so the
    // distinction is lost when the document is read back.
    case Value::None:
        out += "<string/>";
        break;
    case Value::Boolean:
        out += value.boolean() ? "<true/>" : "<false/>";
        break;
    case Value::Integer:
        out += "<integer>";
        appendNumber(out, value.integer());
        out += "</integer>";
        break;
    case Value::Real:
        out += "<real>";
        appendNumber(out, value.realValue());
        out += "</real>";
        break;
    case Value::String:
        out += "<string>";
        appendEscaped(out, value.text());
        out += "</string>";
        break;
    case Value::Data:
        // Base64 text never needs escaping, but a data text holding markup characters (decoded
        // from entities, or made by a caller) must not break the document.
        out += "<data>";
        appendEscaped(out, value.text());
        out += "</data>";
        break;
    case Value::Array:
        out += "<array>";
        for (const Value& element : value.array())
            writeValue(out, element);
        out += "</array>";
        break;
    case Value::Dictionary:
        out += "<dict>";
        // Each key must stand directly before its value, as the reader pairs them by position.
        for (const auto& [key, entry] : value.dictionary()) {
            out += "<key>";
            appendEscaped(out, key);
            out += "</key>";
            writeValue(out, entry);
        }
        out += "</dict>";
        break;
    }
}

} // namespace

std::string escapeXml(std::string_view text)
{
    std::string escaped;
    // A lower bound only, since each entity is longer than the character it replaces.
    escaped.reserve(text.size());
    appendEscaped(escaped, text);
    return escaped;
}

std::string serialize(const Value& value)
{
    std::string document;
    document.reserve(documentPrelude.size() + documentEnd.size() + 64);
    document += documentPrelude;
    writeValue(document, value);
    document += documentEnd;
    return document;
}

} // namespace plist
