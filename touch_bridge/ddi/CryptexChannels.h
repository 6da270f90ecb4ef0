#pragma once
// Ownership of the cryptex service's channels. The service opens a fresh channel for every
// request and its own close has no limit; the wrappers give every close a limit, close a channel
// whose opening failed, and the owner closes them all, keeping a cancellation until the last one
// is closed.
#include "BridgeLimits.h"
#include "ddi/CryptexService.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bridge::ddi {

class CryptexConnection final : public CryptexChannel {
public:
    CryptexConnection(std::shared_ptr<CryptexChannel> channel, BridgeLimits::Duration closeLimit);

    asio::awaitable<void> connect() override;
    // Only the first call acts. `handling` is the failure the caller is already handling: a
    // cancellation of the close then gives way to it.
    asio::awaitable<void> close() override { return close(nullptr); }
    asio::awaitable<void> close(std::exception_ptr handling);
    asio::awaitable<remote::XpcObject> routine(remote::XpcObject request, std::vector<CryptexFile> files) override
    {
        return channel_->routine(std::move(request), std::move(files));
    }
    bool hasTransferReader() const override { return channel_->hasTransferReader(); }
    asio::awaitable<void> detachTransferReader() override { return channel_->detachTransferReader(); }
    void abort() override { channel_->abort(); }
    bool hasWriter() const override { return channel_->hasWriter(); }

    bool closed() const { return closed_; }
    CryptexChannel& channel() { return *channel_; }

private:
    asio::awaitable<void> closeChannel();

    std::shared_ptr<CryptexChannel> channel_;
    BridgeLimits::Duration closeLimit_;
    bool closed_ = false;
};

// Borrows the preparation's RSD (never closes it) and owns the channels started through it.
class CryptexRsd final : public CryptexRsdConnection {
public:
    CryptexRsd(CryptexRsdConnection& rsd, BridgeLimits::Duration closeLimit) : rsd_(rsd), closeLimit_(closeLimit) {}

    const std::map<std::string, std::uint16_t>& services() const override { return rsd_.services(); }
    asio::awaitable<std::shared_ptr<CryptexChannel>> start_remote_service(const std::string& name) override;
    // Closes every channel in the order they were opened; a cancellation during one is raised
    // once all are closed.
    asio::awaitable<void> close();

    const std::vector<std::shared_ptr<CryptexConnection>>& channels() const { return channels_; }

private:
    CryptexRsdConnection& rsd_;
    BridgeLimits::Duration closeLimit_;
    std::vector<std::shared_ptr<CryptexConnection>> channels_;
};

} // namespace bridge::ddi
