#pragma once
// The two ends of HTTP on the loopback that tests and benchmarks of servers need: one request on
// a connection of its own, and a listener that takes every request sent to it (event callbacks).
#include "platform/socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrin::test {

// Sends `request` on a new connection to 127.0.0.1:`port` and returns what came back before the
// server closed it (empty when the connection failed). Each send and receive is bounded by `limit`.
std::string requestOnce(std::uint16_t port, std::string_view request,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

// Accepts connections on an ephemeral loopback port and reads each until the peer closes it;
// keeps every request whole, in arrival order, unless told only to count them.
class RequestListener {
public:
    explicit RequestListener(bool keepRequests = true);
    ~RequestListener();
    RequestListener(const RequestListener&) = delete;
    RequestListener& operator=(const RequestListener&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits up to 10 s for the index-th request; empty when it did not come.
    std::string request(std::size_t index);
    std::size_t count();

private:
    void run();

    const bool keep_;
    platform::socket::Handle listener_ = platform::socket::InvalidHandle;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::size_t count_ = 0;
    std::thread thread_;
};

} // namespace tavrin::test
