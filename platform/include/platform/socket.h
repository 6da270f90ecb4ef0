#pragma once
// Stream sockets to local endpoints: loopback TCP and Unix-domain sockets. Every failure is a
// Winsock-style error number (10035 would block, 10054 reset, 10060 timed out, ...), so the
// client code and its messages read the same on every platform.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::socket {

using Handle = int;
inline constexpr Handle InvalidHandle = -1;

// Winsock error numbers that callers compare against.
enum WinsockError : int {
    Interrupted = 10004,
    InvalidArgument = 10022,
    WouldBlock = 10035,
    InProgress = 10036,
    AddressInUse = 10048,
    AddressNotAvailable = 10049,
    ConnectionAborted = 10053,
    ConnectionReset = 10054,
    NotConnected = 10057,
    Shutdown = 10058,
    TimedOut = 10060,
    ConnectionRefused = 10061,
    SystemCallFailure = 10107,
};

struct Endpoint {
    enum class Kind { Tcp4, Unix, Invalid };
    Kind kind = Kind::Invalid;
    std::uint32_t ipv4Address = 0; // host byte order
    std::uint16_t port = 0;
    std::string path;              // Unix-domain socket path

    static Endpoint loopback(std::uint16_t port);
    // Every IPv4 address of the machine (a listener or datagram socket bound to all of them).
    static Endpoint anyIpv4(std::uint16_t port);
    static Endpoint unixPath(std::string path);
    std::string describe() const;
};

// Result of a call that moves bytes: the byte count, or -1 with a Winsock-style error.
struct Transfer {
    long bytes = 0;
    int error = 0;
};

// The socket library's start; 0 when ready.
int startup();

// Each call returns 0 on success or a Winsock-style error number.
int open(const Endpoint& endpoint, Handle& handle);
int setBlocking(Handle handle, bool blocking);
// 0 when connected at once, WouldBlock while a non-blocking connect is pending, else the error.
int connectStart(Handle handle, const Endpoint& endpoint);
// Waits until a pending connect finishes; `ready` is false when the time-out passed first.
int waitWritable(Handle handle, int timeoutMs, bool& ready);
// The error the finished connect left on the socket (0 when it succeeded).
int pendingError(Handle handle, int& pending);
int setSendTimeout(Handle handle, int timeoutMs);
int setReceiveTimeout(Handle handle, int timeoutMs);
// A blocking transfer that runs into its socket time-out fails with TimedOut.
Transfer send(Handle handle, const void* data, std::size_t size);
Transfer receive(Handle handle, void* data, std::size_t size);
int shutdownSend(Handle handle);
// Ends both directions; wakes a thread blocked in accept or receive on the handle.
int shutdownBoth(Handle handle);
// Makes the next close reset the connection instead of finishing it.
int setResetOnClose(Handle handle);
void close(Handle handle);

// Server side, for local services and the simulated peers of the tests.
int listen(const Endpoint& endpoint, int backlog, Handle& handle);
// Binds an open stream socket (address reuse on, so a restart binds past TIME_WAIT; Linux still
// never lets a second listener share the port) and listens.
int bindAndListen(Handle handle, const Endpoint& endpoint, int backlog);
int accept(Handle listener, Handle& connection);
// Also gives the peer's IPv4 address (host byte order; 0 for other families).
int accept(Handle listener, Handle& connection, std::uint32_t& peerIpv4);

// Waits up to `timeoutMs` for the socket to become readable or writable; `ready` is true when
// the poll reported the socket, errors and hang-ups included.
int waitReadable(Handle handle, int timeoutMs, bool& ready);

// IPv4 datagram sockets (not inherited by child processes), for multicast discovery.
int openDatagram(Handle& handle);
// Binds with address reuse, so several discovery listeners may share a well-known port.
int bindDatagram(Handle handle, const Endpoint& endpoint);
// Joins `group` on the interface that owns `interfaceIpv4` (both host byte order).
int joinMulticastGroup(Handle handle, std::uint32_t group, std::uint32_t interfaceIpv4);
// The interface outgoing multicast datagrams leave by.
int setMulticastInterface(Handle handle, std::uint32_t interfaceIpv4);
// One datagram to an IPv4 address and port (host byte order).
Transfer sendDatagram(Handle handle, const void* data, std::size_t size, std::uint32_t ipv4, std::uint16_t port);
// One datagram and its IPv4 sender; a waiting-free socket with nothing queued reports 10035.
Transfer receiveDatagram(Handle handle, void* data, std::size_t size, std::uint32_t& senderIpv4,
                         std::uint16_t& senderPort);
// The local address the routing table picks to reach `peerIpv4` (a connected UDP socket's own
// address; nothing is sent).
int localAddressToward(std::uint32_t peerIpv4, std::uint32_t& localIpv4);

// Dotted IPv4 text to an address in host byte order; false when it is not one.
bool parseIpv4(const std::string& text, std::uint32_t& address);
std::string formatIpv4(std::uint32_t address);
// The port a TCP listener was bound to (useful after binding port 0).
int localPort(Handle handle, std::uint16_t& port);

} // namespace platform::socket
