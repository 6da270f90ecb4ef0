#pragma once
// Doubles of the CoreDevice road's lower layers for the session's tests: a tunnel proxy that is
// either scripted or a real lockdown service of the simulated phone (so that closing it, or the
// capture mux under it, really ends the tunnel's socket reader), a tunnel whose reader tasks
// end when the tunnel dies, a dial plane and an RSD whose handshake names a chosen phone.
#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "async/Cancellation.h"
#include "session/BridgeLockdownClient.h"
#include "session/CoreDeviceClient.h"
#include "session/LockdownConnect.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "remote/RsdConnection.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <string>

namespace tavrin::test {

// What the doubles did, and how they are told to behave.
struct CoreDeviceScript {
    // The proxy: refused by the phone, or a real connection to the phone's lockdown port, opened
    // through usbmux as the session's lockdown was (else scripted).
    bool refuseProxy = false;
    bool realConnection = false;
    // Tunnel starts from this one on (counted from 1) fail with a connection failure; 0: none fail.
    int failTunnelsFrom = 0;
    // Tunnel starts up to this one (counted from 1) fail the same way; 0: none.
    int failTunnelsUntil = 0;
    bool userspaceDial = true;
    std::string rsdUdid;
    // RSD's close waits until it is cancelled; `rsdClosing` is set when it starts.
    bool rsdCloseHangs = false;
    std::shared_ptr<bridge::AsyncEvent> rsdClosing;
    // When set, RSD is a real RemoteXPC directory on the host's loopback at this port (its
    // services there too), reached without the tunnel; its handshake names `rsdUdid` all the same.
    std::uint16_t wireRsdPort = 0;

    int proxiesStarted = 0;
    int proxiesClosed = 0;
    int tunnelsStarted = 0; // failed starts included
    int tunnelsFailed = 0;
    int tunnelsExited = 0;
    int interfacesClosed = 0;
    int dialPlanesOpened = 0;
    int dialPlanesClosed = 0;
    int rsdOpened = 0;
    int rsdClosed = 0;
    int rsdAborted = 0;
};

class FakeTunnelClient final : public bridge::TunnelClient {
public:
    FakeTunnelClient(const asio::any_io_executor& executor, CoreDeviceScript& script)
        : script_(script), ended_(std::make_shared<bridge::AsyncEvent>(executor)),
          socketReader_(std::make_shared<bridge::TunnelReaderState>())
    {
    }

    // The socket reader ends: the tunnel died.
    void die(bridge::TunnelReaderState end)
    {
        if (socketReader_->end != bridge::TunnelReaderState::End::Running)
            return;
        *socketReader_ = std::move(end);
        ended_->set();
    }

    // A reader over a real service connection: it reads until the connection ends.
    void readFrom(bridge::services::ServiceConnection& connection, const asio::any_io_executor& executor)
    {
        readerDone_ = std::make_shared<bridge::AsyncEvent>(executor);
        asio::co_spawn(executor, readLoop(connection, socketReader_, ended_, readerDone_),
                       asio::bind_cancellation_slot(readerCancel_.slot(), asio::detached));
    }

    std::optional<bridge::TunnelReaderState> readerTask(std::string_view name) const override
    {
        if (name == bridge::kSocketReaderTask)
            return *socketReader_;
        if (name == bridge::kInterfaceReaderTask)
            return interfaceReader_;
        return std::nullopt;
    }
    asio::awaitable<void> waitReaderEnded() override
    {
        const std::shared_ptr<bridge::AsyncEvent> ended = ended_;
        co_await ended->wait();
    }
    bool hasUserspaceInterface() const override { return true; }
    bool supportsUserspaceDial() const override { return script_.userspaceDial; }
    void setPeer(const std::string& address) override { peer = address; }
    asio::awaitable<void> exitTunnel(std::exception_ptr) override
    {
        ++script_.tunnelsExited;
        if (readerDone_ && !readerDone_->isSet()) {
            readerCancel_.emit(asio::cancellation_type::terminal);
            const std::shared_ptr<bridge::AsyncEvent> done = readerDone_;
            co_await done->wait();
        }
        die({bridge::TunnelReaderState::End::Cancelled, "", ""});
    }
    asio::awaitable<void> closeInterface() override
    {
        ++script_.interfacesClosed;
        interfaceReader_.end = bridge::TunnelReaderState::End::Cancelled;
        co_return;
    }

    std::string peer;

private:
    static asio::awaitable<void> readLoop(bridge::services::ServiceConnection& connection,
                                          std::shared_ptr<bridge::TunnelReaderState> state,
                                          std::shared_ptr<bridge::AsyncEvent> ended,
                                          std::shared_ptr<bridge::AsyncEvent> done)
    {
        bridge::TunnelReaderState end{bridge::TunnelReaderState::End::Eof, "", ""};
        try {
            for (;;)
                co_await connection.receiveSome(4096);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (bridge::isCancellation(failure))
                end = {bridge::TunnelReaderState::End::Cancelled, "", ""};
            else
                end = {bridge::TunnelReaderState::End::Failed, bridge::failureTypeName(failure),
                       bridge::failureText(failure)};
        }
        if (state->end == bridge::TunnelReaderState::End::Running) {
            *state = end;
            ended->set();
        }
        done->set();
    }

    CoreDeviceScript& script_;
    std::shared_ptr<bridge::AsyncEvent> ended_;
    std::shared_ptr<bridge::TunnelReaderState> socketReader_;
    bridge::TunnelReaderState interfaceReader_;
    asio::cancellation_signal readerCancel_;
    std::shared_ptr<bridge::AsyncEvent> readerDone_;
};

class FakeProxy final : public bridge::TunnelService {
public:
    FakeProxy(CoreDeviceScript& script, std::unique_ptr<bridge::BridgeLockdownClient> connection)
        : script_(script), connection_(std::move(connection))
    {
    }
    asio::awaitable<void> close() override
    {
        if (closed_)
            co_return;
        closed_ = true;
        ++script_.proxiesClosed;
        if (connection_) {
            connection_->connection().abort();
        } else if (tunnel) {
            tunnel->die({bridge::TunnelReaderState::End::Eof, "", ""});
        }
    }
    void abort() override
    {
        if (connection_)
            connection_->connection().abort();
    }
    bridge::services::ServiceConnection* connection() { return connection_ ? &connection_->connection() : nullptr; }

    std::shared_ptr<FakeTunnelClient> tunnel;

private:
    CoreDeviceScript& script_;
    std::unique_ptr<bridge::BridgeLockdownClient> connection_;
    bool closed_ = false;
};

class FakeDialPlane final : public bridge::DialPlane {
public:
    explicit FakeDialPlane(CoreDeviceScript& script) : script_(script) {}
    asio::awaitable<void> open() override
    {
        ++script_.dialPlanesOpened;
        co_return;
    }
    asio::awaitable<void> close() override
    {
        ++script_.dialPlanesClosed;
        co_return;
    }

private:
    CoreDeviceScript& script_;
};

class FakeRsd final : public bridge::RsdConnection {
public:
    explicit FakeRsd(CoreDeviceScript& script) : script_(script) {}
    asio::awaitable<bridge::RsdPeer> open() override
    {
        ++script_.rsdOpened;
        co_return bridge::RsdPeer{script_.rsdUdid, "iPhone14,2", "17.4", {{"com.apple.coredevice.hid", 50001}}};
    }
    asio::awaitable<void> close() override
    {
        if (script_.rsdCloseHangs) {
            if (script_.rsdClosing)
                script_.rsdClosing->set();
            bridge::AsyncEvent never(co_await asio::this_coro::executor);
            co_await never.wait();
        }
        ++script_.rsdClosed;
    }
    void abort() override { ++script_.rsdAborted; }

private:
    CoreDeviceScript& script_;
};

// RSD as the bridge's own directory on a real RemoteXPC connection: its service clients connect
// the services it advertises.
class WireRsd final : public bridge::UserspaceRsdConnection {
public:
    explicit WireRsd(CoreDeviceScript& script)
        : script_(script), directory_("::1", script.wireRsdPort, [](std::uint16_t port) { return dial(port); })
    {
    }
    asio::awaitable<bridge::RsdPeer> open() override
    {
        ++script_.rsdOpened;
        co_await directory_.open();
        bridge::RsdPeer peer{script_.rsdUdid, "iPhone14,2", directory_.handshake().productVersion, {}};
        for (const bridge::remote::RsdService& service : directory_.handshake().services)
            peer.services[service.name] = service.port;
        co_return peer;
    }
    asio::awaitable<void> close() override
    {
        co_await directory_.close();
        ++script_.rsdClosed;
    }
    void abort() override
    {
        ++script_.rsdAborted;
        directory_.abort();
    }
    bridge::remote::RsdConnection& directory() override { return directory_; }
    bridge::netstack::TunnelInterface& tunnelInterface() override
    {
        throw bridge::BridgeFailure("ModeUnavailableError", "this directory is reached without a tunnel");
    }

private:
    static asio::awaitable<bridge::services::StreamSocket> dial(std::uint16_t port)
    {
        bridge::services::StreamSocket socket(co_await asio::this_coro::executor);
        const asio::ip::tcp::endpoint to(asio::ip::make_address("::1"), port);
        co_await socket.async_connect(asio::generic::stream_protocol::endpoint(to), asio::use_awaitable);
        co_return socket;
    }

    CoreDeviceScript& script_;
    bridge::remote::RsdConnection directory_;
};

class FakeCoreDevice final : public bridge::CoreDeviceClient {
public:
    explicit FakeCoreDevice(CoreDeviceScript& script) : script_(script) {}

    asio::awaitable<std::unique_ptr<bridge::TunnelService>> startTunnelProxy(bridge::BridgeLockdownClient& lockdown) override
    {
        if (script_.refuseProxy)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::InvalidService,
                                        "InvalidService for " + lockdown.udid());
        ++script_.proxiesStarted;
        std::unique_ptr<bridge::BridgeLockdownClient> connection;
        if (script_.realConnection)
            connection = co_await bridge::create_using_usbmux(lockdown.udid(), "USB");
        co_return std::make_unique<FakeProxy>(script_, std::move(connection));
    }

    asio::awaitable<bridge::TunnelResult> startTunnel(bridge::TunnelService& service) override
    {
        const int number = ++script_.tunnelsStarted;
        if ((script_.failTunnelsFrom > 0 && number >= script_.failTunnelsFrom) || number <= script_.failTunnelsUntil) {
            ++script_.tunnelsFailed;
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "the tunnel handshake was reset");
        }
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        auto& proxy = static_cast<FakeProxy&>(service);
        auto client = std::make_shared<FakeTunnelClient>(executor, script_);
        proxy.tunnel = client;
        if (proxy.connection())
            client->readFrom(*proxy.connection(), executor);
        co_return bridge::TunnelResult{"fd35:d15a:8b3c::1", 58783, client};
    }

    std::shared_ptr<bridge::DialPlane> makeDialPlane(bridge::TunnelClient&, const std::string&) override
    {
        return std::make_shared<FakeDialPlane>(script_);
    }

    std::shared_ptr<bridge::RsdConnection> makeRsd(bridge::DialPlane&, const std::string&, std::uint16_t) override
    {
        if (script_.wireRsdPort != 0)
            return std::make_shared<WireRsd>(script_);
        return std::make_shared<FakeRsd>(script_);
    }

private:
    CoreDeviceScript& script_;
};

} // namespace tavrin::test
