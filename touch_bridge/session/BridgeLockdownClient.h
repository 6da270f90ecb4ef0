#pragma once
// The bridge's lockdown clients. Both take three operations from OwnedLockdownServices: the
// autopair hook that remembers whether a saved pairing existed, a close that is bounded and
// leaves nothing open, and service starts that own their connection until it is handed over.
#include "services/LockdownClient.h"
#include "session/TouchSessionLimits.h"

#include <memory>
#include <string>
#include <string_view>

namespace bridge {

// Awaits the connection's close within `limit`; a failure or the limit is logged as "Lockdown
// service cleanup failed: <Type>" and swallowed; the socket is then closed in every case. A
// cancellation passes on after that.
asio::awaitable<void> _close_owned_lockdown_service(services::ServiceConnection& connection,
                                                    TouchSessionLimits::Duration limit);

class OwnedLockdownServices : public services::LockdownClient {
public:
    OwnedLockdownServices(std::unique_ptr<services::ServiceConnection> connection, services::LockdownOrigin origin,
                          TouchSessionLimits limits)
        : LockdownClient(std::move(connection), std::move(origin)), limits_(limits)
    {
    }

    asio::awaitable<void> close() override;
    // The service's connection, under TLS when lockdown asks for it; it belongs to the caller.
    asio::awaitable<std::unique_ptr<services::ServiceConnection>> start_lockdown_service(const std::string& name,
                                                                                        bool escrow_bag = false);

    // Whether usbmux held a pair record for the phone when the client was made.
    bool _had_saved_pair_record = false;

protected:
    asio::awaitable<void> _handle_autopair(bool autopair, std::optional<Duration> timeout,
                                           std::optional<std::string> privateKey) override;

    TouchSessionLimits limits_;
};

// Over a usbmux daemon that does not give its system BUID.
class BridgeUsbmuxLockdownClient final : public OwnedLockdownServices {
public:
    using OwnedLockdownServices::OwnedLockdownServices;
    std::string_view client_type() const override { return "BridgeUsbmuxLockdownClient"; }
};

// Over a property-list usbmux daemon, with the BUID it gave.
class BridgePlistUsbmuxLockdownClient final : public OwnedLockdownServices {
public:
    using OwnedLockdownServices::OwnedLockdownServices;
    std::string_view client_type() const override { return "BridgePlistUsbmuxLockdownClient"; }
};

using BridgeLockdownClient = OwnedLockdownServices;

} // namespace bridge
