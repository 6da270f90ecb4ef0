// Hostile bytes on the CoreDevice tunnel's stream: the handshake record, its answer's JSON, then
// packets, fed in pieces whose sizes the input's first byte picks. Bad input is a failure, never
// a crash or an endless loop.
#include "BridgeErrors.h"
#include "tunnel/TunnelFraming.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = data[0] % 64 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    bridge::tunnel::TunnelStreamReader reader;
    bool answered = false;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            reader.feed(bytes.subspan(at, std::min(step, bytes.size() - at)));
            if (!answered) {
                const auto record = reader.nextHandshakeRecord();
                if (!record)
                    continue;
                answered = true;
                try {
                    bridge::tunnel::parseTunnelHandshakeResponse(*record);
                } catch (const bridge::BridgeFailure&) {
                }
            }
            while (reader.nextPacket()) {
            }
        }
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
