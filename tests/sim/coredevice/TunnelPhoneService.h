#pragma once
// The phone's side of a CoreDevice tunnel service: it reads the client's "CDTunnel" request,
// answers with the tunnel's addresses and RSD's port, then moves IPv6 packets between the stream
// and the phone's TUN device, where the kernel's TCP answers them. Under TLS when the service
// asks for it (the CoreDevice proxy does).
#include "sim/coredevice/TunDevice.h"
#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimTlsServer.h"

#include "tunnel/TunnelFraming.h"

#include <atomic>
#include <memory>

namespace tavrin::sim {

class TunnelPhoneService final : public PortService {
public:
    // `tls` is the phone's end of the service's TLS, or null for a plain stream.
    TunnelPhoneService(std::shared_ptr<TunDevice> device, bridge::tunnel::TunnelParameters answer,
                       std::unique_ptr<SimTlsServer> tls = nullptr);

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override;
    int unaskedDescriptor() const override;
    PortServiceOutput unasked() override;

    // The MTU the client asked for (0 before its request).
    std::uint32_t requestedMtu() const { return requestedMtu_; }

private:
    PortServiceOutput seal(std::string plain, bool close);

    std::shared_ptr<TunDevice> device_;
    bridge::tunnel::TunnelParameters answer_;
    std::unique_ptr<SimTlsServer> tls_;
    bridge::tunnel::TunnelStreamReader reader_;
    bool answered_ = false;
    std::atomic<std::uint32_t> requestedMtu_ = 0;
};

} // namespace tavrin::sim
