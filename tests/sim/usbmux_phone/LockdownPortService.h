#pragma once
// The simulated phone's lockdown and its named services behind their ports of the simulated
// phone's mux: the same lockdown the simulated usbmuxd carries.
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/usbmux_phone/MuxPortService.h"

namespace tavrin::sim {

class SimulatedMuxPhone;

MuxServiceFactory lockdownService(SimulatedPhone phone);
// Lockdown on its port and every service of the phone on its own.
void addPhoneServices(SimulatedMuxPhone& mux, const SimulatedPhone& phone);

} // namespace tavrin::sim
