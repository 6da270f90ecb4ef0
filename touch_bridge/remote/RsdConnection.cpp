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

asio::awaitable<std::pair<std::unique_ptr<RemoteXpcConnection>, XpcObject>> RsdConnection::greet()
{
    auto stream = std::make_unique<services::ServiceConnection>(co_await opener_(port_));
    auto connection = std::make_unique<RemoteXpcConnection>(std::move(stream));
    std::exception_ptr failure;
    try {
        co_await connection->open();
        XpcMessage greeting = co_await connection->receiveBody(kRootChannel);
        std::pair<std::unique_ptr<RemoteXpcConnection>, XpcObject> greeted{std::move(connection), std::move(*greeting.body)};
        co_return greeted;
    } catch (...) {
        failure = std::current_exception();
    }
    connection->abort();
    std::rethrow_exception(failure);
}

asio::awaitable<void> RsdConnection::open()
{
    auto greeted = co_await greet();
    try {
        handshake_ = parseRsdHandshake(greeted.second);
    } catch (...) {
        greeted.first->abort();
        throw;
    }
    connection_ = std::move(greeted.first);
}

asio::awaitable<XpcObject> RsdConnection::rediscover()
{
    auto greeted = co_await greet();
    std::exception_ptr failure;
    try {
        co_await greeted.first->close();
    } catch (...) {
        failure = std::current_exception();
    }
    greeted.first->abort();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(greeted.second);
}

void RsdConnection::moveService(const std::string& name, std::uint16_t port)
{
    for (RsdService& service : handshake_.services)
        if (service.name == name) {
            service.port = port;
            return;
        }
    handshake_.services.push_back({name, port});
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
