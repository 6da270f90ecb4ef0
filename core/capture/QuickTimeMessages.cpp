/*
 * Builds outgoing packets as complete byte vectors, length word first. Two header helpers write
 * the common 20-byte prefix for replies and asynchronous packets, and the public builders append
 * their data behind it. The length is fixed when the header is written, so the size given to a
 * helper must equal the number of bytes appended afterwards.
 */
#include "capture/QuickTimeMessages.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "capture/QuickTimeDictionary.h"

namespace capture {

namespace {

constexpr std::size_t kAsynHeaderSize = 20;
constexpr std::size_t kReplyHeaderSize = 20;

// The length counts itself: 4 for the length, 4 for the code, 8 for the id and 4 for a zero word
// make 20. The correlation id is echoed so that the reply can be matched to its request.
std::vector<std::uint8_t> replyHeader(std::uint64_t correlationId, std::size_t dataSize)
{
    std::vector<std::uint8_t> packet;
    packet.reserve(kReplyHeaderSize + dataSize);
    appendU32Le(packet, static_cast<std::uint32_t>(kReplyHeaderSize + dataSize));
    appendU32Le(packet, fourCC("rply"));
    appendU64Le(packet, correlationId);
    appendU32Le(packet, 0);
    return packet;
}

// The subtype comes after the id, which puts it at offset 12 once the length word is removed,
// where parseQuickTimePacket reads it.
std::vector<std::uint8_t> asynHeader(std::uint32_t subtype, std::uint64_t id, std::size_t payloadSize)
{
    std::vector<std::uint8_t> packet;
    packet.reserve(kAsynHeaderSize + payloadSize);
    appendU32Le(packet, static_cast<std::uint32_t>(kAsynHeaderSize + payloadSize));
    appendU32Le(packet, fourCC("asyn"));
    appendU64Le(packet, id);
    appendU32Le(packet, subtype);
    return packet;
}

} // namespace

std::vector<std::uint8_t> buildPingPacket()
{
    std::vector<std::uint8_t> packet;
    packet.reserve(16);
    appendU32Le(packet, 16);
    appendU32Le(packet, fourCC("ping"));
    appendU32Le(packet, 0);
    appendU32Le(packet, 1);
    return packet;
}

std::vector<std::uint8_t> buildAsynPacket(std::uint32_t subtype, std::uint64_t id)
{
    return asynHeader(subtype, id, 0);
}

std::vector<std::uint8_t> buildAsynPacketWithPayload(std::uint32_t subtype, std::uint64_t id,
                                                     std::vector<std::uint8_t>&& payload)
{
    std::vector<std::uint8_t> packet = asynHeader(subtype, id, payload.size());
    packet.insert(packet.end(), payload.begin(), payload.end());
    // The payload was copied into the packet; clearing it leaves the caller's vector empty.
    payload.clear();
    return packet;
}

std::vector<std::uint8_t> buildNeedPacket(std::uint64_t deviceVideoClock)
{
    return asynHeader(fourCC("need"), deviceVideoClock, 0);
}

std::vector<std::uint8_t> buildEmptyReply(std::uint64_t correlationId)
{
    std::vector<std::uint8_t> packet = replyHeader(correlationId, 4);
    appendU32Le(packet, 0);
    return packet;
}

std::vector<std::uint8_t> buildClockReply(std::uint64_t correlationId, std::uint64_t clock)
{
    std::vector<std::uint8_t> packet = replyHeader(correlationId, 8);
    appendU64Le(packet, clock);
    return packet;
}

std::vector<std::uint8_t> buildDictionaryReply(std::uint64_t correlationId)
{
    std::vector<DictionaryEntry> entries;
    entries.push_back({"Error", buildNumberValue(std::uint32_t{0})});
    // The dictionary is serialized first because the reply header needs its size: 42 bytes here,
    // for a packet of 62.
    const std::vector<std::uint8_t> dictionary = serializeDictionary(std::move(entries));
    std::vector<std::uint8_t> packet = replyHeader(correlationId, dictionary.size());
    packet.insert(packet.end(), dictionary.begin(), dictionary.end());
    return packet;
}

std::vector<std::uint8_t> buildTimeReply(std::uint64_t correlationId, std::int64_t elapsedNanoseconds)
{
    constexpr std::uint32_t kNanosecondsPerSecond = 1000000000;
    constexpr std::uint32_t kTimeValid = 1;
    // The 24 bytes are value 8, timescale 4, flags 4 and epoch 8. An elapsed time of 1.5 s is sent
    // as 1500000000 over a timescale of 1000000000.
    std::vector<std::uint8_t> packet = replyHeader(correlationId, 24);
    appendU64Le(packet, static_cast<std::uint64_t>(elapsedNanoseconds));
    appendU32Le(packet, kNanosecondsPerSecond);
    appendU32Le(packet, kTimeValid);
    appendU64Le(packet, 0);
    return packet;
}

std::vector<std::uint8_t> buildSkewReply(std::uint64_t correlationId)
{
    std::vector<std::uint8_t> packet = replyHeader(correlationId, 8);
    appendF64Le(packet, 48000.0);
    return packet;
}

} // namespace capture
