#include "tunnel/CoreDeviceProxy.h"

#include "session/BridgeLockdownClient.h"

// GCC 12 takes the frames of coroutines for a mismatched new and delete, though asio allocates
// and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::tunnel {

asio::awaitable<std::unique_ptr<services::ServiceConnection>> startCoreDeviceProxy(OwnedLockdownServices& lockdown)
{
    co_return co_await lockdown.start_lockdown_service(kCoreDeviceProxyService);
}

} // namespace bridge::tunnel
