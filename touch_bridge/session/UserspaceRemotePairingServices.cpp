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
              [&lockdown]() { return lockdown.start_lockdown_service(pairing::kRemotePairingLockdownServiceName); },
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
