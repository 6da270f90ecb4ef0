// The stand-in for the AirPlay receiver library. No AirPlay receiver library exists for this
// system, so this one speaks only what the wireless host expects of one: its two entry points,
// the callback slots, the host's settings in the environment and the public key it publishes
// there. Its senders are scripted (see SenderScript.h), played from the scenario file named by
// TAVRIN_AIRPLAY_STANDIN_SCENARIO; without one, no sender ever connects.
#include "SenderPlayer.h"
#include "SenderScript.h"
#include "ServiceRegistration.h"

#include "AirServerInterface.h"

#include "platform/crypto.h"
#include "platform/environment.h"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace airplay_standin {
namespace {

constexpr const char* kScenarioVariable = "TAVRIN_AIRPLAY_STANDIN_SCENARIO";

struct Server {
    std::vector<SenderScript> senders;
    StopSignal stop;
    PeerListeners listeners;
    std::vector<std::thread> threads;
};

void sayOnceWhatThisIs()
{
    static std::once_flag said;
    std::call_once(said, [] {
        std::fputs("libairplay2dll.so: stand-in AirPlay receiver library: no AirPlay sender on the network can "
                   "connect; only the senders of a scenario file play\n",
                   stderr);
    });
}

std::optional<std::array<std::uint8_t, 32>> seedFromHex(const std::string& text)
{
    if (text.size() != 64)
        return std::nullopt;
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) {
        unsigned value = 0;
        for (char c : text.substr(2 * i, 2)) {
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        seed[i] = static_cast<std::uint8_t>(value);
    }
    return seed;
}

std::string lowerHex(const std::array<std::uint8_t, 32>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The pairing identity's public key, from the seed the host derived.
bool publishPublicKey()
{
    using namespace airplay_library;
    const auto seed = seedFromHex(platform::env::get(kPairingSeedVariable).value_or(""));
    if (!seed)
        return false;
    const auto key = platform::crypto::ed25519PublicKeyFromSeed(*seed);
    return key && platform::env::set(kPublicKeyVariable, lowerHex(*key));
}

} // namespace
} // namespace airplay_standin

void* fgServerStart(const char* receiverName, unsigned int raopPort, unsigned int airplayPort,
                    IAirServerCallback* callback)
{
    using namespace airplay_standin;
    sayOnceWhatThisIs();
    if (callback == nullptr || !publishPublicKey())
        return nullptr;
    auto server = std::make_unique<Server>();
    if (const auto scenario = platform::env::get(kScenarioVariable); scenario && !scenario->empty()) {
        std::string error;
        auto senders = readScenario(*scenario, error);
        if (!senders) {
            const std::string line = "stand-in scenario not played: " + error;
            callback->log(3, line.c_str());
            return nullptr;
        }
        server->senders = std::move(*senders);
    }
    announceServices({receiverName != nullptr ? receiverName : "", raopPort, airplayPort});
    // The key is in the environment before any sender's thread runs: nothing writes it later.
    for (const SenderScript& sender : server->senders)
        server->threads.emplace_back([&sender, callback, raw = server.get()] {
            playSender(sender, *callback, raw->stop, raw->listeners);
        });
    return server.release();
}

void fgServerStop(void* handle)
{
    using namespace airplay_standin;
    std::unique_ptr<Server> server(static_cast<Server*>(handle));
    if (!server)
        return;
    server->stop.raise();
    for (std::thread& thread : server->threads)
        thread.join();
    server->listeners.close();
    withdrawServices();
}
