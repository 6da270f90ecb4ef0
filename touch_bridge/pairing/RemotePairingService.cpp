#include "pairing/RemotePairingService.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"

namespace bridge::pairing {

RemotePairingService::RemotePairingService(Opener open, std::string identifier, RemotePairingRecords records)
    : open_(std::move(open)), identifier_(std::move(identifier)), records_(std::move(records))
{
}

RemotePairingService::~RemotePairingService()
{
    session_.reset();
    if (connection_)
        connection_->abort();
}

asio::awaitable<void> RemotePairingService::connect(bool autopair)
{
    session_.reset();
    connection_ = co_await open_();
    session_ = std::make_unique<RemotePairingSession>(*connection_, records_, identifier_);
    co_await session_->connect(autopair);
}

asio::awaitable<void> RemotePairingService::close(std::chrono::steady_clock::duration limit)
{
    if (!connection_)
        co_return;
    std::exception_ptr failure;
    try {
        co_await with_timeout(connection_->close(), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log::info("RemotePairing close failed: " + failureTypeName(failure));
        connection_->abort();
    }
    // The service drops its reader and writer in every case.
    session_.reset();
    connection_.reset();
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
}

} // namespace bridge::pairing
