#include "session/UserspaceCoreDeviceClient.h"

#include "BridgeErrors.h"
#include "netstack/DialPlane.h"
#include "remote/RsdConnection.h"
#include "session/StreamTunnelService.h"
#include "tunnel/CoreDeviceProxy.h"
#include "tunnel/UserspaceTunnel.h"

namespace bridge {
namespace {

class ProxyService final : public StreamTunnelService {
public:
    explicit ProxyService(std::unique_ptr<services::ServiceConnection> connection) : connection_(std::move(connection)) {}
    asio::awaitable<void> close() override { co_await connection_->close(); }
    void abort() override { connection_->abort(); }
    asio::awaitable<services::ServiceConnection*> tunnelStream(std::chrono::steady_clock::duration) override
    {
        co_return connection_.get();
    }

private:
    std::unique_ptr<services::ServiceConnection> connection_;
};

class Tunnel final : public TunnelClient {
public:
    explicit Tunnel(std::unique_ptr<tunnel::UserspaceTunnel> tunnel) : tunnel_(std::move(tunnel)) {}

    std::optional<TunnelReaderState> readerTask(std::string_view name) const override
    {
        const tunnel::ReaderOutcome* reader = nullptr;
        if (name == kSocketReaderTask)
            reader = &tunnel_->socketReader();
        else if (name == kInterfaceReaderTask)
            reader = &tunnel_->interfaceReader();
        else
            return std::nullopt;
        TunnelReaderState state;
        switch (reader->end) {
        case tunnel::ReaderOutcome::End::Running: state.end = TunnelReaderState::End::Running; break;
        case tunnel::ReaderOutcome::End::Cancelled: state.end = TunnelReaderState::End::Cancelled; break;
        case tunnel::ReaderOutcome::End::Eof: state.end = TunnelReaderState::End::Eof; break;
        case tunnel::ReaderOutcome::End::Failed:
            state.end = TunnelReaderState::End::Failed;
            state.failureType = failureTypeName(reader->failure);
            state.failureText = failureText(reader->failure);
            break;
        }
        return state;
    }
    asio::awaitable<void> waitReaderEnded() override { co_await tunnel_->waitUntilDied(); }
    bool hasUserspaceInterface() const override { return true; }
    bool supportsUserspaceDial() const override { return true; }
    void setPeer(const std::string& address) override { tunnel_->interface().setPeer(address); }
    asio::awaitable<void> exitTunnel(std::exception_ptr) override { co_await tunnel_->close(); }
    asio::awaitable<void> closeInterface() override { co_await tunnel_->closeStack(); }
    netstack::TunnelInterface& interface() { return tunnel_->interface(); }

private:
    std::unique_ptr<tunnel::UserspaceTunnel> tunnel_;
};

class Plane final : public DialPlane {
public:
    Plane(netstack::TunnelInterface& interface, const std::string& address) : plane_(interface, address) {}
    asio::awaitable<void> open() override
    {
        plane_.open();
        co_return;
    }
    asio::awaitable<void> close() override { co_await plane_.close(); }
    netstack::DialPlane& plane() { return plane_; }

private:
    netstack::DialPlane plane_;
};

class Directory final : public UserspaceRsdConnection {
public:
    Directory(netstack::DialPlane& plane, const std::string& address, std::uint16_t port)
        : rsd_(address, port, [&plane](std::uint16_t to) { return plane.dial(to); }), plane_(plane)
    {
    }
    remote::RsdConnection& directory() override { return rsd_; }
    netstack::TunnelInterface& tunnelInterface() override { return plane_.interface(); }
    asio::awaitable<RsdPeer> open() override
    {
        co_await rsd_.open();
        const remote::RsdHandshake& handshake = rsd_.handshake();
        RsdPeer peer{handshake.udid, handshake.productType, handshake.productVersion, {}};
        for (const remote::RsdService& service : handshake.services)
            peer.services[service.name] = service.port;
        co_return peer;
    }
    asio::awaitable<void> close() override { co_await rsd_.close(); }
    void abort() override { rsd_.abort(); }

private:
    remote::RsdConnection rsd_;
    netstack::DialPlane& plane_;
};

} // namespace

asio::awaitable<std::unique_ptr<TunnelService>> UserspaceCoreDeviceClient::startTunnelProxy(BridgeLockdownClient& lockdown)
{
    co_return std::make_unique<ProxyService>(co_await tunnel::startCoreDeviceProxy(lockdown));
}

asio::awaitable<TunnelResult> UserspaceCoreDeviceClient::startTunnel(TunnelService& service)
{
    services::ServiceConnection* stream = co_await static_cast<StreamTunnelService&>(service).tunnelStream(handshakeLimit_);
    std::unique_ptr<tunnel::UserspaceTunnel> started = co_await tunnel::UserspaceTunnel::start(*stream, handshakeLimit_);
    const tunnel::TunnelParameters parameters = started->parameters();
    co_return TunnelResult{parameters.serverAddress, parameters.serverRsdPort, std::make_shared<Tunnel>(std::move(started))};
}

std::shared_ptr<DialPlane> UserspaceCoreDeviceClient::makeDialPlane(TunnelClient& client, const std::string& address)
{
    return std::make_shared<Plane>(static_cast<Tunnel&>(client).interface(), address);
}

std::shared_ptr<RsdConnection> UserspaceCoreDeviceClient::makeRsd(DialPlane& dialPlane, const std::string& address,
                                                                   std::uint16_t port)
{
    return std::make_shared<Directory>(static_cast<Plane&>(dialPlane).plane(), address, port);
}

} // namespace bridge
