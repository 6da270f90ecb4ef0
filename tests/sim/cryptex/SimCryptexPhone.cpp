#include "sim/cryptex/SimCryptexPhone.h"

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
    SimChannel(std::shared_ptr<SimCryptexState> state, std::string request)
        : state_(std::move(state)), request_(std::move(request))
    {
        ++state_->channelsOpened;
        ++state_->channelsWithWriter;
    }

    asio::awaitable<void> connect() override
    {
        if (state_->hangs.contains("connect"))
            co_await waitForever();
        if (state_->failConnect.contains(request_))
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "the cryptex channel was refused");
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
    std::string request_;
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
        co_return std::make_shared<SimChannel>(state_, state_->pendingRequest);
    }

private:
    std::shared_ptr<SimCryptexState> state_;
    std::map<std::string, std::uint16_t> services_;
};

// Every request on a fresh channel, closed by the service itself when the request ends well.
class SimService final : public bridge::ddi::CryptexDeviceService {
public:
    SimService(std::shared_ptr<SimCryptexState> state, bridge::ddi::CryptexServiceStarter& starter)
        : state_(std::move(state)), starter_(starter)
    {
    }

    asio::awaitable<std::vector<bridge::ddi::InstalledCryptex>> installed() override
    {
        const auto channel = co_await open("list");
        std::vector<bridge::ddi::InstalledCryptex> listed = state_->inventory;
        co_await channel->close();
        co_return listed;
    }
    asio::awaitable<plist::Value> personalizationIdentifiers() override
    {
        const auto channel = co_await open("identifiers");
        plist::Value::DictionaryType identifiers;
        identifiers.emplace("ApChipID", plist::Value(static_cast<std::int64_t>(0x8120)));
        identifiers.emplace("ApECID", plist::Value(static_cast<std::int64_t>(0x1234567890)));
        identifiers.emplace("ApProductionMode", plist::Value(true));
        identifiers.emplace("ApSecurityDomain", plist::Value(1));
        co_await channel->close();
        co_return plist::Value(std::move(identifiers));
    }
    asio::awaitable<std::string> nonce(std::int64_t nonceDomain) override
    {
        const auto channel = co_await open("nonce");
        state_->nonceDomains.push_back(nonceDomain);
        co_await channel->close();
        co_return state_->nonce;
    }
    asio::awaitable<void> install(const bridge::ddi::CryptexAssets& assets, const std::string& ticket) override
    {
        const auto channel = co_await open("install");
        state_->tickets.push_back(ticket);
        state_->installedImageBytes = assets.image.size();
        if (state_->publishOnInstall)
            state_->inventory.push_back({kSimDeveloperCryptex, "27A5228h"});
        co_await channel->close();
    }

private:
    asio::awaitable<std::shared_ptr<CryptexChannel>> open(const std::string& request)
    {
        state_->requests.push_back(request);
        // Which request the next channel is for: the owner passes the start through to the RSD.
        state_->pendingRequest = request;
        std::shared_ptr<CryptexChannel> channel = co_await starter_.start_remote_service(kSimCryptexService);
        co_await channel->connect();
        if (state_->hangs.contains(request))
            co_await waitForever();
        co_return channel;
    }
    std::shared_ptr<SimCryptexState> state_;
    bridge::ddi::CryptexServiceStarter& starter_;
};

} // namespace

std::unique_ptr<bridge::ddi::CryptexDeviceService> SimCryptexPhone::serviceOn(bridge::ddi::CryptexServiceStarter& starter)
{
    return std::make_unique<SimService>(state_, starter);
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
