#include "support/LoopbackHttp.h"

namespace tavrin::test {

namespace sock = platform::socket;

std::string requestOnce(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit)
{
    sock::Handle client = sock::InvalidHandle;
    if (sock::open(sock::Endpoint::loopback(port), client) != 0)
        return {};
    const int limitMs = static_cast<int>(limit.count());
    sock::setSendTimeout(client, limitMs);
    sock::setReceiveTimeout(client, limitMs);
    std::string answer;
    if (sock::connectStart(client, sock::Endpoint::loopback(port)) == 0 &&
        sock::send(client, request.data(), request.size()).bytes == static_cast<long>(request.size())) {
        char buffer[4096];
        for (;;) {
            const auto got = sock::receive(client, buffer, sizeof buffer);
            if (got.bytes <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got.bytes));
        }
    }
    sock::close(client);
    return answer;
}

RequestListener::RequestListener(bool keepRequests) : keep_(keepRequests)
{
    sock::listen(sock::Endpoint::loopback(0), 64, listener_);
    sock::localPort(listener_, port_);
    thread_ = std::thread([this] { run(); });
}

RequestListener::~RequestListener()
{
    stop_ = true;
    thread_.join();
    sock::close(listener_);
}

std::string RequestListener::request(std::size_t index)
{
    std::unique_lock lock(lock_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() > index; });
    return requests_.size() > index ? requests_[index] : std::string();
}

std::size_t RequestListener::count()
{
    std::lock_guard lock(lock_);
    return count_;
}

void RequestListener::run()
{
    while (!stop_) {
        bool ready = false;
        if (sock::waitReadable(listener_, 50, ready) != 0 || !ready)
            continue;
        sock::Handle connection = sock::InvalidHandle;
        if (sock::accept(listener_, connection) != 0)
            continue;
        sock::setReceiveTimeout(connection, 5000);
        std::string text;
        char buffer[4096];
        for (;;) {
            const auto got = sock::receive(connection, buffer, sizeof buffer);
            if (got.bytes <= 0)
                break;
            if (keep_)
                text.append(buffer, static_cast<std::size_t>(got.bytes));
        }
        sock::close(connection);
        std::lock_guard lock(lock_);
        ++count_;
        if (keep_)
            requests_.push_back(std::move(text));
        arrived_.notify_all();
    }
}

} // namespace tavrin::test
