#include "wireless/RemotePairingTunnelService.h"

#include "BridgeErrors.h"
#include "async/Race.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge::wireless {

asio::awaitable<std::unique_ptr<services::ServiceConnection>> dialRoute(const std::string& host, std::uint16_t port)
{
    std::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (error)
        throw BridgeFailure("RouteAddressError", "the route host " + host + " is not a numeric address");
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({address, port}, asio::use_awaitable);
    co_return std::make_unique<services::ServiceConnection>(services::StreamSocket(std::move(socket)));
}

RemotePairingTunnelService::RemotePairingTunnelService(std::string identifier, std::string host, std::uint16_t port,
                                                       pairing::RemotePairingRecords records)
    : host_(host), port_(port),
      service_([host, port] { return dialRoute(host, port); }, std::move(identifier), std::move(records))
{
}

asio::awaitable<std::unique_ptr<services::ServiceConnection>> RemotePairingTunnelService::openTunnelStream(
    std::chrono::steady_clock::duration limit)
{
    if (!connected())
        throw BridgeFailure("RemotePairingError", "the RemotePairing channel is not verified");
    const pairing::Bytes key = pairing::randomBytes(pairing::kKeyBytes);
    const std::uint16_t listener = co_await with_timeout(service_.session()->createListener(key), limit);
    auto stream = co_await with_timeout(dialRoute(host_, listener), limit);
    co_await with_timeout(stream->startTlsPsk(key), limit);
    co_return stream;
}

asio::awaitable<RemotePairingTunnel> RemotePairingTunnelService::startTcpTunnel(std::chrono::steady_clock::duration limit)
{
    RemotePairingTunnel tunnel;
    tunnel.connection = co_await openTunnelStream(limit);
    tunnel.tunnel = std::make_unique<tunnel::TunnelConnection>(*tunnel.connection);
    tunnel.parameters = co_await tunnel.tunnel->handshake(limit);
    co_return tunnel;
}

} // namespace bridge::wireless
