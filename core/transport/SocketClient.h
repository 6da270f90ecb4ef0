#pragma once
// The small blocking socket client that the usbmux exchanges and the phone tunnels need:
// connect with a time-out, whole-buffer send and receive, and a graceful close. Failures are
// SocketError exceptions carrying Winsock-style numbers.
#include "platform/socket.h"
#include "transport/LoopbackSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace transport {

// The most bytes one send or receive call moves.
inline constexpr std::size_t MaxBytesPerCall = 1048576;

// Starts the socket library once per process; throws SocketError("WSAStartup", code) on every
// call when that start failed.
void ensureWinsock();

// A blocking connection to the endpoint within the time-out, with send and receive time-outs
// set to the same value.
LoopbackSocket connectEndpoint(const platform::socket::Endpoint& endpoint, std::int32_t timeoutMs);
// The same to 127.0.0.1:port.
LoopbackSocket connectLoopback(std::uint16_t port, std::int32_t timeoutMs);

// True when a connection could be made (it is closed at once); never throws.
bool probeEndpoint(const platform::socket::Endpoint& endpoint, std::int32_t timeoutMs) noexcept;
bool probeLoopbackPort(std::uint16_t port, std::int32_t timeoutMs) noexcept;

std::string receiveExact(const LoopbackSocket& socket, std::size_t count);
void sendAll(const LoopbackSocket& socket, std::string_view bytes);
void setSocketTimeouts(const LoopbackSocket& socket, std::int32_t timeoutMs);

// Shuts down sending and waits up to the time-out for the peer to close; true when it did.
// The caller closes the socket afterwards.
bool closeGracefully(const LoopbackSocket& socket, std::int32_t timeoutMs);

} // namespace transport
