#include "gate/LegacyUniversalHid.h"

#include "BridgeErrors.h"
#include "gate/GateDecisions.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

LegacyUniversalHidService::LegacyUniversalHidService(std::unique_ptr<remote::RemoteXpcConnection> connection,
                                                     HidGateLimits limits)
    : UniversalHidClient(std::move(connection), LegacyUniversalHidServiceName, LegacyUniversalHidFeature, limits)
{
}

asio::awaitable<std::uint64_t> LegacyUniversalHidService::createKeyboard(std::string, std::string)
{
    throw BridgeFailure("ModeUnavailableError", "The legacy Universal HID service has no virtual keyboard");
    co_return 0;
}

asio::awaitable<void> LegacyUniversalHidService::sendKeyboard(std::uint64_t, std::vector<std::uint8_t>,
                                                              std::optional<std::uint64_t>)
{
    throw BridgeFailure("ModeUnavailableError", "The legacy Universal HID service has no virtual keyboard");
    co_return;
}

} // namespace bridge
