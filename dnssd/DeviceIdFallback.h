#pragma once
// The device identifier the wireless host derives from the machine's name, for a process whose
// environment does not carry a valid one.
#include <string>

namespace dnssd {

// "02:XX:XX:XX:XX:XX", or empty when the identity cannot be had.
std::string fallbackDeviceId();

} // namespace dnssd
