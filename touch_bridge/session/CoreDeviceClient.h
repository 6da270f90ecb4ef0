#pragma once
// What the touch session needs of the CoreDevice road's lower layers: the tunnel proxy started
// over lockdown, a TCP tunnel over it in userspace mode, the dial plane over the tunnel's
// network interface, and the service directory (RSD) reached through it. The session only
// drives these objects and watches the tunnel's reader tasks; the layers below implement them,
// and tests stand doubles in for them.
#include "session/BridgeLockdownClient.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// A connection the session closes the bounded way: close() is the orderly close (it may wait on
// the phone); abort() drops the underlying transport at once when that did not finish in time.
class RemoteClosable {
public:
    virtual ~RemoteClosable() = default;
    virtual asio::awaitable<void> close() = 0;
    virtual void abort() {}
};

// A service that carries a tunnel: the CoreDevice tunnel proxy on lockdown, or a RemotePairing
// tunnel service. Closing it kills the tunnel running over it.
class TunnelService : public RemoteClosable {};

// How one of the tunnel client's reader tasks stands.
struct TunnelReaderState {
    enum class End { Running, Cancelled, Failed, Eof };
    End end = End::Running;
    // Set when it failed.
    std::string failureType;
    std::string failureText;
};

inline constexpr std::string_view kSocketReaderTask = "_sock_read_task";
inline constexpr std::string_view kInterfaceReaderTask = "_tun_read_task";

// The client of one running tunnel: its userspace network interface and the two reader tasks
// (one reads the tunnel's socket, one feeds the interface). Their end means the tunnel died.
class TunnelClient {
public:
    virtual ~TunnelClient() = default;
    // The task named kSocketReaderTask or kInterfaceReaderTask; none when the client has none.
    virtual std::optional<TunnelReaderState> readerTask(std::string_view name) const = 0;
    // Returns once one of the reader tasks has ended; the caller bounds the wait.
    virtual asio::awaitable<void> waitReaderEnded() = 0;
    virtual bool hasUserspaceInterface() const = 0;
    // Whether the interface can dial in userspace (it takes a peer).
    virtual bool supportsUserspaceDial() const = 0;
    virtual void setPeer(const std::string& address) = 0;
    // Ends the tunnel, told of the failure passing through the tunnel's scope (none on a normal end).
    virtual asio::awaitable<void> exitTunnel(std::exception_ptr passing) = 0;
    // Cancels the interface reader task, waits for it and closes the interface.
    virtual asio::awaitable<void> closeInterface() = 0;
};

struct TunnelResult {
    std::string address; // the phone's side of the tunnel
    std::uint16_t rsdPort = 0;
    std::shared_ptr<TunnelClient> client;
};

// Connections to the phone's side of a tunnel, dialled in userspace.
class DialPlane : public RemoteClosable {
public:
    virtual asio::awaitable<void> open() = 0;
};

struct RsdPeer {
    std::string udid;
    std::string productType;
    std::string productVersion;
    std::map<std::string, std::uint16_t> services;
};

// The remote service directory inside a tunnel.
class RsdConnection : public RemoteClosable {
public:
    // The handshake: the phone's identity and its advertised services.
    virtual asio::awaitable<RsdPeer> open() = 0;
};

class CoreDeviceClient {
public:
    virtual ~CoreDeviceClient() = default;
    // Starts "com.apple.internal.devicecompute.CoreDeviceProxy" on the lockdown; the phone's
    // refusal is a DeviceFailure of kind InvalidService.
    virtual asio::awaitable<std::unique_ptr<TunnelService>> startTunnelProxy(BridgeLockdownClient& lockdown) = 0;
    // A TCP tunnel over the service, in userspace mode: no system network adapter, no root.
    virtual asio::awaitable<TunnelResult> startTunnel(TunnelService& service) = 0;
    virtual std::shared_ptr<DialPlane> makeDialPlane(TunnelClient& client, const std::string& address) = 0;
    virtual std::shared_ptr<RsdConnection> makeRsd(DialPlane& dialPlane, const std::string& address,
                                                   std::uint16_t port) = 0;
};

} // namespace bridge
