#pragma once
// The simulated phone's CoreDevice tunnel proxy as lockdown starts it: a TLS service whose
// tunnel ends in the phone's TUN device.
#include "sim/coredevice/TunDevice.h"
#include "sim/usbmux/SimulatedPhone.h"

#include "tunnel/TunnelFraming.h"

#include <memory>

namespace tavrin::sim {

inline constexpr char kCoreDeviceProxyName[] = "com.apple.internal.devicecompute.CoreDeviceProxy";

// Lists the proxy among the phone's services on `port`, its tunnel ending in `device`.
void addCoreDeviceProxy(SimulatedPhone& phone, std::shared_ptr<TunDevice> device,
                        bridge::tunnel::TunnelParameters answer, std::uint16_t port = 49160);

} // namespace tavrin::sim
