#include "platform/host_name.h"

#include <sys/utsname.h>

namespace platform {

std::optional<std::string> hostName()
{
    utsname names{};
    if (::uname(&names) != 0 || names.nodename[0] == '\0')
        return std::nullopt;
    return std::string(names.nodename);
}

} // namespace platform
