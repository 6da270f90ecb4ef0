#include "platform/process_info.h"
#include "platform/tcp_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::size_t Limit = 8u * 1024u * 1024u;

// A loopback listener and one connection to it, all held by this process.
struct LoopbackPair {
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair()
    {
        ::close(server);
        ::close(client);
        ::close(listener);
    }

    int listener = -1;
    int client = -1;
    int server = -1;
    std::uint16_t port = 0;
    bool connected = false;
};

TEST(TcpTable, ListsTheConnectionsThisProcessHolds)
{
    const LoopbackPair pair;
    ASSERT_TRUE(pair.connected);
    const auto connections =
        platform::net::tcpConnectionsOfProcess(platform::currentProcessId(), platform::net::IpFamily::V4, Limit);
    ASSERT_TRUE(connections.has_value());
    const auto accepted = std::find_if(connections->begin(), connections->end(), [&](const auto& connection) {
        return connection.localPort == pair.port && connection.established;
    });
    ASSERT_NE(accepted, connections->end());
    EXPECT_EQ(accepted->remoteAddress, "127.0.0.1");
    EXPECT_EQ(accepted->remoteScopeId, 0u);
    const bool listening = std::any_of(connections->begin(), connections->end(), [&](const auto& connection) {
        return connection.localPort == pair.port && !connection.established;
    });
    EXPECT_TRUE(listening);
}

TEST(TcpTable, ATableAboveTheLimitOrAnUnknownProcessGivesNothing)
{
    const LoopbackPair pair;
    EXPECT_FALSE(platform::net::tcpConnectionsOfProcess(platform::currentProcessId(), platform::net::IpFamily::V4, 16));
    EXPECT_FALSE(platform::net::tcpConnectionsOfProcess(0x7FFFFFF0u, platform::net::IpFamily::V6, Limit));
}

} // namespace
