#include "HostName.h"

#include "platform/host_name.h"

namespace dnssd {

std::string buildHostName(platform::dns::Service& service)
{
    if (auto published = service.publishedHostName())
        return *published;
    if (auto machine = platform::hostName())
        return *machine + ".local";
    return "Tavrin.local";
}

} // namespace dnssd
