#include "MediaTime.h"

#include "XmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>

namespace wireless_host::dlna {
namespace {

// A decimal floating-point number that uses all of `text` (no blanks, no hexadecimal floats).
std::optional<double> wholeDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (const char c : text) {
        if (c == 'x' || c == 'X' || c == 'p' || c == 'P')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> wholeCount(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

double trackDuration(std::string_view url, std::string_view metadata, double reportedSeconds)
{
    if (const auto fromMetadata = metadataDuration(metadata))
        return *fromMetadata;
    if (!isPlaylistUrl(url) && std::isfinite(reportedSeconds) && reportedSeconds > 0)
        return reportedSeconds;
    return 0;
}

std::optional<double> metadataDuration(std::string_view metadata)
{
    if (const auto attribute = xmlAttributeValue(metadata, "res", "duration")) {
        if (const auto seconds = parseMediaTime(*attribute))
            return seconds;
    }
    if (const auto text = xmlElementText(metadata, "duration")) {
        if (const auto seconds = parseMediaTime(*text))
            return seconds;
        if (const auto number = wholeDecimal(*text); number && std::isfinite(*number) && *number > 0)
            return number;
    }
    return std::nullopt;
}

bool isPlaylistUrl(std::string_view url)
{
    const std::string lower = asciiLowerCased(url);
    const std::size_t question = lower.find('?');
    const std::string_view path = std::string_view(lower).substr(0, question);
    if (endsWith(path, ".m3u8") || endsWith(path, ".m3u"))
        return true;
    if (question == std::string::npos)
        return false;
    const std::string_view query = std::string_view(lower).substr(question);
    return query.size() >= 4 && query.find("m3u8") != std::string_view::npos;
}

std::string formatMediaTime(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    const auto whole = static_cast<std::uint64_t>(std::clamp(seconds, 0.0, kMaxMediaSeconds));
    return fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::optional<double> parseMediaTime(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto hours = wholeCount(text.substr(0, first));
    const auto minutes = wholeCount(text.substr(first + 1, second - first - 1));
    if (!hours || !minutes)
        return std::nullopt;
    std::string secondsText(text.substr(second + 1));
    std::replace(secondsText.begin(), secondsText.end(), ',', '.');
    const auto seconds = wholeDecimal(secondsText);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    const double total = static_cast<double>(*hours) * 3600.0 + static_cast<double>(*minutes) * 60.0 + *seconds;
    if (!std::isfinite(total) || total > kMaxMediaSeconds)
        return std::nullopt;
    return total;
}

} // namespace wireless_host::dlna
