#pragma once
// One simulated phone's mux side behind an in-process USB device, and the bridge's transport on
// it, with limits scaled down so failure paths run in a fraction of their real time.
#include "PhoneUsbDevice.h"

#include "qt/usbmux_usb/UsbMuxTransport.h"
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"
#include "sim/usbmux_phone/SimulatedMuxPhone.h"

#include <memory>

namespace tavrin::test {

inline constexpr std::uint16_t kEchoPort = 7;
inline constexpr std::uint16_t kLockdownPort = 62078;

inline quillet::MuxLimits fastMuxLimits()
{
    return quillet::MuxLimits{}.scaled(0.2);
}

inline sim::SimulatedPhone simulatedLockdownPhone()
{
    sim::SimulatedPhone phone;
    phone.udid = "00008110-001A2C3E0E81801E";
    phone.productType = "iPhone14,2";
    return phone;
}

struct MuxBed {
    explicit MuxBed(int version = 2, PhoneUsbOptions options = {}, quillet::MuxLimits limits = fastMuxLimits())
        : phoneOwner(std::make_shared<sim::SimulatedMuxPhone>(version)), phone(*phoneOwner),
          usb(std::make_shared<PhoneUsbDevice>(phoneOwner, options)), limits(limits)
    {
        phone.addService(kEchoPort, sim::echoService());
        phone.addService(kLockdownPort, sim::lockdownService(simulatedLockdownPhone()));
    }
    ~MuxBed()
    {
        if (transport)
            transport->close();
    }

    std::unique_ptr<quillet::UsbMuxTransport> makeTransport(const std::string& serial = "00008110-001A2C3E0E81801E")
    {
        return std::make_unique<quillet::UsbMuxTransport>(usb, serial, limits);
    }
    quillet::UsbMuxTransport& started()
    {
        transport = makeTransport();
        transport->start();
        return *transport;
    }

    std::shared_ptr<sim::SimulatedMuxPhone> phoneOwner;
    sim::SimulatedMuxPhone& phone;
    std::shared_ptr<PhoneUsbDevice> usb;
    quillet::MuxLimits limits;
    std::unique_ptr<quillet::UsbMuxTransport> transport;
};

} // namespace tavrin::test
