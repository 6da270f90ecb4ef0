#include "sim/coredevice/TunDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/if_addr.h>
#include <linux/ipv6.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tavrin::sim {

TunDevice::TunDevice(std::string name, std::string address, std::uint32_t mtu)
    : name_(std::move(name)), address_(std::move(address))
{
    // The namespace is private, so its settings are ours to change: a device made later (one of
    // the same name again) starts without duplicate detection as well.
    std::ofstream("/proc/sys/net/ipv6/conf/default/accept_dad") << "0\n";
    descriptor_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        fail("open /dev/net/tun");
        return;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name_.c_str(), IFNAMSIZ - 1);
    if (::ioctl(descriptor_, TUNSETIFF, &request) < 0) {
        fail("TUNSETIFF");
        return;
    }
    std::ofstream("/proc/sys/net/ipv6/conf/" + name_ + "/accept_dad") << "0\n";
    const int control = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
        fail("socket");
        return;
    }
    request.ifr_mtu = static_cast<int>(mtu);
    const bool mtuSet = ::ioctl(control, SIOCSIFMTU, &request) == 0;
    in6_ifreq addressRequest{};
    const bool parsed = ::inet_pton(AF_INET6, address_.c_str(), &addressRequest.ifr6_addr) == 1;
    addressRequest.ifr6_prefixlen = 64;
    addressRequest.ifr6_ifindex = static_cast<int>(::if_nametoindex(name_.c_str()));
    const bool addressSet = parsed && ::ioctl(control, SIOCSIFADDR, &addressRequest) == 0;
    request.ifr_flags = IFF_UP | IFF_RUNNING;
    const bool up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    const int error = errno;
    ::close(control);
    errno = error;
    if (!mtuSet || !addressSet || !up) {
        fail(!mtuSet ? "SIOCSIFMTU" : !addressSet ? "SIOCSIFADDR " + address_ : "SIOCSIFFLAGS");
        return;
    }
    // The kernel takes the link up up to a second later (its link watch), and until then the
    // address stays tentative and what is sent to it is dropped.
    for (int waited = 0; addressTentative(); waited += 10) {
        if (waited >= 5000) {
            failure_ = "the kernel left " + address_ + " on " + name_ + " tentative for 5 s";
            return;
        }
        ::poll(nullptr, 0, 10);
    }
    // The kernel's own first packets (its multicast listener reports) mean nothing to the tunnel.
    std::vector<std::uint8_t> discarded;
    while (readPacket(discarded)) {
    }
}

TunDevice::~TunDevice()
{
    // Closing the last descriptor removes the device.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool TunDevice::addressTentative() const
{
    // /proc/net follows the reader's network namespace: lines of address (32 hex digits), index,
    // prefix length, scope, flags, name.
    in6_addr wanted{};
    ::inet_pton(AF_INET6, address_.c_str(), &wanted);
    std::ifstream table("/proc/net/if_inet6");
    std::string hex;
    std::string index;
    std::string prefix;
    std::string scope;
    std::string flags;
    std::string device;
    while (table >> hex >> index >> prefix >> scope >> flags >> device) {
        in6_addr listed{};
        for (int i = 0; i < 16 && hex.size() == 32; ++i)
            listed.s6_addr[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
        if (device == name_ && std::memcmp(&listed, &wanted, sizeof wanted) == 0)
            return (std::stoi(flags, nullptr, 16) & IFA_F_TENTATIVE) != 0;
    }
    return true;
}

void TunDevice::fail(const std::string& step)
{
    failure_ = step + ": " + std::strerror(errno);
}

bool TunDevice::readPacket(std::vector<std::uint8_t>& packet)
{
    packet.resize(65536);
    const ssize_t count = ::read(descriptor_, packet.data(), packet.size());
    if (count <= 0) {
        packet.clear();
        return false;
    }
    packet.resize(static_cast<std::size_t>(count));
    return true;
}

void TunDevice::writePacket(const std::vector<std::uint8_t>& packet)
{
    // A packet the kernel does not take is lost, as on a real link; TCP sends it again.
    [[maybe_unused]] const ssize_t written = ::write(descriptor_, packet.data(), packet.size());
}

} // namespace tavrin::sim
