#pragma once
// Every packet the host sends on the bulk OUT endpoint, each built whole and sized exactly.
#include <cstdint>
#include <vector>

namespace capture {

std::vector<std::uint8_t> buildPingPacket();
std::vector<std::uint8_t> buildAsynPacket(std::uint32_t subtype, std::uint64_t id);
std::vector<std::uint8_t> buildAsynPacketWithPayload(std::uint32_t subtype, std::uint64_t id,
                                                     std::vector<std::uint8_t>&& payload);
// Grants the phone one more video frame on its video clock.
std::vector<std::uint8_t> buildNeedPacket(std::uint64_t deviceVideoClock);

std::vector<std::uint8_t> buildEmptyReply(std::uint64_t correlationId);
std::vector<std::uint8_t> buildClockReply(std::uint64_t correlationId, std::uint64_t clock);
// {"Error": 0}, the answer to the phone's audio format.
std::vector<std::uint8_t> buildDictionaryReply(std::uint64_t correlationId);
// A time record of elapsed nanoseconds: timescale 1e9, flags valid, epoch 0.
std::vector<std::uint8_t> buildTimeReply(std::uint64_t correlationId, std::int64_t elapsedNanoseconds);
// The host's audio clock rate relative to the phone's: always 48000.0.
std::vector<std::uint8_t> buildSkewReply(std::uint64_t correlationId);

} // namespace capture
