#pragma once
// Text rules shared by the bridge and its readers: cuts count code points and never split a
// UTF-8 sequence, and a phone's UDID is masked wherever it appears, whatever its letter case.
#include <cstddef>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::string_view MaskedDevice = "<device>";

// The first `maxCodePoints` code points of `text` (a byte that starts no valid sequence counts
// as one).
std::string cutCodePoints(std::string_view text, std::size_t maxCodePoints);

// Every occurrence of `udid`, matched without regard to ASCII letter case, becomes "<device>";
// an empty `udid` changes nothing.
std::string maskUdid(std::string_view text, std::string_view udid);

} // namespace bridge
