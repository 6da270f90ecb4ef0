#pragma once
// What answers behind one port of the simulated phone's mux: it takes the host's bytes and says
// what the phone sends back, and whether the phone then closes the connection.
#include "sim/usbmux/PortService.h"

#include <cstdint>

namespace tavrin::sim {

using MuxServiceOutput = PortServiceOutput;
using MuxPortService = PortService;
using MuxServiceFactory = PortServiceFactory;

// Sends back every byte it gets.
MuxServiceFactory echoService();
// Takes every byte and sends nothing.
MuxServiceFactory sinkService();
// Sends `count` bytes of a known pattern (byte i is i * 7 + 3) as soon as it opens.
MuxServiceFactory sourceService(std::size_t count);
std::uint8_t sourcePatternByte(std::size_t index);

} // namespace tavrin::sim
