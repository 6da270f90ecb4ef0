// A hostile RemoteXPC peer as the connection meets it: the bytes arrive on its stream while the
// connection opens, reads its channels and answers settings and PINGs; window updates past the
// limit, DATA on stream 0, resets and GOAWAY included. Bad input is a failure, never a crash or
// a hang (the peer's end closes once the bytes are out).
#include "BridgeErrors.h"
#include "remote/RemoteXpcConnection.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using namespace bridge;
using namespace bridge::remote;

namespace {

// The peer: writes the input, drains what we write, and closes when we do.
asio::awaitable<void> playPeer(asio::local::stream_protocol::socket& peer, std::vector<std::uint8_t> bytes)
{
    try {
        co_await asio::async_write(peer, asio::buffer(bytes), asio::use_awaitable);
        peer.shutdown(asio::socket_base::shutdown_send);
        std::array<std::uint8_t, 4096> sink{};
        for (;;)
            co_await peer.async_read_some(asio::buffer(sink), asio::use_awaitable);
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> readAll(RemoteXpcConnection& connection)
{
    try {
        co_await connection.open();
        for (;;)
            co_await connection.receive(kReplyChannel + 2);
    } catch (const BridgeFailure&) {
    } catch (const std::system_error&) {
    }
    connection.abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    asio::io_context loop;
    asio::local::stream_protocol::socket ours(loop);
    asio::local::stream_protocol::socket peer(loop);
    asio::local::connect_pair(ours, peer);
    RemoteXpcConnection connection(std::make_unique<services::ServiceConnection>(services::StreamSocket(std::move(ours))));
    asio::co_spawn(loop, playPeer(peer, std::vector<std::uint8_t>(data, data + size)), asio::detached);
    asio::co_spawn(loop, readAll(connection), asio::detached);
    loop.run();
    return 0;
}
