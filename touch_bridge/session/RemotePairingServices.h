#pragma once
// What the touch session's wired start needs of RemotePairing: the pairing service opened over
// the trusted USB lockdown, connected with or without autopair, so that wireless control later
// finds a pair record of its own.
#include "BridgeErrors.h"
#include "session/BridgeLockdownClient.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace bridge {

// The phone completed a new pairing and closed the control connection: the record is verified
// over a reopened service.
class RemotePairingNewPairing : public BridgeFailure {
public:
    explicit RemotePairingNewPairing(const std::string& message)
        : BridgeFailure("RemotePairingCompletedError", message)
    {
    }
};

class RemotePairingLockdownService {
public:
    virtual ~RemotePairingLockdownService() = default;
    // Creates the pair record with autopair on, or verifies the stored one; RemotePairingNewPairing
    // when a new pairing was just completed.
    virtual asio::awaitable<void> connect(bool autopair) = 0;
    virtual asio::awaitable<void> close() = 0;
};

class RemotePairingServices {
public:
    virtual ~RemotePairingServices() = default;
    virtual asio::awaitable<std::unique_ptr<RemotePairingLockdownService>> openLockdownPairingService(
        BridgeLockdownClient& lockdown) = 0;
};

} // namespace bridge
