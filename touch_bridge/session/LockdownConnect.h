#pragma once
// Opening a bridge lockdown client over usbmux, and the bounded retry around it.
#include "channel/BridgeChannel.h"
#include "session/BridgeLockdownClient.h"
#include "session/TouchSessionLimits.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

// The BUID of a usbmux daemon that does not give its own.
inline constexpr char kDefaultSystemBuid[] = "6A1E1D4C-2F33-4B8D-9E07-5C2B7F9D3A10";

// The phone's lockdown over usbmux: `serial` (any phone when none) on `connection_type` ("USB"
// or "Network"). Until the client is returned the connection belongs to this call: any failure,
// cancellation included, closes it the bounded way before passing on.
asio::awaitable<std::unique_ptr<BridgeLockdownClient>>
create_using_usbmux(const std::optional<std::string>& serial, const std::string& connection_type, bool autopair = false,
                    std::optional<TouchSessionLimits::Duration> pair_timeout = std::nullopt,
                    const TouchSessionLimits& limits = {});

// Up to four attempts within one 15 s budget, a "lockdown_retry" warning and a growing pause
// after each retryable failure; a time-out becomes "apple_device_connection_timeout".
asio::awaitable<std::unique_ptr<BridgeLockdownClient>>
create_lockdown_with_retry(BridgeChannel& ipc, const std::optional<std::string>& udid,
                           const std::string& connection_type, const TouchSessionLimits& limits = {});

// usbmux unreachable, a failed, reset or terminated connection, a bad device, a usbmux protocol
// error, any operating-system failure or a limit.
bool isConnectionFailure(const std::exception_ptr& failure);
bool isDeviceNotFound(const std::exception_ptr& failure);
// The failures a new lockdown attempt may mend: those above and the phone not found.
bool isRetryableLockdownFailure(const std::exception_ptr& failure);
bool isTimeoutFailure(const std::exception_ptr& failure);
// A value the phone gave at lockdown, as text; "unknown" when it gave none.
std::string lockdown_value_or_unknown(const BridgeLockdownClient& lockdown, const std::string& key);
// "<Type>: <text, 180>".
std::string failureSummary(const std::exception_ptr& failure);

} // namespace bridge
