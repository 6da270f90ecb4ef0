#include "ScriptedBridgeModes.h"

#include "BridgeEntry.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace standin {
namespace {

class ScriptedSession final : public bridge::BridgeSession {
public:
    ScriptedSession(bridge::BridgeChannel& channel, const std::vector<nlohmann::json>& steps) : channel_(channel), steps_(steps) {}

    void setAirplayPeer(const std::optional<std::string>&) override {}

    asio::awaitable<void> connect() override
    {
        const auto executor = co_await asio::this_coro::executor;
        for (const nlohmann::json& step : steps_) {
            if (step.contains("out"))
                co_await channel_.emit(nlohmann::ordered_json::parse(step["out"].get<std::string>()));
            if (step.contains("sleep")) {
                asio::steady_timer pause(executor, std::chrono::milliseconds(step["sleep"].get<int>()));
                co_await pause.async_wait(asio::use_awaitable);
            }
        }
        // The session runs until its input ends or fails; a stand-in left alone gives up after a
        // minute, so a failed test leaves no process behind.
        asio::steady_timer limit(executor, std::chrono::seconds(60));
        co_await limit.async_wait(asio::use_awaitable);
    }

    asio::awaitable<void> cleanup() override { co_return; }
    std::optional<nlohmann::ordered_json> exitCheckpoint() override { return std::nullopt; }

private:
    bridge::BridgeChannel& channel_;
    const std::vector<nlohmann::json>& steps_;
};

class ScriptedModes final : public bridge::BridgeModes {
public:
    explicit ScriptedModes(const std::vector<nlohmann::json>& steps) : steps_(steps) {}

    std::unique_ptr<bridge::BridgeSession> makeSession(const bridge::SessionParameters&, bridge::BridgeChannel& channel) override
    {
        return std::make_unique<ScriptedSession>(channel, steps_);
    }

private:
    const std::vector<nlohmann::json>& steps_;
};

} // namespace

int runScriptedBridge(const std::vector<std::string>& arguments, const std::vector<nlohmann::json>& steps)
{
    ScriptedModes modes(steps);
    const bridge::BridgeStreams streams{bridge::standardInput(), &bridge::standardOutput(), &bridge::standardError()};
    return bridge::run_bridge(arguments, modes, streams);
}

} // namespace standin
