#pragma once
// The phone's answer to a video stream start names the stream's client session, by which the
// stream is stopped again: "connection" / "options" / "avcMediaStreamOptionClientSessionID" /
// "uuid", a UUID or its text.
#include "remote/XpcObject.h"

#include <optional>
#include <string>

namespace bridge {

// The session id as text (a UUID in upper-case 8-4-4-4-12 form); none when the answer lacks it.
std::optional<std::string> mediaStreamClientSessionId(const remote::XpcObject& answer);

} // namespace bridge
