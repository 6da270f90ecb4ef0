#include "DeviceIdFallback.h"

#include "ReceiverIdentity.h"

namespace dnssd {

// The host's own derivation, so a process without the variable publishes the identifier the
// host would have handed it.
std::string fallbackDeviceId()
{
    return receiver_identity::deriveDeviceId();
}

} // namespace dnssd
