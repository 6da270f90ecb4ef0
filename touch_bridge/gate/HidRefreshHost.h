#pragma once
// What verifying and refreshing a Universal HID connection needs of the session: its HID fields,
// the media check, the client's Universal HID operations (open of either kind, the one
// connected-services request per connection, the PING fence), the bounded close and the events.
// The session implements it over its RemoteXPC clients; tests implement it with a double.
#include "input/HidServices.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class HidRefreshHost {
public:
    virtual ~HidRefreshHost() = default;

    // The session's `hid` and `_owns_hid`.
    virtual std::shared_ptr<UniversalHidService>& hidField() = 0;
    virtual bool& ownsHidField() = 0;
    virtual std::optional<std::uint64_t>& keyboardServiceId() = 0;
    virtual std::string authModeText() const = 0;
    virtual void clearInputVerified() = 0;

    virtual asio::awaitable<void> checkMediaAuth() = 0;
    // A new connection of the legacy kind or of the client's own.
    virtual asio::awaitable<std::shared_ptr<UniversalHidService>> openUniversalHid(bool legacy) = 0;
    virtual bool isLegacy(const UniversalHidService& hid) const = 0;
    virtual asio::awaitable<remote::XpcObject> connectedServices(UniversalHidService& hid) = 0;
    virtual asio::awaitable<void> ping(UniversalHidService& hid) = 0;
    virtual asio::awaitable<void> closeRemoteService(std::shared_ptr<RemoteService> service, std::string stage) = 0;

    virtual asio::awaitable<void> emit(const nlohmann::ordered_json& event) = 0;
    // A diagnostic line of the session's trace.
    virtual asio::awaitable<void> trace(const std::string& step, nlohmann::ordered_json fields) = 0;
};

} // namespace bridge
