#pragma once
// The simulated phone's end of a CoreDevice tunnel: a TUN device in the caller's network
// namespace (a private one: PrivateLoopbackNetwork.h) holding the phone's tunnel address, so the
// phone's TCP is the kernel's and its services listen on ordinary sockets at that address.
// Needs root, as the tests run in CI.
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::sim {

class TunDevice {
public:
    // `address` with a /64 prefix, link MTU `mtu`, duplicate detection off so it is usable at once.
    TunDevice(std::string name, std::string address, std::uint32_t mtu);
    ~TunDevice();
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    bool ready() const { return descriptor_ >= 0 && failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // Non-blocking; each read gives one whole IPv6 packet.
    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    const std::string& address() const { return address_; }

    // The next packet the kernel sends, or nothing when none is waiting.
    bool readPacket(std::vector<std::uint8_t>& packet);
    void writePacket(const std::vector<std::uint8_t>& packet);

private:
    bool addressTentative() const;
    void fail(const std::string& step);

    std::string name_;
    std::string address_;
    int descriptor_ = -1;
    std::string failure_;
};

} // namespace tavrin::sim
