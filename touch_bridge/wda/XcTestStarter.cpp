#include "wda/XcTestStarter.h"

#include "BridgeErrors.h"

namespace bridge::wda {

XcTestStarter unavailableXcTestStarter()
{
    return [](BridgeLockdownClient&, const std::string&) -> asio::awaitable<std::unique_ptr<XcTestRun>> {
        throw BridgeFailure("ModeUnavailableError", "The XCTest start is not part of this build");
        co_return nullptr;
    };
}

} // namespace bridge::wda
