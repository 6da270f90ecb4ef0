#pragma once
// The far end of a PipeChannel's pipe in the tests and the benchmark: a connected pair whose
// reader can hold off (the hub stalls), drain everything, or close (the hub goes away).
#include "HubProtocol.h"

#include "platform/named_pipe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wireless_host_test {

class ChannelPeer {
public:
    ChannelPeer();
    ~ChannelPeer();

    platform::pipe::PipeConnection& hostEnd() { return hostEnd_; }
    // Starts reading (and keeps reading until the end).
    void drain();
    // Closes the far end: the host's next write fails.
    void close();
    // Waits until `count` messages have been read.
    bool waitForMessages(std::size_t count, std::chrono::milliseconds limit);
    std::vector<HubMessageHeader> headers();
    std::uint64_t payloadBytes() const { return payloadBytes_; }

private:
    void read();

    platform::pipe::PipeConnection hostEnd_;
    platform::pipe::PipeConnection hubEnd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool draining_ = false;
    bool closing_ = false;
    std::vector<HubMessageHeader> headers_;
    std::atomic<std::uint64_t> payloadBytes_{0};
    std::thread reader_;
};

} // namespace wireless_host_test
