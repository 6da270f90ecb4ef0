#pragma once
// The HID session's services on a phone, over the bridge's own RemoteXPC stack: each service is
// a RemoteXPC connection through RSD (dialled in the tunnel's userspace stack), the media
// receiver a UDP port of the same stack at the tunnel's host address.
#include "session/HidSessionServices.h"

namespace bridge {

class RemoteXpcHidSessionClient final : public HidSessionClient {
public:
    explicit RemoteXpcHidSessionClient(HidGateLimits limits = {}) : limits_(limits) {}
    // `rsd` is the directory the userspace CoreDevice layers opened; any other has no services
    // here (ModeUnavailableError).
    std::shared_ptr<HidSessionServices> servicesFor(RsdConnection& rsd, const RsdPeer& peer,
                                                    const std::string& rsdAddress) override;

private:
    HidGateLimits limits_;
};

} // namespace bridge
