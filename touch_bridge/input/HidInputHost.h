#pragma once
// What the input appliers need of their session: the HID connection of the moment, the media
// authentication check around every send, readiness, the bounded close of a service, and the
// event channel. The session implements it; tests implement it with a recording double.
#include "input/HidServices.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class HidInputHost {
public:
    virtual ~HidInputHost() = default;
    // The open Universal HID connection, or none.
    virtual std::shared_ptr<UniversalHidService> universalHid() = 0;
    // The keyboard service id of that connection (512 when the phone lists its keyboard surface),
    // none until the first keyboard report creates a virtual keyboard.
    virtual std::optional<std::uint64_t>& keyboardServiceId() = 0;
    // A new, not yet opened Indigo HID service on the session's service discovery connection.
    virtual std::shared_ptr<IndigoHidService> makeIndigo() = 0;
    // Closes a service within its bound; a failure is reported under `stage`, not passed on.
    virtual asio::awaitable<void> closeRemoteService(std::shared_ptr<RemoteService> service, std::string stage) = 0;
    // Fails with the media-authentication failure when the gate's stream went away.
    virtual asio::awaitable<void> checkMediaAuth() = 0;
    // Ready and not recovering.
    virtual bool servingInput() const = 0;
    virtual asio::awaitable<void> emit(const nlohmann::ordered_json& event) = 0;
};

} // namespace bridge
