#pragma once
// The wireless host program from its command line to its exit code, in one straight line on
// the calling thread: connect to the hub's pipe, check the display capability, derive the
// receiver's identity, hand the settings to the AirPlay library, start it, report ready, wait,
// shut down in a fixed order.
#include <string>
#include <vector>

namespace wireless_host {

// `arguments` without the program's own name; returns a HostExitCode.
int runWirelessHost(const std::vector<std::string>& arguments);

} // namespace wireless_host
