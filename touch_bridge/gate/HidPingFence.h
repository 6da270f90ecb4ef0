#pragma once
// The PING fence on Universal HID's RemoteXPC connection: one HTTP/2 PING round trip, written and
// awaited under the connection's request lock, proves that the connection lives and that the
// phone has taken every earlier write, without the one-shot connected-services request and
// without touching HID state. What arrives meanwhile is handled as any read would (flow control,
// the phone's own PINGs answered at once, DATA queued for the connection's readers); a GOAWAY or
// a reset stream ends the fence as a connection failure.
#include "remote/Http2Frame.h"
#include "remote/RemoteXpcConnection.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace bridge {

// The write and the wait for its acknowledgement are each bounded by `limit` (TimeoutError).
asio::awaitable<void> hidPingFence(remote::RemoteXpcConnection& connection, std::chrono::steady_clock::duration limit);

// "GOAWAY last_stream=3 error=0" / "RST_STREAM stream=1 error=8".
std::string describeHttp2Frame(const remote::Http2Frame& frame);

} // namespace bridge
