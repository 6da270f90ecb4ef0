#include "GenaText.h"

#include "MediaTime.h"
#include "SoapActions.h"
#include "XmlText.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace wireless_host::dlna {
namespace {

std::optional<std::uint32_t> wholeNumber(std::string_view text)
{
    std::uint32_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool hasSpaceOrBreak(std::string_view text)
{
    return text.find_first_of("\r\n\t ") != std::string_view::npos;
}

std::string lastChange(std::string_view event)
{
    return fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:"
                       "event-1-0\"><e:property><LastChange>{}</LastChange></e:property></e:propertyset>",
                       xmlEscape(event));
}

} // namespace

std::optional<CallbackUrl> parseCallbackUrl(std::string_view text)
{
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view url = text.substr(open + 1, close - open - 1);
    if (url.size() < 7 || asciiLowerCased(url.substr(0, 7)) != "http://")
        return std::nullopt;
    const std::string_view rest = url.substr(7);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    CallbackUrl callback;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t bracket = authority.find(']');
        if (bracket == std::string_view::npos || bracket == 1)
            return std::nullopt;
        callback.host = std::string(authority.substr(1, bracket - 1));
        const std::string_view after = authority.substr(bracket + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        callback.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    if (callback.host.empty())
        return std::nullopt;
    if (hasPort) {
        const auto port = wholeNumber(portText);
        if (!port || *port < 1 || *port > 65535)
            return std::nullopt;
        callback.port = static_cast<std::uint16_t>(*port);
    }
    const std::string_view path = rest.substr(authorityEnd);
    if (!path.empty())
        callback.path = path.front() == '?' ? "/" + std::string(path) : std::string(path);
    if (hasSpaceOrBreak(callback.host) || hasSpaceOrBreak(callback.path))
        return std::nullopt;
    return callback;
}

std::uint32_t parseGenaTimeout(const std::map<std::string, std::string>& headers)
{
    const auto header = headers.find("timeout");
    if (header == headers.end())
        return 1800;
    const std::string value = asciiLowerCased(trimmed(header->second));
    if (value == "second-infinite")
        return 86400;
    if (!value.starts_with("second-"))
        return 1800;
    const auto seconds = wholeNumber(std::string_view(value).substr(7));
    return seconds ? std::clamp<std::uint32_t>(*seconds, 60, 86400) : 1800;
}

std::optional<std::string> eventServiceOfPath(std::string_view target)
{
    for (const char* service : {"avtransport", "renderingcontrol", "connectionmanager"})
        if (target.find(service) != std::string_view::npos)
            return std::string(service);
    return std::nullopt;
}

std::string buildEventBody(std::string_view service, const MediaState& state)
{
    if (service == "connectionmanager") {
        return fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:"
                           "event-1-0\"><e:property><SourceProtocolInfo></SourceProtocolInfo></e:property><e:property>"
                           "<SinkProtocolInfo>{}</SinkProtocolInfo></e:property><e:property><CurrentConnectionIDs>0"
                           "</CurrentConnectionIDs></e:property></e:propertyset>",
                           kSinkProtocolInfo);
    }
    if (service == "avtransport") {
        const std::string uri = xmlEscape(state.avTransportUri);
        const std::string metadata = xmlEscape(state.avTransportUriMetaData);
        return lastChange(fmt::format(
            "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\"><TransportState val=\"{}\"/>"
            "<TransportStatus val=\"OK\"/><TransportPlaySpeed val=\"1\"/><AVTransportURI val=\"{}\"/>"
            "<AVTransportURIMetaData val=\"{}\"/><CurrentTrackURI val=\"{}\"/><CurrentTrackMetaData val=\"{}\"/>"
            "<NextAVTransportURI val=\"{}\"/><NextAVTransportURIMetaData val=\"{}\"/><CurrentTransportActions "
            "val=\"Play,Pause,Stop,Seek,Next,Previous\"/><RelativeTimePosition val=\"{}\"/></InstanceID></Event>",
            xmlEscape(state.transportState), uri, metadata, uri, metadata, xmlEscape(state.nextAvTransportUri),
            xmlEscape(state.nextAvTransportUriMetaData), formatMediaTime(state.position)));
    }
    const double volume = std::clamp(static_cast<double>(state.volume), 0.0, 1.0);
    return lastChange(fmt::format("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">"
                                  "<Volume channel=\"Master\" val=\"{}\"/><Mute channel=\"Master\" val=\"{}\"/>"
                                  "</InstanceID></Event>",
                                  std::lround(volume * 100.0), state.muted ? 1 : 0));
}

std::string formatNotifyRequest(const CallbackUrl& callback, std::string_view sid, std::uint32_t seq,
                                std::string_view body)
{
    const bool literalV6 = callback.host.find(':') != std::string::npos;
    return fmt::format("NOTIFY {} HTTP/1.1\r\nHOST: {}{}{}:{}\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
                       "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: {}\r\nSEQ: {}\r\nCONTENT-LENGTH: {}\r\n"
                       "CONNECTION: close\r\n\r\n{}",
                       callback.path, literalV6 ? "[" : "", callback.host, literalV6 ? "]" : "", callback.port, sid, seq,
                       body.size(), body);
}

} // namespace wireless_host::dlna
