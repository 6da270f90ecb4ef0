#pragma once
// The event texts and the reading of a subscriber's SUBSCRIBE headers.
#include "MediaState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wireless_host::dlna {

struct CallbackUrl {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
};

// The first URL of a CALLBACK list: "http://" only, a port 1 .. 65535, no space or line break.
std::optional<CallbackUrl> parseCallbackUrl(std::string_view text);
// The TIMEOUT header ("second-N" clamped to 60 .. 86400, "second-infinite" 86400), else 1800.
std::uint32_t parseGenaTimeout(const std::map<std::string, std::string>& headers);
// "avtransport", "renderingcontrol" or "connectionmanager" by the word the target contains.
std::optional<std::string> eventServiceOfPath(std::string_view target);
// The evented state of `service` from a copy of the media state.
std::string buildEventBody(std::string_view service, const MediaState& state);
std::string formatNotifyRequest(const CallbackUrl& callback, std::string_view sid, std::uint32_t seq,
                                std::string_view body);

} // namespace wireless_host::dlna
