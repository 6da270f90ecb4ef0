#pragma once
// A simulated phone's lockdown port, as one connection sees it: the length-prefixed property
// lists, pairing with trust answers, ValidatePair, StartSession with TLS on the same bytes,
// StartService of the phone's named services, and the plain answers of LockdownService.h.
// And the services behind their own ports: an echo, under TLS when the service asks for it.
#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimulatedPhone.h"

#include <cstdint>
#include <optional>

namespace tavrin::sim {

PortServiceFactory lockdownSession(SimulatedPhone phone);
PortServiceFactory serviceEcho(SimulatedPhone phone, SimulatedService service);
// The service as the phone runs it: AMFI and SpringBoard answer their requests, others echo.
PortServiceFactory phoneService(SimulatedPhone phone, SimulatedService service);
// What answers behind a port of the phone: lockdown on 62078, its services on theirs.
std::optional<PortServiceFactory> phonePortService(const SimulatedPhone& phone, std::uint16_t port);

} // namespace tavrin::sim
