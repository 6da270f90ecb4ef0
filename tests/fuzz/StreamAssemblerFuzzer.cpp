// The phone's byte stream as an attacker writes it: cut into reads of a size the input picks,
// through the packet assembler and the stream session.
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"
#include "platform/environment.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

// Millions of short sessions would otherwise fill the diagnostic log.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::env::set("TAVRIN_LOG_FILE", "/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t readSize = 1 + (std::size_t{data[0]} << 8 | data[1]);
    std::span<const std::uint8_t> stream(data + 2, size - 2);
    capture::QuickTimeSessionConfig config;
    config.audio = (data[0] & 1) != 0;
    config.stevenote = (data[1] & 1) != 0;
    capture::QuickTimeSession session(config);
    capture::QuickTimePacketAssembler assembler;
    while (!stream.empty()) {
        const std::span<const std::uint8_t> read = stream.first(std::min(readSize, stream.size()));
        stream = stream.subspan(read.size());
        try {
            for (const capture::QuickTimePacket& packet : assembler.push(read)) {
                session.handlePacket(packet);
            }
        } catch (const std::runtime_error&) {
            // A broken length word; the assembler is back at a packet boundary.
        }
    }
    session.stopMessages();
    session.videoRestartMessages();
    return 0;
}
