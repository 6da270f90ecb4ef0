#pragma once
// One connection to the usbmux daemon: tagged property-list requests and replies, and Connect,
// which turns the connection into a byte stream to a port of the phone. The daemon's address is
// read from USBMUXD_SOCKET_ADDRESS each time a connection is opened, so a capture mux that
// points it elsewhere takes every later connection. Loop thread only.
#include "services/ServiceConnection.h"

#include "device/PropertyList.h"
#include "transport/UsbmuxClient.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge::services {

// The lockdown service's port on every phone.
inline constexpr std::uint16_t LockdownServicePort = 62078;

class UsbmuxdConnection {
public:
    // The daemon cannot be reached: a UsbmuxUnavailable device failure.
    static asio::awaitable<std::unique_ptr<UsbmuxdConnection>> open();
    explicit UsbmuxdConnection(StreamSocket socket) : socket_(std::move(socket)) {}

    // Sends the request (the client's fields added) and reads the reply of its tag.
    asio::awaitable<plist::Value> exchange(plist::Value request);

    asio::awaitable<std::vector<transport::UsbmuxDevice>> listDevices();
    // The daemon's system BUID; nothing when the daemon does not know the request.
    asio::awaitable<std::optional<std::string>> readBuid();
    // The stored record's property list; nothing when the daemon has none.
    asio::awaitable<std::optional<plist::Value>> readPairRecord(const std::string& identifier);
    asio::awaitable<void> savePairRecord(const std::string& identifier, std::uint32_t deviceId,
                                         const plist::Value& record);
    // Hands the socket over as a byte stream to the phone's port.
    asio::awaitable<std::unique_ptr<ServiceConnection>> connect(std::uint32_t deviceId, std::uint16_t port);

    void close();

private:
    StreamSocket socket_;
    std::uint32_t nextTag_ = 1;
};

// usbmux's "Number" result of a reply; nothing when the reply carries none.
std::optional<std::int64_t> usbmuxResultNumber(const plist::Value& reply);
// A reply frame read whole (header and body) as the client reads it; throws a MuxProtocol
// device failure for every frame it does not take.
plist::Value readUsbmuxReply(std::string_view frame, std::uint32_t expectedTag);

} // namespace bridge::services
