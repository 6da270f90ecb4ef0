/*
 * Points the process's usbmuxd address variable at a simulated mux in a temporary folder while a
 * testbed lives, and can add a second mux on the fixed capture port. The variable belongs to the
 * whole process, so testbeds must not overlap: the first one destroyed would unset the address of
 * the other.
 */
#include "UsbmuxTestbed.h"

#include "platform/environment.h"
#include "support/PrivateLoopbackNetwork.h"
#include "transport/UsbmuxEndpoint.h"

namespace tavrin::test {

sim::SimulatedPhone phone(std::uint32_t deviceId, std::string udid, std::string name, std::string productType)
{
    sim::SimulatedPhone simulated;
    simulated.deviceId = deviceId;
    simulated.udid = std::move(udid);
    simulated.deviceName = std::move(name);
    simulated.productType = std::move(productType);
    return simulated;
}

UsbmuxTestbed::UsbmuxTestbed()
    : standard_(std::make_unique<sim::SimulatedUsbmuxd>(platform::socket::Endpoint::unixPath((folder_ / "usbmuxd").string())))
{
    platform::env::set(transport::UsbmuxdSocketAddressVariable, standard_->socketAddress());
}

UsbmuxTestbed::~UsbmuxTestbed()
{
    capture_.reset();
    standard_.reset();
    platform::env::unset(transport::UsbmuxdSocketAddressVariable);
}

bool UsbmuxTestbed::startCaptureMux()
{
    // On false capture_ stays null, so captureMux() must not be called.
    if (!hasPrivateLoopbackNetwork())
        return false;
    capture_ = std::make_unique<sim::SimulatedUsbmuxd>(platform::socket::Endpoint::loopback(transport::CaptureUsbmuxPort));
    return true;
}

void UsbmuxTestbed::makeStandardMuxAbsent()
{
    platform::env::set(transport::UsbmuxdSocketAddressVariable, "UNIX:" + (folder_ / "absent").string());
}

} // namespace tavrin::test
