#pragma once
// What answers behind one port of the simulated phone's mux: it takes the host's bytes and says
// what the phone sends back, and whether the phone then closes the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavrin::sim {

struct MuxServiceOutput {
    std::vector<std::uint8_t> bytes;
    bool close = false;
};

class MuxPortService {
public:
    virtual ~MuxPortService() = default;
    // Right after the connection opened.
    virtual MuxServiceOutput opened() { return {}; }
    virtual MuxServiceOutput received(std::span<const std::uint8_t> bytes) = 0;
};

using MuxServiceFactory = std::function<std::unique_ptr<MuxPortService>()>;

// Sends back every byte it gets.
MuxServiceFactory echoService();
// Takes every byte and sends nothing.
MuxServiceFactory sinkService();
// Sends `count` bytes of a known pattern (byte i is i * 7 + 3) as soon as it opens.
MuxServiceFactory sourceService(std::size_t count);
std::uint8_t sourcePatternByte(std::size_t index);

} // namespace tavrin::sim
