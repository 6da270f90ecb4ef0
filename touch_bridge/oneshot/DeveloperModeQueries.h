#pragma once
// The lockdown values, the AMFI request and the SpringBoard reply that the one-shot modes read
// and send.
#include "session/BridgeLockdownClient.h"

#include <asio/awaitable.hpp>

#include <cstdint>

namespace bridge {

inline constexpr char kAmfiLockdownService[] = "com.apple.amfi.lockdown";
inline constexpr char kAmfiDomain[] = "com.apple.security.mac.amfi";
inline constexpr char kWirelessLockdownDomain[] = "com.apple.mobile.wireless_lockdown";
inline constexpr char kWifiSyncKey[] = "EnableWifiConnections";

// Developer Mode as the phone's AMFI reports it over lockdown.
asio::awaitable<bool> get_developer_mode_enabled(BridgeLockdownClient& lockdown);
// EnableWifiConnections; a value the phone does not have counts as off.
asio::awaitable<bool> get_wifi_sync_enabled(BridgeLockdownClient& lockdown);

// A reveal reply that is a dictionary whose "success" is true.
bool revealReplySucceeded(const plist::Value& reply);
// SpringBoard's "interfaceOrientation" in a getInterfaceOrientation reply; 0 when it has none.
std::int64_t orientationFromReply(const plist::Value& reply);

// Asks the phone to show its Developer Mode switch: true when the reply is a dictionary whose
// "success" is true. The service is closed within `closeLimit` in every case, errors ignored.
asio::awaitable<bool> reveal_developer_mode(BridgeLockdownClient& lockdown, TouchSessionLimits::Duration closeLimit);

} // namespace bridge
