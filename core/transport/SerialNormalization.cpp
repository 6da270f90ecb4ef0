/*
 * Reduces a serial to one normal form so that two spellings can be compared as plain strings. NUL
 * padding goes first, then white space, then the hyphen and the case are settled.
 */
#include "transport/SerialNormalization.h"

#include <cctype>

namespace transport {

std::string normalizeSerial(std::string_view serial)
{
    if (const std::size_t nul = serial.find('\0'); nul != std::string_view::npos) {
        // Only padding may follow a NUL: "abc\0\0" becomes "abc", while "ab\0c" yields an empty
        // form, which serialsMatch never accepts.
        if (serial.find_first_not_of('\0', nul) != std::string_view::npos)
            return {};
        serial = serial.substr(0, nul);
    }
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!serial.empty() && isSpace(serial.back()))
        serial.remove_suffix(1);
    while (!serial.empty() && isSpace(serial.front()))
        serial.remove_prefix(1);
    std::string normal(serial);
    // The length is tested after trimming. The result has 25 characters, so normalizing it again
    // adds no second hyphen.
    if (normal.size() == 24 && normal.find_first_of("-&") == std::string::npos)
        normal.insert(8, 1, '-');
    for (char& c : normal)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return normal;
}

bool serialsMatch(std::string_view a, std::string_view b)
{
    const std::string left = normalizeSerial(a);
    return !left.empty() && left == normalizeSerial(b);
}

} // namespace transport
