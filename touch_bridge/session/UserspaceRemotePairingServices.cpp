#include "session/UserspaceRemotePairingServices.h"

#include "pairing/RemotePairingService.h"
#include "pairing/RemotePairingSession.h"
#include "session/LockdownConnect.h"

namespace bridge {
namespace {

class LockdownPairingService final : public RemotePairingLockdownService {
public:
    LockdownPairingService(BridgeLockdownClient& lockdown, std::string udid)
        : service_(
              // The name is a local of the coroutine: a temporary made from the literal would be
              // gone before the returned coroutine first runs, and lockdown reads it by reference.
              [&lockdown]() -> asio::awaitable<std::unique_ptr<services::ServiceConnection>> {
                  const std::string name = pairing::kRemotePairingLockdownServiceName;
                  co_return co_await lockdown.start_lockdown_service(name);
              },
              std::move(udid))
    {
    }

    asio::awaitable<void> connect(bool autopair) override
    {
        bool completed = false;
        std::string text;
        try {
            co_await service_.connect(autopair);
        } catch (const pairing::RemotePairingCompleted& done) {
            completed = true;
            text = done.what();
        }
        if (completed)
            throw RemotePairingNewPairing(text);
    }

    asio::awaitable<void> close() override { co_await service_.close(); }

private:
    pairing::RemotePairingLockdownService service_;
};

} // namespace

asio::awaitable<std::unique_ptr<RemotePairingLockdownService>> UserspaceRemotePairingServices::openLockdownPairingService(
    BridgeLockdownClient& lockdown)
{
    co_return std::make_unique<LockdownPairingService>(lockdown, lockdown_value_or_unknown(lockdown, "UniqueDeviceID"));
}

} // namespace bridge
