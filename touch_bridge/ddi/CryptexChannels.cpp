#include "ddi/CryptexChannels.h"

#include "BridgeLog.h"
#include "async/CleanupScope.h"
#include "async/Race.h"

namespace bridge::ddi {

CryptexConnection::CryptexConnection(std::shared_ptr<CryptexChannel> channel, BridgeLimits::Duration closeLimit)
    : channel_(std::move(channel)), closeLimit_(closeLimit)
{
}

asio::awaitable<void> CryptexConnection::connect()
{
    std::exception_ptr failure;
    try {
        co_await channel_->connect();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A channel whose opening failed, cancellation included, is closed before the failure goes on.
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await close(failure);
    std::rethrow_exception(failure);
}

asio::awaitable<void> CryptexConnection::closeChannel()
{
    if (channel_->hasTransferReader())
        co_await channel_->detachTransferReader();
    co_await channel_->close();
}

asio::awaitable<void> CryptexConnection::close(std::exception_ptr handling)
{
    if (closed_)
        co_return;
    closed_ = true;
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    bool completed = false;
    try {
        co_await scope.finish([](CryptexConnection& self, bool& done) -> asio::awaitable<void> {
            co_await with_timeout(self.closeChannel(), self.closeLimit_);
            done = true;
        }(*this, completed));
    } catch (const std::exception& error) {
        log::warning(std::string("Cryptex channel cleanup failed: ") + error.what());
    }
    if (!completed)
        channel_->abort();
    if (scope.cancelled() && handling)
        std::rethrow_exception(handling);
    scope.leave();
}

asio::awaitable<std::shared_ptr<CryptexChannel>> CryptexRsd::start_remote_service(const std::string& name)
{
    auto wrapper = std::make_shared<CryptexConnection>(co_await rsd_.start_remote_service(name), closeLimit_);
    channels_.push_back(wrapper);
    co_return wrapper;
}

asio::awaitable<void> CryptexRsd::close()
{
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    const std::vector<std::shared_ptr<CryptexConnection>> channels = std::move(channels_);
    channels_.clear();
    for (const auto& channel : channels)
        co_await scope.finish(channel->close());
    scope.leave();
}

} // namespace bridge::ddi
