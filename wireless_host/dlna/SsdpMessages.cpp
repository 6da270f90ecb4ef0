#include "SsdpMessages.h"

#include "XmlText.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <ctime>

namespace wireless_host::dlna {
namespace {

constexpr std::string_view kServer = "Windows/10.0 UPnP/1.0 Tavrin/1.0";
constexpr std::string_view kEpochDate = "Thu, 01 Jan 1970 00:00:00 GMT";

} // namespace

std::vector<SsdpTarget> ssdpTargets(std::string_view udn)
{
    std::vector<SsdpTarget> targets;
    targets.push_back({"upnp:rootdevice", fmt::format("{}::upnp:rootdevice", udn)});
    targets.push_back({std::string(udn), std::string(udn)});
    for (std::string_view nt : {"urn:schemas-upnp-org:device:MediaRenderer:1", "urn:schemas-upnp-org:service:AVTransport:1",
                                "urn:schemas-upnp-org:service:ConnectionManager:1",
                                "urn:schemas-upnp-org:service:RenderingControl:1"})
        targets.push_back({std::string(nt), fmt::format("{}::{}", udn, nt)});
    return targets;
}

std::string ssdpAliveMessage(std::uint16_t ssdpPort, std::string_view location, const SsdpTarget& target)
{
    return fmt::format("NOTIFY * HTTP/1.1\r\nHOST: {}:{}\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: {}\r\nNT: {}\r\n"
                       "NTS: ssdp:alive\r\nSERVER: {}\r\nUSN: {}\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n",
                       kSsdpGroupAddress, ssdpPort, location, target.nt, kServer, target.usn);
}

std::string ssdpByebyeMessage(std::uint16_t ssdpPort, const SsdpTarget& target)
{
    return fmt::format("NOTIFY * HTTP/1.1\r\nHOST: {}:{}\r\nNT: {}\r\nNTS: ssdp:byebye\r\nUSN: {}\r\n"
                       "BOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n",
                       kSsdpGroupAddress, ssdpPort, target.nt, target.usn);
}

std::string ssdpSearchReply(std::string_view date, std::string_view location, const SsdpTarget& target)
{
    return fmt::format("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nDATE: {}\r\nEXT:\r\nLOCATION: {}\r\n"
                       "SERVER: {}\r\nST: {}\r\nUSN: {}\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n",
                       date, location, kServer, target.nt, target.usn);
}

std::string ssdpLocation(std::string_view address, std::uint16_t httpPort)
{
    return fmt::format("http://{}:{}/dlna/device.xml", address, httpPort);
}

std::string ssdpDate(std::int64_t secondsSinceEpoch)
{
    // Names from fixed tables: strftime would follow the process locale.
    static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    if (!::gmtime_r(&time, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11 ||
        utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 9999)
        return std::string(kEpochDate);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[static_cast<std::size_t>(utc.tm_wday)],
                       utc.tm_mday, kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                       utc.tm_min, utc.tm_sec);
}

std::optional<SsdpSearch> parseSsdpSearch(std::string_view datagram)
{
    const std::string head = asciiLowerCased(datagram.substr(0, 16));
    if (!head.starts_with("m-search "))
        return std::nullopt;
    if (asciiLowerCased(datagram).find("ssdp:discover") == std::string::npos)
        return std::nullopt;
    SsdpSearch search;
    std::size_t begin = 0;
    while (begin <= datagram.size()) {
        std::size_t end = datagram.find('\n', begin);
        if (end == std::string_view::npos)
            end = datagram.size();
        const std::string_view line = datagram.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = asciiLowerCased(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "st") {
            search.st = std::string(value);
        } else if (name == "mx") {
            std::uint32_t mx = 0;
            const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), mx);
            search.mx = (error == std::errc() && last == value.data() + value.size() && !value.empty() &&
                         value.front() != '-' && value.front() != '+')
                            ? mx
                            : 0;
        }
    }
    return search;
}

bool ssdpSearchMatches(std::string_view st, const SsdpTarget& target)
{
    const std::string wanted = asciiLowerCased(st);
    return wanted == "ssdp:all" || wanted == asciiLowerCased(target.nt);
}

} // namespace wireless_host::dlna
