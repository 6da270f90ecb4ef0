#include "remote/RsdConnection.h"

#include "BridgeErrors.h"

// GCC 12 takes the frames of coroutines for a mismatched new and delete, though asio allocates
// and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::remote {

RsdConnection::RsdConnection(std::string address, std::uint16_t port, Opener opener)
    : address_(std::move(address)), port_(port), opener_(std::move(opener))
{
}

RsdConnection::~RsdConnection()
{
    abort();
}

asio::awaitable<void> RsdConnection::open()
{
    auto stream = std::make_unique<services::ServiceConnection>(co_await opener_(port_));
    auto connection = std::make_unique<RemoteXpcConnection>(std::move(stream));
    std::exception_ptr failure;
    try {
        co_await connection->open();
        const XpcMessage greeting = co_await connection->receiveBody(kRootChannel);
        handshake_ = parseRsdHandshake(*greeting.body);
        connection_ = std::move(connection);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    connection->abort();
    std::rethrow_exception(failure);
}

asio::awaitable<std::unique_ptr<services::ServiceConnection>> RsdConnection::connectService(const std::string& name)
{
    const std::optional<std::uint16_t> port = handshake_.portOf(name);
    if (!port)
        throw BridgeFailure("RsdServiceUnavailable", "RSD does not advertise " + name);
    co_return std::make_unique<services::ServiceConnection>(co_await opener_(*port));
}

asio::awaitable<std::unique_ptr<RemoteXpcConnection>> RsdConnection::connectRemoteXpc(const std::string& name)
{
    auto connection = std::make_unique<RemoteXpcConnection>(co_await connectService(name));
    co_await connection->open();
    co_return connection;
}

asio::awaitable<void> RsdConnection::close()
{
    if (!connection_)
        co_return;
    std::unique_ptr<RemoteXpcConnection> connection = std::move(connection_);
    std::exception_ptr failure;
    try {
        co_await connection->close();
    } catch (...) {
        failure = std::current_exception();
    }
    connection->abort();
    if (failure)
        std::rethrow_exception(failure);
}

void RsdConnection::abort()
{
    if (connection_)
        connection_->abort();
    connection_.reset();
}

} // namespace bridge::remote
