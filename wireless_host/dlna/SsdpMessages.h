#pragma once
// The discovery messages, byte for byte, and the reading of a controller's M-SEARCH.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wireless_host::dlna {

struct SsdpTarget {
    std::string nt;  // NT in announcements, ST in replies
    std::string usn;
};

struct SsdpSearch {
    std::string st = "ssdp:all";
    std::uint32_t mx = 0;
};

inline constexpr std::string_view kSsdpGroupAddress = "239.255.255.250";

// The six targets for `udn`: root device, the UDN, the device type, the three services.
std::vector<SsdpTarget> ssdpTargets(std::string_view udn);
std::string ssdpAliveMessage(std::uint16_t ssdpPort, std::string_view location, const SsdpTarget& target);
std::string ssdpByebyeMessage(std::uint16_t ssdpPort, const SsdpTarget& target);
std::string ssdpSearchReply(std::string_view date, std::string_view location, const SsdpTarget& target);
// "http://A:P/dlna/device.xml".
std::string ssdpLocation(std::string_view address, std::uint16_t httpPort);
// RFC 1123 time in the C locale's English names, whatever the process locale says.
std::string ssdpDate(std::int64_t secondsSinceEpoch);
// A search request, or none for any other datagram.
std::optional<SsdpSearch> parseSsdpSearch(std::string_view datagram);
// Whether a search for `st` is answered for `target`.
bool ssdpSearchMatches(std::string_view st, const SsdpTarget& target);

} // namespace wireless_host::dlna
