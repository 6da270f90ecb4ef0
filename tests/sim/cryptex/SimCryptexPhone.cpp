#include "sim/cryptex/SimCryptexPhone.h"
#include "sim/cryptex/SimCryptexService.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"

#include <asio/this_coro.hpp>

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tavrin::sim {
namespace {

using bridge::ddi::CryptexChannel;

asio::awaitable<void> waitForever()
{
    bridge::AsyncEvent never(co_await asio::this_coro::executor);
    co_await never.wait();
}

class SimChannel final : public CryptexChannel {
public:
    SimChannel(std::shared_ptr<SimCryptexState> state, int number) : state_(std::move(state)), number_(number)
    {
        ++state_->channelsOpened;
        ++state_->channelsWithWriter;
    }

    asio::awaitable<void> connect() override
    {
        if (state_->hangs.contains("connect"))
            co_await waitForever();
        if (state_->refusedChannels.contains(number_))
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "the cryptex channel was refused");
    }
    asio::awaitable<bridge::remote::XpcObject> routine(bridge::remote::XpcObject request,
                                                       std::vector<bridge::ddi::CryptexFile> files) override
    {
        const std::string name = simCryptexRequestName(request);
        state_->requests.push_back(name);
        if (state_->hangs.contains(name))
            co_await waitForever();
        std::map<std::uint64_t, std::string> byTransfer;
        for (const bridge::ddi::CryptexFile& file : files)
            byTransfer.emplace(byTransfer.size() + 1, std::string(file.bytes));
        std::lock_guard lock(state_->lock);
        co_return answerCryptexRoutine(*state_, request, byTransfer);
    }
    asio::awaitable<void> close() override
    {
        if (state_->onCloseStarted)
            state_->onCloseStarted();
        if (state_->hangs.contains("close"))
            co_await waitForever();
        dropWriter();
        ++state_->channelsClosed;
    }
    void abort() override
    {
        ++state_->channelsAborted;
        dropWriter();
    }
    bool hasWriter() const override { return writer_; }

private:
    void dropWriter()
    {
        if (writer_)
            --state_->channelsWithWriter;
        writer_ = false;
    }

    std::shared_ptr<SimCryptexState> state_;
    int number_;
    bool writer_ = true;
};

class SimRsd final : public bridge::ddi::CryptexRsdConnection {
public:
    SimRsd(std::shared_ptr<SimCryptexState> state, std::map<std::string, std::uint16_t> services)
        : state_(std::move(state)), services_(std::move(services))
    {
        if (state_->advertised)
            services_.emplace(kSimCryptexService, 52001);
    }
    const std::map<std::string, std::uint16_t>& services() const override { return services_; }
    asio::awaitable<std::shared_ptr<CryptexChannel>> start_remote_service(const std::string& name) override
    {
        if (name != kSimCryptexService)
            throw bridge::BridgeFailure("RsdServiceUnavailable", name + " is not advertised");
        co_return std::make_shared<SimChannel>(state_, ++started_);
    }

private:
    std::shared_ptr<SimCryptexState> state_;
    std::map<std::string, std::uint16_t> services_;
    int started_ = 0;
};

} // namespace

std::unique_ptr<bridge::ddi::CryptexDeviceService> SimCryptexPhone::serviceOn(bridge::ddi::CryptexServiceStarter& starter)
{
    return std::make_unique<bridge::ddi::CryptexServiceClient>(starter);
}

std::unique_ptr<bridge::ddi::CryptexRsdConnection> SimCryptexPhone::rsdFor(bridge::RsdConnection&, const bridge::RsdPeer& peer)
{
    return rsd(peer.services);
}

std::unique_ptr<bridge::ddi::CryptexRsdConnection> SimCryptexPhone::rsd(std::map<std::string, std::uint16_t> services)
{
    return std::make_unique<SimRsd>(state_, std::move(services));
}

} // namespace tavrin::sim
