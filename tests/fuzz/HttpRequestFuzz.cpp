// Any bytes from a peer through the renderer's HTTP reader over a connected socket pair: a
// request is read or refused, never a crash or a read past what arrived.
#include "HttpRequestReader.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wireless_host::dlna;
    if (size > 200000)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const int sendBuffer = 1 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &sendBuffer, sizeof sendBuffer);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t sent = ::send(pair[1], data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0)
            break;
        written += static_cast<std::size_t>(sent);
    }
    ::shutdown(pair[1], SHUT_WR);
    platform::socket::setBlocking(pair[0], false);
    RendererOptions options;
    options.requestTimeout = std::chrono::milliseconds(200);
    options.sendTimeout = std::chrono::milliseconds(200);
    std::atomic<bool> stopping{false};
    if (const auto request = readHttpRequest(pair[0], stopping, options)) {
        if (request->body.size() > kBodyLimit || request->method.size() > size || request->target.size() > size)
            std::abort();
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
