#pragma once
// The phone's cryptex service ("com.apple.security.cryptexd.remote" on RSD). The service serves
// one routine per connection, so every request starts a fresh channel through the starter it is
// built on, runs its routine there and closes the channel when the routine is done; a failed
// request leaves its channel to whoever owns the starter's channels.
#include "ddi/CryptexService.h"

#include <memory>
#include <string>

namespace bridge {
class UserspaceRsdConnection;
}
namespace bridge::remote {
class RsdConnection;
}

namespace bridge::ddi {

inline constexpr char kCryptexServiceName[] = "com.apple.security.cryptexd.remote";
// The identifier under which the phone lists an installed developer disk image cryptex.
inline constexpr char kDeveloperCryptexIdentifier[] = "com.apple.MobileAsset.DDI";

class CryptexServiceClient final : public CryptexDeviceService {
public:
    explicit CryptexServiceClient(CryptexServiceStarter& starter) : starter_(starter) {}

    asio::awaitable<std::vector<InstalledCryptex>> installed() override;
    asio::awaitable<plist::Value> personalizationIdentifiers() override;
    asio::awaitable<std::string> nonce(std::int64_t nonceDomain) override;
    asio::awaitable<void> install(const CryptexAssets& assets, const std::string& ticket) override;

private:
    // The routine's "argv" out of its answer.
    asio::awaitable<remote::XpcObject> run(std::string routine, remote::XpcDictionary arguments,
                                           std::vector<CryptexFile> files = {});

    CryptexServiceStarter& starter_;
};

// The request of one routine, with the offers of its files in "argv" (transfer ids from 1 on,
// each with its size under "s").
remote::XpcObject cryptexRoutineRequest(const std::string& routine, remote::XpcDictionary arguments,
                                        const std::vector<CryptexFile>& files);

// The service's channels on the RSD of a tunnel: each one a RemoteXPC connection of its own.
class RemoteXpcCryptexRsd final : public CryptexRsdConnection {
public:
    RemoteXpcCryptexRsd(remote::RsdConnection& directory, std::map<std::string, std::uint16_t> services)
        : directory_(directory), services_(std::move(services))
    {
    }
    const std::map<std::string, std::uint16_t>& services() const override { return services_; }
    // Connects the service's stream; the channel's `connect` opens RemoteXPC on it.
    asio::awaitable<std::shared_ptr<CryptexChannel>> start_remote_service(const std::string& name) override;

private:
    remote::RsdConnection& directory_;
    std::map<std::string, std::uint16_t> services_;
};

// The program's cryptex client: the service above on the session's own RSD.
class RemoteXpcCryptexClient final : public CryptexClient {
public:
    std::string serviceName() const override { return kCryptexServiceName; }
    std::string developerCryptexIdentifier() const override { return kDeveloperCryptexIdentifier; }
    std::unique_ptr<CryptexDeviceService> serviceOn(CryptexServiceStarter& starter) override;
    // Needs the RSD of the bridge's userspace tunnel; any other is "RsdServiceUnavailable".
    std::unique_ptr<CryptexRsdConnection> rsdFor(RsdConnection& rsd, const RsdPeer& peer) override;
};

} // namespace bridge::ddi
