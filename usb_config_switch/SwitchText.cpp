#include "SwitchText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace usb_switch {
namespace {

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::string> upToTerminator(std::string_view serial)
{
    if (const std::size_t nul = serial.find('\0'); nul != std::string_view::npos) {
        if (serial.find_first_not_of('\0', nul) != std::string_view::npos)
            return std::nullopt;
        serial = serial.substr(0, nul);
    }
    return std::string(serial);
}

std::string normalized(std::string_view serial, int (*caseOf)(int))
{
    const auto text = upToTerminator(serial);
    if (!text)
        return {};
    std::string normal;
    for (const char c : *text)
        if (c != '-' && !isWhiteSpace(c))
            normal += static_cast<char>(caseOf(static_cast<unsigned char>(c)));
    return normal;
}

} // namespace

std::string narrow_ascii(std::string_view argument)
{
    for (const char c : argument)
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};
    return std::string(argument);
}

std::string normalize(std::string_view serial)
{
    return normalized(serial, [](int c) { return std::tolower(c); });
}

std::string normalize_wide(std::string_view serial)
{
    return normalized(serial, [](int c) { return std::toupper(c); });
}

std::string topology_scope(std::string_view topology)
{
    const std::size_t colon = topology.rfind(':');
    return std::string(colon == std::string_view::npos ? topology : topology.substr(0, colon));
}

std::optional<std::uint64_t> parse_decimal(const std::string& argument)
{
    if (argument.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(argument.c_str(), &end, 10);
    if (end == argument.c_str() || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

bool exact_interface_path_matches(std::string_view path, std::uint16_t productId, std::string_view serial)
{
    const std::string expected = normalize_wide(serial);
    if (productId == 0 || expected.empty())
        return false;
    std::string upper(path);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "\\\\?\\USB#VID_05AC&PID_%04X#", productId);
    const std::string_view start = prefix;
    if (upper.size() <= start.size() || !upper.starts_with(start))
        return false;
    const std::size_t hash = upper.find('#', start.size());
    if (hash == std::string::npos)
        return false;
    return normalize_wide(std::string_view(upper).substr(start.size(), hash - start.size())) == expected
        && std::string_view(upper).substr(hash) == std::string("#") + LibUsb0DeviceInterfaceGuid;
}

} // namespace usb_switch
