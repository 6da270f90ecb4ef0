#pragma once
// The receiver's AirPlay port as the wireless host's peers see it: a listening TCP socket whose
// connections are accepted and held until the server stops, so that the phones' addresses show
// in the host process's connection table.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace airplay_standin {

class PeerListeners {
public:
    PeerListeners() = default;
    ~PeerListeners();
    PeerListeners(const PeerListeners&) = delete;
    PeerListeners& operator=(const PeerListeners&) = delete;

    // Listens on the port on every IPv4 address; false (with `error` set) when it cannot.
    bool listen(std::uint16_t port, std::string& error);
    // Waits until a connection was accepted, at most `limit`; false when none came.
    bool awaitConnection(std::chrono::milliseconds limit);
    // Closes the listening sockets and every held connection.
    void close();

private:
    void acceptLoop(int listening);

    std::mutex mutex_;
    std::condition_variable accepted_;
    std::size_t acceptedCount_ = 0;
    std::atomic<bool> closing_{false};
    std::vector<std::thread> threads_;
    std::vector<int> held_;
};

} // namespace airplay_standin
