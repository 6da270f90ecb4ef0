/*
 * Opens, uses and closes blocking stream sockets on top of the platform socket calls.
 * connectEndpoint is the root of the connect and probe functions: it starts the library, connects
 * in non-blocking mode to bound the wait, then returns a blocking socket with time-outs set.
 * receiveExact and sendAll loop over partial transfers, and closeGracefully drains what the peer
 * still sends. Errors from the platform calls become SocketError, except in the probes and the
 * close, which answer with a bool.
 */
#include "transport/SocketClient.h"

#include "transport/SocketError.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace transport {
namespace sock = platform::socket;

namespace {

int startupResult()
{
    // The result is stored rather than thrown inside call_once, because an exception there would
    // leave the flag unset and run the startup again.
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = sock::startup(); });
    return result;
}

void check(int error, const char* operation)
{
    if (error != 0)
        throw SocketError(operation, error);
}

} // namespace

void ensureWinsock()
{
    check(startupResult(), "WSAStartup");
}

LoopbackSocket connectEndpoint(const sock::Endpoint& endpoint, std::int32_t timeoutMs)
{
    if (timeoutMs < 1)
        throw SocketError("connect timeout must be positive", sock::InvalidArgument);
    ensureWinsock();

    sock::Handle handle = sock::InvalidHandle;
    check(sock::open(endpoint, handle), "socket");
    // The handle is wrapped before the next check can throw.
    LoopbackSocket socket(handle);

    // A blocking connect could outlast timeoutMs, so the wait is moved to waitWritable.
    check(sock::setBlocking(handle, false), "ioctlsocket");
    const int started = sock::connectStart(handle, endpoint);
    if (started != 0 && started != sock::WouldBlock && started != sock::InProgress)
        throw SocketError("connect", started);
    if (started != 0) {
        bool ready = false;
        check(sock::waitWritable(handle, timeoutMs, ready), "select");
        if (!ready)
            throw SocketError("connect timeout", sock::TimedOut);
        // A socket also turns writable when its connect has failed, so the pending error decides
        // whether the connection stands.
        int pending = 0;
        check(sock::pendingError(handle, pending), "getsockopt");
        if (pending != 0)
            throw SocketError("connect", pending);
    }
    // receiveExact and sendAll treat a would-block result as a failure, so they need the blocking
    // mode back.
    check(sock::setBlocking(handle, true), "ioctlsocket");
    setSocketTimeouts(socket, timeoutMs);
    return socket;
}

LoopbackSocket connectLoopback(std::uint16_t port, std::int32_t timeoutMs)
{
    return connectEndpoint(sock::Endpoint::loopback(port), timeoutMs);
}

bool probeEndpoint(const sock::Endpoint& endpoint, std::int32_t timeoutMs) noexcept
{
    // Every exception counts as "not reachable", including the one for a time-out below 1 ms,
    // where no connection is tried.
    try {
        connectEndpoint(endpoint, timeoutMs);
        return true;
    } catch (...) {
        return false;
    }
}

bool probeLoopbackPort(std::uint16_t port, std::int32_t timeoutMs) noexcept
{
    return probeEndpoint(sock::Endpoint::loopback(port), timeoutMs);
}

std::string receiveExact(const LoopbackSocket& socket, std::size_t count)
{
    std::string bytes;
    if (count == 0)
        return bytes;
    bytes.resize(count);
    std::size_t received = 0;
    while (received < count) {
        // A count of 2500000 asks for at most 1048576 bytes, then, if each call is filled, 1048576
        // and 402848.
        const std::size_t piece = std::min(count - received, MaxBytesPerCall);
        const sock::Transfer result = sock::receive(socket.handle(), bytes.data() + received, piece);
        if (result.bytes < 0)
            throw SocketError("recv", result.error);
        // Zero bytes means the peer closed early; what was already received is dropped with the
        // exception.
        if (result.bytes == 0)
            throw SocketError("receive closed", sock::ConnectionReset);
        received += static_cast<std::size_t>(result.bytes);
    }
    return bytes;
}

void sendAll(const LoopbackSocket& socket, std::string_view bytes)
{
    std::size_t sent = 0;
    // An empty buffer makes no send call at all.
    while (sent < bytes.size()) {
        const std::size_t piece = std::min(bytes.size() - sent, MaxBytesPerCall);
        const sock::Transfer result = sock::send(socket.handle(), bytes.data() + sent, piece);
        if (result.bytes < 0)
            throw SocketError("send", result.error);
        if (result.bytes == 0)
            throw SocketError("send closed", sock::ConnectionReset);
        sent += static_cast<std::size_t>(result.bytes);
    }
}

void setSocketTimeouts(const LoopbackSocket& socket, std::int32_t timeoutMs)
{
    check(sock::setReceiveTimeout(socket.handle(), timeoutMs), "setsockopt");
    check(sock::setSendTimeout(socket.handle(), timeoutMs), "setsockopt");
}

bool closeGracefully(const LoopbackSocket& socket, std::int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (!socket.valid())
        return true;
    if (timeoutMs < 1)
        return false;
    const int shutdownError = sock::shutdownSend(socket.handle());
    // If sending is already down or the connection is gone, reading can still show how the peer
    // ended.
    if (shutdownError != 0 && shutdownError != sock::NotConnected && shutdownError != sock::Shutdown)
        return false;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    auto remaining = remainingMs();
    if (remaining < 1)
        return false;
    char discard[512];
    for (;;) {
        // With 250 ms and a silent peer the slices are about 100, 100 and 50 ms. The socket keeps
        // the last slice as its receive time-out.
        if (sock::setReceiveTimeout(socket.handle(), static_cast<int>(std::min<long long>(remaining, 100))) != 0)
            return false;
        const sock::Transfer result = sock::receive(socket.handle(), discard, sizeof discard);
        if (result.bytes == 0)
            return true;
        // A reset or a lost connection also means the peer is gone, so it counts as closed; a
        // slice that ran out just loops.
        if (result.bytes < 0 && result.error != sock::TimedOut && result.error != sock::WouldBlock)
            return result.error == sock::ConnectionReset || result.error == sock::NotConnected;
        // Checked after received data too, so a peer that keeps sending cannot hold the loop past
        // the deadline.
        remaining = remainingMs();
        if (remaining < 1)
            return false;
    }
}

} // namespace transport
