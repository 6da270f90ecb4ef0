/*
 * Tests and compares device instance ids of the form USB\VID_05AC&PID_xxxx\tail. The id tests work
 * on an upper-case copy, and serials are compared by their letters and digits alone, so case and
 * punctuation do not matter.
 */
#include "device/AppleInstanceId.h"

#include "SupportedAppleProductIds.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace transport {
namespace {

constexpr std::string_view ApplePrefix = "USB\\VID_05AC&PID_";
// The prefix has 17 characters and the product id 4, which puts the second backslash at index 21.
constexpr std::size_t TailSeparator = 21;

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string foldSerial(std::string_view serial)
{
    std::string fold;
    for (const char c : serial)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            fold += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return fold;
}

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool isAppleDeviceInstanceId(std::string_view instanceId)
{
    const std::string id = upperAscii(instanceId);
    // At least one character must follow the separator, so the shortest accepted id has 23.
    if (id.size() <= TailSeparator + 1 || !id.starts_with(ApplePrefix) || id[TailSeparator] != '\\')
        return false;
    for (std::size_t i = ApplePrefix.size(); i < TailSeparator; ++i)
        if (!isHexDigit(id[i]))
            return false;
    return id.find('\\', TailSeparator + 1) == std::string::npos && id.find("&MI_") == std::string::npos;
}

bool isSupportedAppleProductInstance(std::string_view instanceId)
{
    if (!isAppleDeviceInstanceId(instanceId))
        return false;
    const std::string id = upperAscii(instanceId);
    // The shape check above guarantees that the marker and four hex digits are there.
    const std::size_t at = id.find("&PID_") + 5;
    std::uint32_t productId = 0;
    const auto [end, error] = std::from_chars(id.data() + at, id.data() + at + 4, productId, 16);
    return error == std::errc() && end == id.data() + at + 4 && isSupportedAppleProductId(productId);
}

bool instanceIdMatchesSerial(std::string_view instanceId, std::string_view serial)
{
    if (!isAppleDeviceInstanceId(instanceId))
        return false;
    const std::string fold = foldSerial(serial);
    // The fold must not be empty, or a tail of punctuation alone would match a blank serial.
    return !fold.empty() && foldSerial(instanceId.substr(instanceId.rfind('\\') + 1)) == fold;
}

} // namespace transport
