#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::socket {
namespace {

// The one translation from errno to the Winsock numbers the rest of the project speaks. On a
// blocking socket with a time-out, EAGAIN means the time-out passed, which Winsock reports as
// WSAETIMEDOUT.
int winsockError(int errnoValue, bool blockingTransfer = false)
{
    switch (errnoValue) {
    case 0: return 0;
    case EINTR: return Interrupted;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return InvalidArgument;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case EAGAIN: return blockingTransfer ? TimedOut : WouldBlock;
    case EINPROGRESS: return WouldBlock;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return AddressInUse;
    case EADDRNOTAVAIL: return AddressNotAvailable;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return ConnectionAborted;
    case ECONNRESET: return ConnectionReset;
    case EPIPE: return ConnectionReset;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return NotConnected;
    case ESHUTDOWN: return Shutdown;
    case ETIMEDOUT: return TimedOut;
    case ECONNREFUSED: return ConnectionRefused;
    // A Unix-socket path with nothing behind it is, for a client, a refused connection.
    case ENOENT: return ConnectionRefused;
    case ENOTDIR: return ConnectionRefused;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return SystemCallFailure;
    }
}

int lastError(bool blockingTransfer = false)
{
    return winsockError(errno, blockingTransfer);
}

// A transfer's error: EAGAIN is a time-out on a blocking socket, "would block" on a
// non-blocking one, as Winsock reports them.
int transferError(Handle handle)
{
    const int saved = errno;
    const int flags = saved == EAGAIN ? ::fcntl(handle, F_GETFL) : 0;
    return winsockError(saved, flags >= 0 && (flags & O_NONBLOCK) == 0);
}

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

bool toSocketAddress(const Endpoint& endpoint, SocketAddress& address)
{
    if (endpoint.kind == Endpoint::Kind::Tcp4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(endpoint.port);
        in.sin_addr.s_addr = htonl(endpoint.ipv4Address);
        std::memcpy(&address.storage, &in, sizeof in);
        address.length = sizeof in;
        return true;
    }
    if (endpoint.kind == Endpoint::Kind::Unix) {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        if (endpoint.path.empty() || endpoint.path.size() >= sizeof un.sun_path)
            return false;
        std::memcpy(un.sun_path, endpoint.path.data(), endpoint.path.size());
        std::memcpy(&address.storage, &un, sizeof un);
        address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + endpoint.path.size() + 1);
        return true;
    }
    return false;
}

int setTimeoutOption(Handle handle, int option, int timeoutMs)
{
    timeval value{};
    if (timeoutMs > 0) {
        value.tv_sec = timeoutMs / 1000;
        value.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    }
    return ::setsockopt(handle, SOL_SOCKET, option, &value, sizeof value) == 0 ? 0 : lastError();
}

} // namespace

Endpoint Endpoint::loopback(std::uint16_t port)
{
    Endpoint endpoint;
    endpoint.kind = Kind::Tcp4;
    endpoint.ipv4Address = INADDR_LOOPBACK;
    endpoint.port = port;
    return endpoint;
}

Endpoint Endpoint::unixPath(std::string path)
{
    Endpoint endpoint;
    endpoint.kind = Kind::Unix;
    endpoint.path = std::move(path);
    return endpoint;
}

Endpoint Endpoint::anyIpv4(std::uint16_t port)
{
    Endpoint endpoint;
    endpoint.kind = Kind::Tcp4;
    endpoint.ipv4Address = INADDR_ANY;
    endpoint.port = port;
    return endpoint;
}

std::string Endpoint::describe() const
{
    if (kind == Kind::Unix)
        return "UNIX:" + path;
    if (kind == Kind::Tcp4)
        return formatIpv4(ipv4Address) + ":" + std::to_string(port);
    return "invalid";
}

int startup()
{
    return 0;
}

int open(const Endpoint& endpoint, Handle& handle)
{
    handle = InvalidHandle;
    int family = AF_INET;
    if (endpoint.kind == Endpoint::Kind::Unix)
        family = AF_UNIX;
    else if (endpoint.kind != Endpoint::Kind::Tcp4)
        return 10047;
    const int created = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (created < 0)
        return lastError();
    handle = created;
    return 0;
}

int setBlocking(Handle handle, bool blocking)
{
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0)
        return lastError();
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, wanted) == 0 ? 0 : lastError();
}

int connectStart(Handle handle, const Endpoint& endpoint)
{
    SocketAddress address;
    if (!toSocketAddress(endpoint, address))
        return AddressNotAvailable;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
        return 0;
    // A Unix-domain listener with a full backlog answers EAGAIN: nothing is pending then, the
    // connection was turned away, as Winsock reports a full TCP backlog.
    if (errno == EAGAIN)
        return ConnectionRefused;
    return lastError();
}

int waitWritable(Handle handle, int timeoutMs, bool& ready)
{
    ready = false;
    pollfd entry{handle, POLLOUT, 0};
    const int result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (result < 0)
        return lastError();
    ready = result > 0;
    return 0;
}

int pendingError(Handle handle, int& pending)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &length) != 0)
        return lastError();
    pending = winsockError(value);
    return 0;
}

int setSendTimeout(Handle handle, int timeoutMs)
{
    return setTimeoutOption(handle, SO_SNDTIMEO, timeoutMs);
}

int setReceiveTimeout(Handle handle, int timeoutMs)
{
    return setTimeoutOption(handle, SO_RCVTIMEO, timeoutMs);
}

Transfer send(Handle handle, const void* data, std::size_t size)
{
    const ssize_t sent = ::send(handle, data, size, MSG_NOSIGNAL);
    if (sent < 0)
        return {-1, transferError(handle)};
    return {static_cast<long>(sent), 0};
}

Transfer receive(Handle handle, void* data, std::size_t size)
{
    const ssize_t received = ::recv(handle, data, size, 0);
    if (received < 0)
        return {-1, transferError(handle)};
    return {static_cast<long>(received), 0};
}

int shutdownSend(Handle handle)
{
    return ::shutdown(handle, SHUT_WR) == 0 ? 0 : lastError();
}

int shutdownBoth(Handle handle)
{
    return ::shutdown(handle, SHUT_RDWR) == 0 ? 0 : lastError();
}

int setResetOnClose(Handle handle)
{
    linger value{1, 0};
    return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : lastError();
}

void close(Handle handle)
{
    if (handle != InvalidHandle)
        ::close(handle);
}

int listen(const Endpoint& endpoint, int backlog, Handle& handle)
{
    SocketAddress address;
    if (!toSocketAddress(endpoint, address))
        return AddressNotAvailable;
    if (const int error = open(endpoint, handle); error != 0)
        return error;
    if (const int error = bindAndListen(handle, endpoint, backlog); error != 0) {
        close(handle);
        handle = InvalidHandle;
        return error;
    }
    return 0;
}

int bindAndListen(Handle handle, const Endpoint& endpoint, int backlog)
{
    SocketAddress address;
    if (!toSocketAddress(endpoint, address))
        return AddressNotAvailable;
    if (endpoint.kind == Endpoint::Kind::Tcp4) {
        const int reuse = 1;
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0
        || ::listen(handle, backlog) != 0)
        return lastError();
    return 0;
}

int accept(Handle listener, Handle& connection)
{
    connection = InvalidHandle;
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return lastError();
    connection = accepted;
    return 0;
}

int accept(Handle listener, Handle& connection, std::uint32_t& peerIpv4)
{
    connection = InvalidHandle;
    peerIpv4 = 0;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (accepted < 0)
        return lastError();
    if (peer.ss_family == AF_INET)
        peerIpv4 = ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr);
    connection = accepted;
    return 0;
}

int waitReadable(Handle handle, int timeoutMs, bool& ready)
{
    ready = false;
    pollfd entry{handle, POLLIN, 0};
    const int result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (result < 0)
        return lastError();
    ready = result > 0;
    return 0;
}

int openDatagram(Handle& handle)
{
    handle = InvalidHandle;
    const int created = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created < 0)
        return lastError();
    handle = created;
    return 0;
}

int bindDatagram(Handle handle, const Endpoint& endpoint)
{
    SocketAddress address;
    if (endpoint.kind != Endpoint::Kind::Tcp4 || !toSocketAddress(endpoint, address))
        return AddressNotAvailable;
    const int reuse = 1;
    if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        return lastError();
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return lastError();
    return 0;
}

int joinMulticastGroup(Handle handle, std::uint32_t group, std::uint32_t interfaceIpv4)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceIpv4);
    return ::setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0 ? 0 : lastError();
}

int setMulticastInterface(Handle handle, std::uint32_t interfaceIpv4)
{
    in_addr address{htonl(interfaceIpv4)};
    return ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0 ? 0 : lastError();
}

Transfer sendDatagram(Handle handle, const void* data, std::size_t size, std::uint32_t ipv4, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipv4);
    address.sin_port = htons(port);
    const ssize_t sent =
        ::sendto(handle, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0)
        return {-1, transferError(handle)};
    return {static_cast<long>(sent), 0};
}

Transfer receiveDatagram(Handle handle, void* data, std::size_t size, std::uint32_t& senderIpv4,
                         std::uint16_t& senderPort)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const ssize_t received = ::recvfrom(handle, data, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    if (received < 0)
        return {-1, transferError(handle)};
    if (address.sin_family != AF_INET)
        return {-1, InvalidArgument};
    senderIpv4 = ntohl(address.sin_addr.s_addr);
    senderPort = ntohs(address.sin_port);
    return {static_cast<long>(received), 0};
}

int localAddressToward(std::uint32_t peerIpv4, std::uint32_t& localIpv4)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return lastError();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(peerIpv4);
    peer.sin_port = htons(9); // the discard port; a UDP connect only picks the route
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int error = 0;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        error = lastError();
    ::close(probe);
    if (error == 0)
        localIpv4 = ntohl(local.sin_addr.s_addr);
    return error;
}

bool parseIpv4(const std::string& text, std::uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

std::string formatIpv4(std::uint32_t address)
{
    in_addr value{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

int localPort(Handle handle, std::uint16_t& port)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return lastError();
    port = ntohs(address.sin_port);
    return 0;
}

} // namespace platform::socket
