#include "sim/coredevice/CoreDeviceProxyService.h"

#include "sim/coredevice/TunnelPhoneService.h"

namespace tavrin::sim {

void addCoreDeviceProxy(SimulatedPhone& phone, std::shared_ptr<TunDevice> device,
                        bridge::tunnel::TunnelParameters answer, std::uint16_t port)
{
    phone.services.push_back({kCoreDeviceProxyName, port, true});
    phone.serviceBehaviours[kCoreDeviceProxyName] = [device, answer](std::unique_ptr<SimTlsServer> tls)
        -> std::unique_ptr<PortService> { return std::make_unique<TunnelPhoneService>(device, answer, std::move(tls)); };
}

} // namespace tavrin::sim
