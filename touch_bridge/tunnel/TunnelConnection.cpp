#include "tunnel/TunnelConnection.h"

#include "BridgeErrors.h"
#include "async/Race.h"

namespace bridge::tunnel {
namespace {

constexpr std::size_t kReadChunk = 65536;

std::span<const std::uint8_t> asBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

asio::awaitable<TunnelParameters> TunnelConnection::exchangeHandshake(std::uint32_t mtu)
{
    const std::vector<std::uint8_t> request = encodeTunnelHandshakeRequest(mtu);
    co_await service_.send(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    for (;;) {
        if (auto record = reader_.nextHandshakeRecord())
            co_return parseTunnelHandshakeResponse(*record);
        reader_.feed(asBytes(co_await service_.receiveSome(kReadChunk)));
    }
}

asio::awaitable<TunnelParameters> TunnelConnection::handshake(std::chrono::steady_clock::duration limit,
                                                              std::uint32_t mtu)
{
    parameters_ = co_await with_timeout(exchangeHandshake(mtu), limit);
    co_return parameters_;
}

asio::awaitable<void> TunnelConnection::sendPacket(std::span<const std::uint8_t> packet)
{
    co_await service_.send(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
}

asio::awaitable<void> TunnelConnection::readPackets(PacketSink sink)
{
    for (;;) {
        while (auto packet = reader_.nextPacket())
            sink(std::move(*packet));
        std::string bytes;
        try {
            bytes = co_await service_.receiveSome(kReadChunk);
        } catch (const DeviceFailure& failure) {
            if (failure.kind() == DeviceFailureKind::ConnectionTerminated)
                co_return;
            throw;
        }
        reader_.feed(asBytes(bytes));
    }
}

} // namespace bridge::tunnel
