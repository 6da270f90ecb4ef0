#pragma once
// A CoreDevice tunnel between the bridge's userspace stack and the simulated phone's kernel: the
// phone's TUN device in this process's private network namespace, its tunnel service on the far
// end of a socket pair, served on a thread of its own. The bridge's end of the pair is what a
// tunnel service's connection would be.
#include "sim/coredevice/TunDevice.h"
#include "sim/coredevice/TunnelPhoneService.h"

#include "netstack/DialPlane.h"
#include "services/ServiceConnection.h"
#include "tunnel/UserspaceTunnel.h"

#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace tavrin::test {

inline const bridge::tunnel::TunnelParameters kBedTunnel{"fd00:7::2", "ffff:ffff:ffff:ffff::", 16000, "fd00:7::1",
                                                         58783};

// Each device gets a name of its own: a closed device leaves the kernel a moment later, and its
// name with it.
inline std::string nextTunName()
{
    static int made = 0;
    return "tvtun" + std::to_string(made++);
}

class TunnelBed {
public:
    explicit TunnelBed(asio::io_context& loop)
        : tun(std::make_shared<sim::TunDevice>(nextTunName(), kBedTunnel.serverAddress, kBedTunnel.mtu))
    {
        if (!tun->ready())
            return;
        asio::local::stream_protocol::socket ours(loop);
        asio::local::stream_protocol::socket phone(loop);
        asio::local::connect_pair(ours, phone);
        phoneEnd_ = phone.release();
        service = std::make_unique<bridge::services::ServiceConnection>(bridge::services::StreamSocket(std::move(ours)));
        phoneService_ = std::make_unique<sim::TunnelPhoneService>(tun, kBedTunnel);
        phoneThread_ = std::thread([this] { sim::servePortService(phoneEnd_, *phoneService_); });
    }

    ~TunnelBed()
    {
        endPhone();
        if (phoneThread_.joinable())
            phoneThread_.join();
        if (phoneEnd_ >= 0)
            ::close(phoneEnd_);
    }

    bool ready() const { return tun->ready(); }
    // The phone ends the tunnel's stream, as a phone does that goes away.
    void endPhone()
    {
        if (phoneEnd_ >= 0)
            ::shutdown(phoneEnd_, SHUT_RDWR);
    }
    std::uint32_t requestedMtu() const { return phoneService_ ? phoneService_->requestedMtu() : 0; }

    std::shared_ptr<sim::TunDevice> tun;
    std::unique_ptr<bridge::services::ServiceConnection> service;

private:
    int phoneEnd_ = -1;
    std::unique_ptr<sim::TunnelPhoneService> phoneService_;
    std::thread phoneThread_;
};

// Starts the tunnel and its dial plane as the session does, runs `body`, then closes everything.
template <typename Body>
asio::awaitable<void> withTunnel(TunnelBed& bed, Body body)
{
    auto tunnel = co_await bridge::tunnel::UserspaceTunnel::start(*bed.service, std::chrono::seconds(5));
    tunnel->interface().setPeer(tunnel->parameters().serverAddress);
    bridge::netstack::DialPlane plane(tunnel->interface(), tunnel->parameters().serverAddress);
    plane.open();
    std::exception_ptr failure;
    try {
        co_await body(*tunnel, plane);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await plane.close();
    co_await tunnel->close();
    co_await tunnel->closeStack();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tavrin::test
