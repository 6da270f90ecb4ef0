#pragma once
// The phone's HID services as the input appliers use them. The CoreDevice client behind the
// session's remote service discovery connection provides them; the wire form of each call is
// that client's.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// A service on the session's service discovery connection that the session closes in bounded
// time.
class RemoteService {
public:
    virtual ~RemoteService() = default;
    virtual std::string name() const = 0;
    virtual asio::awaitable<void> close() = 0;
    // Drops the connection under the service at once, when its close did not finish in time.
    virtual void abort() {}
};

// The service id of the phone's main touchscreen digitizer surface.
inline constexpr std::uint64_t MAIN_TOUCHSCREEN_SURFACE_ID = 257;

// The Universal HID service: digitizer reports to a surface and the bridge's virtual keyboard.
class UniversalHidService : public RemoteService {
public:
    virtual asio::awaitable<void> sendReport(std::uint64_t surface, std::vector<std::uint8_t> report) = 0;
    // Creates a virtual keyboard; its service id.
    virtual asio::awaitable<std::uint64_t> createKeyboard(std::string product, std::string manufacturer) = 0;
    // The complete set of keys held on the keyboard `service`; an empty list releases all.
    virtual asio::awaitable<void> sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                               std::optional<std::uint64_t> stamp) = 0;
};

// The Indigo HID service: the phone's hardware buttons.
class IndigoHidService : public RemoteService {
public:
    virtual asio::awaitable<void> open() = 0;
    // `state` 1 for down, 2 for up, 3 for canceled.
    virtual asio::awaitable<void> sendButton(std::uint32_t usagePage, std::uint32_t usageCode, int state) = 0;
};

} // namespace bridge
