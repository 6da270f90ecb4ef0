#pragma once
// The host name a registration's SRV record names.
#include "platform/dns_service.h"

#include <string>

namespace dnssd {

// The name the responder publishes (so the SRV record names a host that answers), else the
// machine's host name with ".local", else "Tavrin.local".
std::string buildHostName(platform::dns::Service& service);

} // namespace dnssd
