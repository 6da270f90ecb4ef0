#pragma once
// One packet of the screen-capture stream, as cut from the bulk IN byte stream. The body is
// everything after the length word, magic included; fields are addressed by body offset.
#include <cstdint>
#include <span>
#include <vector>

namespace capture {

enum class QuickTimePacketKind : std::uint32_t {
    Ping = 0,
    Sync = 1,
    Asyn = 2,
    Reply = 3,
    Other = 4,
};

struct QuickTimePacket {
    QuickTimePacketKind kind = QuickTimePacketKind::Other;
    std::uint32_t magic = 0;
    std::uint32_t subtype = 0;
    std::uint64_t id = 0;
    std::vector<std::uint8_t> body;
};

// Throws std::runtime_error for a body too short to hold its magic.
QuickTimePacket parseQuickTimePacket(std::span<const std::uint8_t> body);

bool isFeedPacket(const QuickTimePacket& packet);
bool isEatPacket(const QuickTimePacket& packet);

} // namespace capture
