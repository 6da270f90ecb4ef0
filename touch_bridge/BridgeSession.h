#pragma once
// What the session driver needs of a touch session: connect (the whole session, serving input
// and recovering, until it fails or ends), clean-up afterwards, and the capture-mux checkpoint
// it may leave for the next bridge of the same phone.
#include "BridgeCommandLine.h"
#include "channel/BridgeChannel.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace bridge {

struct SessionParameters {
    std::int64_t rateHz = 120;
    std::optional<std::string> udid;
    Transport transport = Transport::Usb;
    std::optional<std::string> ddiDir;
    std::optional<std::string> airplayPeer;
};

class BridgeSession {
public:
    virtual ~BridgeSession() = default;
    virtual void setAirplayPeer(const std::optional<std::string>& peer) = 0;
    virtual asio::awaitable<void> connect() = 0;
    virtual asio::awaitable<void> cleanup() = 0;
    // The exported state of a capture mux the session ran itself and closed; may throw.
    virtual std::optional<nlohmann::ordered_json> exitCheckpoint() = 0;
};

// Makes the session of one bridge run, given its channel.
using SessionFactory = std::function<std::unique_ptr<BridgeSession>(const SessionParameters&, BridgeChannel&)>;

} // namespace bridge
