#include "sim/usbmux/PortService.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace tavrin::sim {
namespace {

bool sendAll(int socket, const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{socket, POLLOUT, 0};
            ::poll(&writable, 1, 1000);
            continue;
        }
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool deliver(int socket, const PortServiceOutput& output)
{
    return (output.bytes.empty() || sendAll(socket, output.bytes)) && !output.close;
}

} // namespace

void servePortService(int socket, PortService& service, const std::function<void()>& onRequest)
{
    if (!deliver(socket, service.opened()))
        return;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        pollfd watched[2] = {{socket, POLLIN, 0}, {service.unaskedDescriptor(), POLLIN, 0}};
        const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (count == 2 && (watched[1].revents & POLLIN) != 0 && !deliver(socket, service.unasked()))
            return;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return;
        if (onRequest)
            onRequest();
        if (!deliver(socket, service.received(std::span(buffer.data(), static_cast<std::size_t>(received)))))
            return;
    }
}

} // namespace tavrin::sim
