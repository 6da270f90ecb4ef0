#include "sim/coredevice/KernelTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::sim {

KernelTcpServer::KernelTcpServer(const std::string& address, std::uint16_t port, Handler serve)
    : serve_(std::move(serve))
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(port);
    socklen_t size = sizeof local;
    // The device's address may still be on its way in when the server starts.
    const int on = 1;
    if (listener >= 0) {
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
        // A server started again on its fixed port (RSD's) binds past the last one's connections.
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (listener < 0 || ::inet_pton(AF_INET6, address.c_str(), &local.sin6_addr) != 1
        || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    listener_ = listener;
    port_ = ntohs(local.sin6_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

KernelTcpServer::~KernelTcpServer()
{
    if (listener_ < 0)
        return;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard guard(lock_);
        for (const int connection : connections_)
            ::shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& server : servers_)
        server.join();
    for (const int connection : connections_)
        ::close(connection);
}

std::vector<std::string> KernelTcpServer::peers() const
{
    std::lock_guard guard(lock_);
    return peers_;
}

void KernelTcpServer::acceptLoop()
{
    for (;;) {
        sockaddr_in6 peer{};
        socklen_t size = sizeof peer;
        const int connection = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &peer.sin6_addr, text, sizeof text);
        std::lock_guard guard(lock_);
        peers_.emplace_back(text);
        connections_.push_back(connection);
        servers_.emplace_back([this, connection] { serve_(connection); });
    }
}

void echoConnection(int connection)
{
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t count = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        ssize_t sent = 0;
        while (sent < count) {
            const ssize_t part = ::send(connection, buffer.data() + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
            if (part <= 0)
                return;
            sent += part;
        }
    }
    ::shutdown(connection, SHUT_WR);
}

} // namespace tavrin::sim
