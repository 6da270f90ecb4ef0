#include "support/LoopbackTcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tavrin::test {

LoopbackTcpClient::LoopbackTcpClient(const char* source, int port, bool v6)
{
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    if (v6) {
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_addr = in6addr_loopback;
        target.sin6_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
        && ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

LoopbackTcpClient::~LoopbackTcpClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace tavrin::test
