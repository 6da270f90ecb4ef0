// The cryptex service's listing over a stand-in connection that answers every routine with
// {"error": 0, "argv": {}}: the listing is empty, and once the channels' owner is closed no
// channel it opened keeps its writer.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "BridgeLimits.h"
#include "ddi/CryptexChannels.h"
#include "ddi/CryptexServiceClient.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

using remote::XpcDictionary;
using remote::XpcObject;

class AnsweringChannel final : public ddi::CryptexChannel {
public:
    explicit AnsweringChannel(const CryptexCheckPeer& peer) : peer_(peer) {}
    asio::awaitable<void> connect() override { co_return; }
    asio::awaitable<XpcObject> routine(XpcObject, std::vector<ddi::CryptexFile>) override { co_return peer_.answer; }
    asio::awaitable<void> close() override
    {
        writer_ = writer_ && peer_.closeKeepsWriter;
        co_return;
    }
    void abort() override { writer_ = false; }
    bool hasWriter() const override { return writer_; }

private:
    const CryptexCheckPeer& peer_;
    bool writer_ = true;
};

class AnsweringRsd final : public ddi::CryptexRsdConnection {
public:
    explicit AnsweringRsd(const CryptexCheckPeer& peer) : peer_(peer) {}
    const std::map<std::string, std::uint16_t>& services() const override { return services_; }
    asio::awaitable<std::shared_ptr<ddi::CryptexChannel>> start_remote_service(const std::string&) override
    {
        channels.push_back(std::make_shared<AnsweringChannel>(peer_));
        co_return channels.back();
    }

    std::vector<std::shared_ptr<AnsweringChannel>> channels;

private:
    const CryptexCheckPeer& peer_;
    std::map<std::string, std::uint16_t> services_{{ddi::kCryptexServiceName, 1}};
};

struct Outcome {
    bool listedNothing = false;
    bool writersClosed = false;
};

asio::awaitable<Outcome> listAndClose(const CryptexCheckPeer& peer)
{
    AnsweringRsd rsd(peer);
    ddi::CryptexRsd owner(rsd, BridgeLimits{}.cryptexClose);
    ddi::CryptexServiceClient service(owner);
    Outcome outcome;
    try {
        outcome.listedNothing = (co_await service.installed()).empty();
    } catch (const std::exception&) {
        outcome.listedNothing = false;
    }
    co_await owner.close();
    outcome.writersClosed = !rsd.channels.empty() && owner.channels().empty();
    for (const auto& channel : rsd.channels)
        outcome.writersClosed = outcome.writersClosed && !channel->hasWriter();
    co_return outcome;
}

} // namespace

void check_cryptex_owned_channels(const CryptexCheckPeer& peer)
{
    asio::io_context loop;
    std::future<Outcome> done = asio::co_spawn(loop, listAndClose(peer), asio::use_future);
    loop.run();
    const Outcome outcome = done.get();
    if (!outcome.listedNothing)
        throw RuntimeCheckError("Cryptex inventory parsing failed");
    if (!outcome.writersClosed)
        throw RuntimeCheckError("Cryptex channel ownership failed");
}

} // namespace bridge
