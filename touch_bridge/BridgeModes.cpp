#include "BridgeModes.h"

#include "BridgeErrors.h"

namespace bridge {
namespace {

[[noreturn]] void unavailable(const std::string& what)
{
    throw BridgeFailure("ModeUnavailableError", what + " is not part of this build");
}

class UnavailableSession final : public BridgeSession {
public:
    void setAirplayPeer(const std::optional<std::string>&) override {}
    asio::awaitable<void> connect() override
    {
        unavailable("The touch session");
        co_return;
    }
    asio::awaitable<void> cleanup() override { co_return; }
    std::optional<nlohmann::ordered_json> exitCheckpoint() override { return std::nullopt; }
};

} // namespace

asio::awaitable<PrintedOutcome> BridgeModes::resolveAirplayPeer(const BridgeOptions&, const BridgeLimits&)
{
    unavailable("AirPlay peer resolution");
    co_return PrintedOutcome{};
}

asio::awaitable<void> BridgeModes::observeOrientation(const BridgeOptions&, BridgeChannel&)
{
    unavailable("The orientation observer");
    co_return;
}

asio::awaitable<nlohmann::ordered_json> BridgeModes::checkSetup(const BridgeOptions&)
{
    unavailable("The setup check");
    co_return nlohmann::ordered_json{};
}

asio::awaitable<nlohmann::ordered_json> BridgeModes::checkRuntime()
{
    unavailable("The runtime check");
    co_return nlohmann::ordered_json{};
}

asio::awaitable<bool> BridgeModes::enableWifiSync(const BridgeOptions&, BridgeChannel&)
{
    unavailable("Wi-Fi sync");
    co_return false;
}

std::unique_ptr<BridgeSession> BridgeModes::makeSession(const SessionParameters&, BridgeChannel&)
{
    return std::make_unique<UnavailableSession>();
}

} // namespace bridge
