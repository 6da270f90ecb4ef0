#include "tunnel/UserspaceTunnel.h"

#include "async/Cancellation.h"

#include <asio/this_coro.hpp>

// GCC 12 takes the frames of coroutines for a mismatched new and delete, though asio allocates
// and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::tunnel {

UserspaceTunnel::UserspaceTunnel(services::ServiceConnection& service, const asio::any_io_executor& executor)
    : service_(service), connection_(service), died_(executor), sockets_(executor), interfaces_(executor)
{
}

UserspaceTunnel::~UserspaceTunnel()
{
    // The owner closes both groups first; this only keeps a forgotten interface from lingering.
    if (interface_)
        interface_->close();
}

asio::awaitable<std::unique_ptr<UserspaceTunnel>> UserspaceTunnel::start(services::ServiceConnection& service,
                                                                        std::chrono::steady_clock::duration limit)
{
    const auto executor = co_await asio::this_coro::executor;
    std::unique_ptr<UserspaceTunnel> tunnel(new UserspaceTunnel(service, executor));
    const TunnelParameters parameters = co_await tunnel->connection_.handshake(limit);
    tunnel->interface_ = std::make_unique<netstack::TunnelInterface>(executor, parameters);
    tunnel->sockets_.spawn(tunnel->readSocket());
    tunnel->interfaces_.spawn(tunnel->readInterface());
    co_return tunnel;
}

asio::awaitable<void> UserspaceTunnel::readSocket()
{
    try {
        co_await connection_.readPackets([this](std::vector<std::uint8_t> packet) { interface_->input(packet); });
    } catch (...) {
        readerEnded(socketReader_, std::current_exception());
        interface_->close();
        throw;
    }
    readerEnded(socketReader_, nullptr);
    interface_->close();
}

asio::awaitable<void> UserspaceTunnel::readInterface()
{
    try {
        // The stream carries packets back to back, so a burst goes out in one write.
        while (auto packets = co_await interface_->nextOutgoing())
            co_await connection_.sendPacket(*packets);
    } catch (...) {
        readerEnded(interfaceReader_, std::current_exception());
        throw;
    }
    readerEnded(interfaceReader_, nullptr);
}

void UserspaceTunnel::readerEnded(ReaderOutcome& reader, std::exception_ptr failure)
{
    if (!failure)
        reader.end = ReaderOutcome::End::Eof;
    else if (isCancellation(failure))
        reader.end = ReaderOutcome::End::Cancelled;
    else
        reader.end = ReaderOutcome::End::Failed;
    reader.failure = reader.end == ReaderOutcome::End::Failed ? failure : nullptr;
    died_.set();
}

asio::awaitable<void> UserspaceTunnel::waitUntilDied()
{
    co_await died_.wait();
}

asio::awaitable<void> UserspaceTunnel::close()
{
    service_.abort();
    co_await sockets_.close();
}

asio::awaitable<void> UserspaceTunnel::closeStack()
{
    co_await interfaces_.close();
    interface_->close();
}

} // namespace bridge::tunnel
