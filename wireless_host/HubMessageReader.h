#pragma once
// The host's reader of what the hub sends: bare PlaybackState and MediaStopRequest headers,
// read on the main thread between waits, only once a whole header is waiting.
#include "HubProtocol.h"

#include "platform/named_pipe.h"

#include <functional>

namespace wireless_host {

using HubMessageHandler = std::function<void(const HubMessageHeader&)>;

// Reads every whole header that waits and hands each to `handle`. True while the pipe is
// healthy; false with `error` set to the Win32 error when the pipe broke (109 once the hub has
// closed its end and no whole header is left) or the hub sent anything else (13).
bool pollParentMessages(platform::pipe::PipeConnection& pipe, const HubMessageHandler& handle, int& error);

} // namespace wireless_host
