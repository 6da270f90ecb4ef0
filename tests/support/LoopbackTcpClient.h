#pragma once
// A TCP connection that a test holds open to a server on loopback, from a chosen loopback source
// address, so the server's connection table shows that address as its peer.
namespace tavrin::test {

class LoopbackTcpClient {
public:
    // IPv4 from `source` (127.0.0.x) to 127.0.0.1:port, or IPv6 from ::1 to [::1]:port.
    LoopbackTcpClient(const char* source, int port, bool v6 = false);
    ~LoopbackTcpClient();
    LoopbackTcpClient(const LoopbackTcpClient&) = delete;
    LoopbackTcpClient& operator=(const LoopbackTcpClient&) = delete;

    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

} // namespace tavrin::test
