// A stand-in of the wireless host for the peer tests: listens on the ports it is given
// ("v4:5001", "v6:7001" - an IPv6 socket that takes IPv4 clients too), accepts and holds every
// connection, prints "listening" once and "accepted" per connection, and ends with its input.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int listenOn(const std::string& listenAddress)
{
    const bool v6 = listenAddress.rfind("v6:", 0) == 0;
    const int port = std::stoi(listenAddress.substr(3));
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const int no = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int bound = -1;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, 16) != 0) {
        std::perror(listenAddress.c_str());
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
    for (int i = 1; i < argc; ++i)
        watched.push_back({listenOn(argv[i]), POLLIN, 0});
    std::vector<int> held;
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0)
            return 1;
        if (watched[0].revents != 0) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return 0;
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            const int connection = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                held.push_back(connection);
                std::printf("accepted\n");
                std::fflush(stdout);
            }
        }
    }
}
