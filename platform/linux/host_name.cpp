#include "platform/host_name.h"

#include <sys/utsname.h>

#include <cstring>

namespace platform {

std::optional<std::string> hostName()
{
    utsname names{};
    if (::uname(&names) != 0)
        return std::nullopt;
    std::string name(names.nodename, ::strnlen(names.nodename, sizeof names.nodename));
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace platform
