#pragma once
// The host's wait once it is ready: until the hub's stop event is set, the hub's process ends, or
// the pipe breaks or carries something the host does not accept.
#include "HubMessageReader.h"

#include "platform/named_pipe.h"

#include <chrono>
#include <string>

namespace wireless_host {

class PipeChannel;

struct WaitEnd {
    std::string reason; // no_wait_handles, stop_event, parent_exit, wait_failed,
                        // ipc_disconnected_or_protocol_error
    int error = 0;
    std::chrono::milliseconds duration{0};
};

// Opens the stop event and, when `parentArgument` is given, the parent process, then waits. The
// hub's messages are read every 50 ms. Lines about handles that could not be opened go to
// `channel`.
WaitEnd waitForStop(const std::string& stopEventName, const std::string& parentArgument,
                    platform::pipe::PipeConnection& pipe, const HubMessageHandler& handle, PipeChannel& channel);

} // namespace wireless_host
