#pragma once
// The simulated usbmuxd's lockdown service behind port 62078 of the simulated phone's mux.
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/usbmux_phone/MuxPortService.h"

namespace tavrin::sim {

MuxServiceFactory lockdownService(SimulatedPhone phone);

} // namespace tavrin::sim
