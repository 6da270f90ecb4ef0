#pragma once
// One connection to a port on the phone, as usbmux hands it over: a byte stream that can turn
// into TLS on the same socket (lockdown's session, a service that asks for it) and carries
// lockdown's length-prefixed property lists. Loop thread only.
#include "services/PairRecord.h"

#include "device/PropertyList.h"

#include <asio/awaitable.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <string>
#include <string_view>

namespace bridge::services {

using StreamSocket = asio::generic::stream_protocol::socket;

class ServiceConnection {
public:
    explicit ServiceConnection(StreamSocket socket);
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    asio::awaitable<void> send(std::string_view bytes);
    // Exactly `count` bytes; the peer's end is a ConnectionTerminated device failure.
    asio::awaitable<std::string> receive(std::size_t count);
    // What arrives next, at most `limit` bytes.
    asio::awaitable<std::string> receiveSome(std::size_t limit);
    asio::awaitable<void> sendPlist(const plist::Value& message);
    asio::awaitable<plist::Value> receivePlist();

    // TLS as the client on this socket: the pair record's host certificate and key; the phone
    // must present the record's device certificate.
    asio::awaitable<void> startTls(const PairRecord& record);
    // TLS 1.2 as the client under a pre-shared key, no certificates (RemotePairing's tunnel: the
    // key went to the phone over the verified, encrypted control channel).
    asio::awaitable<void> startTlsPsk(std::span<const std::uint8_t> key);
    bool tlsActive() const { return tls_ != nullptr; }

    // Ends TLS when it is on, then the socket; may wait on the peer.
    asio::awaitable<void> close();
    // Closes the socket at once, ignoring its failures.
    void abort();
    bool isOpen() const { return socket_.is_open(); }
    asio::any_io_executor executor() { return socket_.get_executor(); }

private:
    StreamSocket socket_;
    std::unique_ptr<asio::ssl::context> tlsContext_;
    std::unique_ptr<asio::ssl::stream<StreamSocket&>> tls_;
    std::vector<std::uint8_t> pskKey_;
};

} // namespace bridge::services
