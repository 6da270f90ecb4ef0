#pragma once
// The session driver: runs one touch session against the channel until the session ends or its
// input does, reports a failure as exactly one "error" (then "terminated") or
// "user_action_required", and always cleans up.
#include "BridgeSession.h"

namespace bridge {

asio::awaitable<void> main_async(const SessionParameters& parameters, BridgeChannel& channel,
                                 const SessionFactory& makeSession);

} // namespace bridge
