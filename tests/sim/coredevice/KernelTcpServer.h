#pragma once
// A service of the simulated phone on a kernel TCP socket at its tunnel address: each accepted
// connection is handed to `serve` on a thread of its own. Ends (closing every connection) when
// destroyed.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::sim {

class KernelTcpServer {
public:
    using Handler = std::function<void(int connection)>;

    // Port 0 picks a free one.
    KernelTcpServer(const std::string& address, std::uint16_t port, Handler serve);
    ~KernelTcpServer();
    KernelTcpServer(const KernelTcpServer&) = delete;
    KernelTcpServer& operator=(const KernelTcpServer&) = delete;

    bool ready() const { return listener_ >= 0; }
    std::uint16_t port() const { return port_; }
    // The peer addresses of the connections accepted so far.
    std::vector<std::string> peers() const;

private:
    void acceptLoop();

    Handler serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::vector<int> connections_;
    std::vector<std::thread> servers_;
    std::vector<std::string> peers_;
};

// Echoes every byte until the client ends its direction, then ends its own.
void echoConnection(int connection);

} // namespace tavrin::sim
