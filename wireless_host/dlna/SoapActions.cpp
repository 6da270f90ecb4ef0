#include "SoapActions.h"

#include <fmt/format.h>

#include "XmlText.h"

#include <array>

namespace wireless_host::dlna {
namespace {

constexpr std::string_view kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
constexpr std::string_view kEnvelopeEnd = "</s:Body></s:Envelope>";

// Longer names first where one contains another (SetNextAVTransportURI before SetAVTransportURI).
constexpr std::array<std::string_view, 19> kBodySearchOrder = {
    "SetNextAVTransportURI", "SetAVTransportURI", "Play", "Pause", "Stop", "Next", "Previous", "Seek",
    "GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetCurrentTransportActions", "GetProtocolInfo",
    "GetCurrentConnectionIDs", "GetCurrentConnectionInfo", "GetVolume", "SetVolume", "GetMute", "SetMute"};

} // namespace

std::string soapResponseEnvelope(std::string_view action, std::string_view serviceType, std::string_view content)
{
    return fmt::format("{}<u:{}Response xmlns:u=\"{}\">{}</u:{}Response>{}", kEnvelopeStart, action, serviceType,
                       content, action, kEnvelopeEnd);
}

std::string soapFault(int code, std::string_view description)
{
    return fmt::format("{}<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                       "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>{}</errorCode>"
                       "<errorDescription>{}</errorDescription></UPnPError></detail></s:Fault>{}",
                       kEnvelopeStart, code, xmlEscape(description), kEnvelopeEnd);
}

std::string_view soapServiceType(std::string_view target)
{
    if (target.find("avtransport") != std::string_view::npos)
        return "urn:schemas-upnp-org:service:AVTransport:1";
    if (target.find("connectionmanager") != std::string_view::npos)
        return "urn:schemas-upnp-org:service:ConnectionManager:1";
    return "urn:schemas-upnp-org:service:RenderingControl:1";
}

std::string soapActionName(const std::string* soapActionHeader, std::string_view body)
{
    if (soapActionHeader) {
        // Controllers quote the value, or not; either way the action follows the last "#".
        std::string_view value = *soapActionHeader;
        if (!value.empty() && value.front() == '"')
            value.remove_prefix(1);
        if (!value.empty() && value.back() == '"')
            value.remove_suffix(1);
        const std::size_t hash = value.rfind('#');
        if (hash != std::string_view::npos && hash + 1 < value.size())
            return std::string(value.substr(hash + 1));
    }
    for (std::string_view name : kBodySearchOrder) {
        if (body.find(fmt::format(":{}", name)) != std::string_view::npos ||
            body.find(fmt::format("<{}", name)) != std::string_view::npos)
            return std::string(name);
    }
    return {};
}

} // namespace wireless_host::dlna
