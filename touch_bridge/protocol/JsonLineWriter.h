#pragma once
// The one writer of the bridge's JSON lines. Events go out as raw UTF-8 ended by a line feed;
// the one-shot modes print plain ASCII (\uXXXX escapes, surrogate pairs beyond the basic plane)
// ended by a carriage return and a line feed, some of them with ", " and ": " between members.
// Members keep the order in which they were put into the object.
#include <nlohmann/json.hpp>

#include <string>

namespace bridge {

struct JsonLineStyle {
    bool asciiOnly = false;
    bool spacedSeparators = false;
    const char* lineEnd = "\n";
};

inline constexpr JsonLineStyle EventLineStyle{false, false, "\n"};
inline constexpr JsonLineStyle OneShotLineStyle{true, false, "\r\n"};
inline constexpr JsonLineStyle SpacedOneShotLineStyle{true, true, "\r\n"};

std::string writeJsonLine(const nlohmann::ordered_json& value, const JsonLineStyle& style);

} // namespace bridge
