#pragma once
// Media times as controllers write them ("H+:MM:SS[.fff]") and the durations the renderer tells
// the core and the controllers: what the metadata says wins, a reported length counts only for a
// file (a live playlist has none).
#include <optional>
#include <string>
#include <string_view>

namespace wireless_host::dlna {

// The longest media time taken or written: one week.
inline constexpr double kMaxMediaSeconds = 604800.0;

double trackDuration(std::string_view url, std::string_view metadata, double reportedSeconds);
std::optional<double> metadataDuration(std::string_view metadata);
bool isPlaylistUrl(std::string_view url);
// "HH:MM:SS", whole seconds, clamped to 0 .. one week (hours may take more than two digits).
std::string formatMediaTime(double seconds);
std::optional<double> parseMediaTime(std::string_view text);

} // namespace wireless_host::dlna
