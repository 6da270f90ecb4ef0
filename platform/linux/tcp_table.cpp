#include "platform/tcp_table.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace platform::net {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The inodes of the sockets among the process's open files.
std::optional<std::unordered_set<std::uint64_t>> socketInodesOf(std::uint32_t processId)
{
    const std::string dirPath = "/proc/" + std::to_string(processId) + "/fd";
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return std::nullopt;
    std::unordered_set<std::uint64_t> inodes;
    constexpr std::string_view prefix = "socket:[";
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::string_view link(target, static_cast<std::size_t>(length));
        if (!link.starts_with(prefix) || !link.ends_with(']'))
            continue;
        inodes.insert(std::stoull(std::string(link.substr(prefix.size(), link.size() - prefix.size() - 1))));
    }
    ::closedir(dir);
    return inodes;
}

bool sendDumpRequest(int fd, IpFamily family)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = family == IpFamily::V4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        == static_cast<ssize_t>(sizeof message);
}

TcpConnection connectionOf(const inet_diag_msg& row)
{
    TcpConnection connection;
    connection.localPort = ntohs(row.id.idiag_sport);
    connection.remotePort = ntohs(row.id.idiag_dport);
    connection.established = row.idiag_state == TCP_ESTABLISHED;
    char text[INET6_ADDRSTRLEN] = {};
    if (row.idiag_family == AF_INET) {
        ::inet_ntop(AF_INET, row.id.idiag_dst, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET6, row.id.idiag_dst, text, sizeof text);
        connection.remoteScopeId = row.id.idiag_if;
    }
    connection.remoteAddress = text;
    return connection;
}

} // namespace

std::optional<std::vector<TcpConnection>> tcpConnectionsOfProcess(std::uint32_t processId, IpFamily family,
                                                                  std::size_t maxTableBytes)
{
    const auto inodes = socketInodesOf(processId);
    if (!inodes)
        return std::nullopt;
    const Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0 || !sendDumpRequest(fd.get(), family))
        return std::nullopt;

    std::vector<TcpConnection> connections;
    std::size_t received = 0;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t length = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (length <= 0)
            return std::nullopt;
        received += static_cast<std::size_t>(length);
        if (received > maxTableBytes)
            return std::nullopt;
        int remaining = static_cast<int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return connections;
            if (header->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            inet_diag_msg row;
            std::memcpy(&row, NLMSG_DATA(header), sizeof row);
            if (inodes->contains(row.idiag_inode))
                connections.push_back(connectionOf(row));
        }
    }
}

std::optional<std::uint32_t> tcpSocketOwner(IpFamily family, const std::string& localAddress, std::uint16_t localPort,
                                            const std::string& remoteAddress, std::uint16_t remotePort)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    const int af = family == IpFamily::V4 ? AF_INET : AF_INET6;
    if (::inet_pton(af, localAddress.c_str(), message.request.id.idiag_src) != 1
        || ::inet_pton(af, remoteAddress.c_str(), message.request.id.idiag_dst) != 1)
        return std::nullopt;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<std::uint8_t>(af);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(localPort);
    message.request.id.idiag_dport = htons(remotePort);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t length = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (length <= 0)
        return std::nullopt;
    int remaining = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        inet_diag_msg row;
        std::memcpy(&row, NLMSG_DATA(header), sizeof row);
        return row.idiag_uid;
    }
    return std::nullopt;
}

std::uint32_t effectiveUserId()
{
    return ::geteuid();
}

} // namespace platform::net
