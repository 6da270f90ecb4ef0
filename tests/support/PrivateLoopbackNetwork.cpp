#include "support/PrivateLoopbackNetwork.h"

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::test {
namespace {

bool privateNetwork = false;

bool bringLoopbackUp()
{
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(control);
    return up;
}

} // namespace

bool enterPrivateLoopbackNetwork()
{
    if (!privateNetwork)
        privateNetwork = ::unshare(CLONE_NEWNET) == 0 && bringLoopbackUp();
    return privateNetwork;
}

bool hasPrivateLoopbackNetwork()
{
    return privateNetwork;
}

} // namespace tavrin::test
