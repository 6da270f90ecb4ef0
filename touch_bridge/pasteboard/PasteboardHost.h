#pragma once
// What the pasteboard operations need of their session: its service discovery connection, the
// input generation and recovery state, the phone's identity, the bounded close of a service and
// the event channel. The session implements it; tests implement it with a scripted double.
#include "input/HidServices.h"
#include "pasteboard/PasteboardServices.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class PasteboardHost {
public:
    virtual ~PasteboardHost() = default;
    // The session's service discovery connection, or none.
    virtual PasteboardRsd* rsd() = 0;
    virtual std::uint64_t inputGeneration() const = 0;
    virtual bool recovering() const = 0;
    // Returns once the session is ready again.
    virtual asio::awaitable<void> waitUntilReady() = 0;
    virtual std::optional<std::string> udid() const = 0;
    // Closes a service within its bound; a failure is reported under `stage`, not passed on.
    virtual asio::awaitable<void> closeRemoteService(std::shared_ptr<RemoteService> service, std::string stage) = 0;
    virtual asio::awaitable<void> emit(const nlohmann::ordered_json& event) = 0;
};

} // namespace bridge
