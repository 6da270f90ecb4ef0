#pragma once
// A real proxy between the image download and its hosts: tinyproxy (HTTP CONNECT) or microsocks
// (SOCKS5). Each sends its outgoing connections from an address of its own, so a host's request
// log shows which requests came through which proxy.
#include "platform/process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::test {

class DdiProxyServer {
public:
    enum class Kind { HttpConnect, Socks5 };
    struct Options {
        Kind kind = Kind::HttpConnect;
        std::string listen;   // address the proxy listens on
        int port = 0;
        std::string outgoing; // address its connections to the hosts come from
        // HTTP CONNECT only: the one port it tunnels to (nothing: every port).
        std::optional<int> onlyConnectPort;
    };

    DdiProxyServer(const std::filesystem::path& folder, Options options);
    ~DdiProxyServer();
    DdiProxyServer(const DdiProxyServer&) = delete;
    DdiProxyServer& operator=(const DdiProxyServer&) = delete;

    bool started() const { return started_; }
    // "http://ADDR:PORT" or "socks5h://ADDR:PORT".
    std::string url() const;
    const std::string& outgoing() const { return options_.outgoing; }

private:
    Options options_;
    std::unique_ptr<platform::process::Process> process_;
    bool started_ = false;
};

// Whether something accepts TCP connections at address:port within `limit`.
bool waitForTcpListener(const std::string& address, int port, std::chrono::milliseconds limit);

} // namespace tavrin::test
