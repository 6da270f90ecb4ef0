#pragma once
// The fixed texts of the renderer's control answers, shared by the dispatcher and the events.
#include <string>
#include <string_view>

namespace wireless_host::dlna {

// What the dispatcher answers: the service type it answered for and the whole SOAP body.
struct SoapResult {
    std::string serviceType;
    std::string body;
};

inline constexpr std::string_view kSinkProtocolInfo =
    "http-get:*:video/mp4:*,http-get:*:video/mpeg:*,http-get:*:video/x-ms-wmv:*,"
    "http-get:*:application/vnd.apple.mpegurl:*,http-get:*:application/x-mpegURL:*,http-get:*:audio/mpeg:*,"
    "http-get:*:audio/mp4:*,http-get:*:video/x-matroska:*,http-get:*:*:*";

std::string soapResponseEnvelope(std::string_view action, std::string_view serviceType, std::string_view content);
std::string soapFault(int code, std::string_view description);
// The service a control target addresses, by the word it contains.
std::string_view soapServiceType(std::string_view target);
// The action a request names: SOAPACTION after its last "#", else the first known name in the body.
std::string soapActionName(const std::string* soapActionHeader, std::string_view body);

} // namespace wireless_host::dlna
