#include "support/LineReader.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace tavrin::test {

std::optional<std::string> LineReader::next(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0)
            return std::nullopt;
        pollfd ready{fd_, POLLIN, 0};
        const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t read = ::read(fd_, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(read));
    }
}

} // namespace tavrin::test
