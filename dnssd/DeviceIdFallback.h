#pragma once
// The device identifier the wireless host derives from the machine's name, for a process whose
// environment does not carry a valid one.
#include <string>

namespace dnssd {

// "02:XX:XX:XX:XX:XX" from the machine's host name ("Tavrin" when it has none).
std::string fallbackDeviceId();

} // namespace dnssd
