#include "protocol/JsonLineWriter.h"

namespace bridge {
namespace {

void writeValue(std::string& out, const nlohmann::ordered_json& value, const JsonLineStyle& style)
{
    const char* itemSeparator = style.spacedSeparators ? ", " : ",";
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += itemSeparator;
            first = false;
            writeValue(out, nlohmann::ordered_json(key), style);
            out += style.spacedSeparators ? ": " : ":";
            writeValue(out, item, style);
        }
        out += '}';
        return;
    }
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += itemSeparator;
            first = false;
            writeValue(out, item, style);
        }
        out += ']';
        return;
    }
    // Text that is not valid UTF-8 (a failure's message can carry any bytes) is written with
    // replacement characters rather than failing the whole line.
    out += value.dump(-1, ' ', style.asciiOnly, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string writeJsonLine(const nlohmann::ordered_json& value, const JsonLineStyle& style)
{
    std::string line;
    writeValue(line, value, style);
    line += style.lineEnd;
    return line;
}

} // namespace bridge
