#include "PeerListener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace airplay_standin {

PeerListeners::~PeerListeners()
{
    close();
}

bool PeerListeners::listen(std::uint16_t port, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        error = "port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    std::lock_guard lock(mutex_);
    held_.push_back(fd);
    threads_.emplace_back([this, fd] { acceptLoop(fd); });
    return true;
}

void PeerListeners::acceptLoop(int listening)
{
    // Looks at the closing flag between short waits, so close() never waits long for it.
    while (!closing_.load()) {
        pollfd watched{listening, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0 || (watched.revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(mutex_);
        held_.push_back(connection);
        ++acceptedCount_;
        accepted_.notify_all();
    }
}

bool PeerListeners::awaitConnection(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return accepted_.wait_for(lock, limit, [this] { return acceptedCount_ > 0; });
}

void PeerListeners::close()
{
    closing_.store(true);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    for (const int fd : held_)
        ::close(fd);
    held_.clear();
}

} // namespace airplay_standin
