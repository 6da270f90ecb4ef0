#pragma once
// A blocking usbmuxd client for the server's tests: frames out, frames in, each read bounded.
#include "device/PropertyList.h"
#include "transport/UsbmuxFrame.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::test {

struct UsbmuxdReply {
    std::uint32_t tag = 0;
    plist::Value body;
};

class UsbmuxdClient {
public:
    explicit UsbmuxdClient(std::uint16_t port);
    void send(std::uint32_t tag, const plist::Value& request);
    void sendRaw(const std::string& bytes);
    // Nothing when the server closed the socket or nothing came within the limit.
    std::optional<UsbmuxdReply> receive(int timeoutMs = 5000);
    // Raw bytes after Connect: at least one byte, or nothing at end of stream or time-out.
    std::string receiveBytes(int timeoutMs = 5000);
    // True when the server closed the socket within the limit.
    bool closedByServer(int timeoutMs = 5000);
    asio::ip::tcp::socket& socket() { return socket_; }

private:
    bool readExact(char* out, std::size_t size, int timeoutMs);
    asio::io_context context_;
    asio::ip::tcp::socket socket_;
};

plist::Value request(std::initializer_list<std::pair<const std::string, plist::Value>> entries);
std::uint16_t portOf(const std::string& address);

} // namespace tavrin::test
