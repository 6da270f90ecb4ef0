#pragma once
// The provisioning seam filled by the bridge's own RemotePairing client: the phone's pairing
// service started through the trusted USB lockdown, the record kept in this PC's records folder.
#include "session/RemotePairingServices.h"

namespace bridge {

class UserspaceRemotePairingServices final : public RemotePairingServices {
public:
    asio::awaitable<std::unique_ptr<RemotePairingLockdownService>> openLockdownPairingService(
        BridgeLockdownClient& lockdown) override;
};

} // namespace bridge
