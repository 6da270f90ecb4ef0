#include "sim/usbmux_phone/LockdownPortService.h"

#include "sim/usbmux/LockdownSession.h"
#include "sim/usbmux_phone/SimulatedMuxPhone.h"

#include "device/LockdownFrame.h"

namespace tavrin::sim {

MuxServiceFactory lockdownService(SimulatedPhone phone)
{
    return lockdownSession(std::move(phone));
}

void addPhoneServices(SimulatedMuxPhone& mux, const SimulatedPhone& phone)
{
    mux.addService(transport::LockdownPort, lockdownSession(phone));
    for (const SimulatedService& service : phone.services)
        mux.addService(service.port, phoneService(phone, service));
}

} // namespace tavrin::sim
