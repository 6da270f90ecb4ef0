#pragma once
// RSD, the phone's service directory inside a tunnel: a RemoteXPC connection to its port whose
// greeting names the phone and lists the services it offers, each on a port of its own. Every
// connection, RSD's own and those to the services, is opened through the given opener (the
// tunnel's dial plane), so nothing depends on a system network adapter. Loop thread only.
#include "remote/RemoteXpcConnection.h"
#include "remote/RsdHandshake.h"
#include "services/ServiceConnection.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace bridge::remote {

class RsdConnection {
public:
    using Opener = std::function<asio::awaitable<services::StreamSocket>(std::uint16_t port)>;

    RsdConnection(std::string address, std::uint16_t port, Opener opener);
    ~RsdConnection();
    RsdConnection(const RsdConnection&) = delete;
    RsdConnection& operator=(const RsdConnection&) = delete;

    // Connects and reads the greeting. Its failures pass on: ConnectionFailed when RSD cannot be
    // reached, RsdProtocolError / XpcProtocolError / Http2ProtocolError for a bad greeting.
    asio::awaitable<void> open();

    const RsdHandshake& handshake() const { return handshake_; }
    const std::string& udid() const { return handshake_.udid; }
    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    // The connection RSD's greeting came on; null before open and after close.
    RemoteXpcConnection* connection() { return connection_.get(); }

    // A second connection to RSD, its greeting read (the raw answer: "Properties", "Services") and
    // the connection closed, in every case.
    asio::awaitable<XpcObject> rediscover();
    // The service now listens on `port` (a refreshed endpoint).
    void moveService(const std::string& name, std::uint16_t port);

    // A stream to an advertised service; BridgeFailure "RsdServiceUnavailable" when RSD does
    // not list it.
    asio::awaitable<std::unique_ptr<services::ServiceConnection>> connectService(const std::string& name);
    // A RemoteXPC connection to an advertised service, opened.
    asio::awaitable<std::unique_ptr<RemoteXpcConnection>> connectRemoteXpc(const std::string& name);

    // Ends RSD's connection (may wait on the phone); idempotent.
    asio::awaitable<void> close();
    void abort();

private:
    // A new connection to RSD, opened, with the greeting's body.
    asio::awaitable<std::pair<std::unique_ptr<RemoteXpcConnection>, XpcObject>> greet();

    std::string address_;
    std::uint16_t port_;
    Opener opener_;
    std::unique_ptr<RemoteXpcConnection> connection_;
    RsdHandshake handshake_;
};

} // namespace bridge::remote
