/*
 * Looks up options by scanning the argument list on each call and turns the found text into
 * numbers, modes and process ids. Bad text never throws: it gives a fallback, a default mode or
 * false.
 */
#include "HostOptions.h"

#include <algorithm>

namespace wireless_host {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string HostOptions::text(std::string_view option, std::string_view fallback) const
{
    // Written as i + 1 because size() - 1 would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < arguments_.size(); ++i) {
        if (arguments_[i] == option)
            return arguments_[i + 1];
    }
    return std::string(fallback);
}

std::uint32_t HostOptions::number(std::string_view option, std::uint32_t fallback) const
{
    const std::string value = text(option);
    // At most five digits keeps std::stoul from overflowing. "99999" passes here and fails the
    // range test below; "000080" is refused for its length.
    if (value.empty() || value.size() > 5 || !std::all_of(value.begin(), value.end(), isDigit))
        return fallback;
    const unsigned long parsed = std::stoul(value);
    return parsed <= 65535 ? static_cast<std::uint32_t>(parsed) : fallback;
}

bool HostOptions::has(std::string_view flag) const
{
    return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

ReceiverMode receiverModeOf(std::string_view value)
{
    if (value == "media")
        return ReceiverMode::Media;
    if (value == "combined")
        return ReceiverMode::Combined;
    return ReceiverMode::Mirror;
}

std::string_view modeWord(ReceiverMode mode)
{
    switch (mode) {
    case ReceiverMode::Media:
        return "media";
    case ReceiverMode::Combined:
        return "combined";
    case ReceiverMode::Mirror:
        break;
    }
    return "mirror";
}

bool parseProcessId(std::string_view text, std::uint32_t& processId)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && isDigit(text[digits]); ++digits) {
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        // Tested after each digit, so the 64-bit value cannot wrap. "12ab" gives 12, while
        // "4294967296" returns false and leaves processId untouched.
        if (value > 0xFFFFFFFFULL)
            return false;
    }
    if (digits == 0)
        return false;
    processId = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace wireless_host
