#pragma once
// The simulated phone's cryptex service as the bridge's own service client reaches it through
// the channels of an RSD: a channel of its own for every routine (listing, identifiers, nonce,
// install), answered in the service's wire form, an inventory that gains the developer cryptex
// when an install succeeds, and faults on demand: the service not advertised, a routine or a
// channel's close that never ends, an opening that fails, an install that publishes nothing.
// The same phone also answers over RemoteXPC (SimCryptexService.h).
#include "ddi/CryptexService.h"
#include "ddi/CryptexServiceClient.h"

#include "remote/XpcObject.h"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrin::sim {

inline constexpr const char* kSimCryptexService = bridge::ddi::kCryptexServiceName;
inline constexpr const char* kSimDeveloperCryptex = bridge::ddi::kDeveloperCryptexIdentifier;

struct SimCryptexState {
    // The phone.
    bool advertised = true;
    std::vector<bridge::ddi::InstalledCryptex> inventory;
    bool publishOnInstall = true;
    // Requests ("list", "identifiers", "nonce", "install") and stages ("connect", "close") that
    // wait until they are cancelled; channels (counted from 1) whose opening fails with a
    // connection failure.
    std::set<std::string> hangs;
    std::set<int> refusedChannels;
    // A channel close that another task cancels while it runs: set when a close starts.
    std::function<void()> onCloseStarted;
    std::string nonce = std::string(32, '\x5a');

    // What happened.
    std::vector<std::string> requests;
    int channelsOpened = 0;
    int channelsClosed = 0;
    int channelsAborted = 0;
    int channelsWithWriter = 0;
    std::vector<std::string> tickets;
    std::vector<std::int64_t> nonceDomains;
    std::size_t installedImageBytes = 0;
    // The last install's "argv" and the sizes of its five files (image, trust cache, ticket,
    // information, volume hash).
    bridge::remote::XpcObject installArguments;
    std::vector<std::size_t> installedFiles;
    // Held while a routine is answered: the RemoteXPC service answers on threads of its own.
    std::mutex lock;
};

class SimCryptexPhone final : public bridge::ddi::CryptexClient {
public:
    explicit SimCryptexPhone(std::shared_ptr<SimCryptexState> state) : state_(std::move(state)) {}

    std::string serviceName() const override { return bridge::ddi::kCryptexServiceName; }
    std::string developerCryptexIdentifier() const override { return bridge::ddi::kDeveloperCryptexIdentifier; }
    // The bridge's own service client, on `starter`.
    std::unique_ptr<bridge::ddi::CryptexDeviceService> serviceOn(bridge::ddi::CryptexServiceStarter& starter) override;
    std::unique_ptr<bridge::ddi::CryptexRsdConnection> rsdFor(bridge::RsdConnection& rsd,
                                                               const bridge::RsdPeer& peer) override;

    // The RSD alone, for tests that drive the preparation without a session.
    std::unique_ptr<bridge::ddi::CryptexRsdConnection> rsd(std::map<std::string, std::uint16_t> services = {});

    SimCryptexState& state() { return *state_; }

private:
    std::shared_ptr<SimCryptexState> state_;
};

} // namespace tavrin::sim
