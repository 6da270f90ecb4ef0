#pragma once
// Turns on the phone's Wi-Fi sync over USB and reports it by events.
#include "channel/BridgeChannel.h"
#include "session/TouchSessionLimits.h"

#include <asio/awaitable.hpp>

#include <string>

namespace bridge {

// True when Wi-Fi sync is on at the end. A failure is written as an "error" event and gives false.
asio::awaitable<bool> enable_wifi_sync_async(BridgeChannel& ipc, const std::optional<std::string>& udid,
                                             const TouchSessionLimits& limits = {});

} // namespace bridge
