#include "DeviceIdFallback.h"

namespace dnssd {

// The derivation belongs to the wireless host's identity library; until this library links it,
// no identifier stands in (a registration then keeps its own name and carries no "deviceid").
std::string fallbackDeviceId()
{
    return {};
}

} // namespace dnssd
