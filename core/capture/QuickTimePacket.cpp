/*
 * Classifies a received packet body by its first four bytes and extracts the id and subtype where
 * that kind carries them. The body is copied, so the packet does not depend on the receive buffer.
 */
#include "capture/QuickTimePacket.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"

#include <stdexcept>

namespace capture {

namespace {

QuickTimePacketKind kindOfMagic(std::uint32_t magic)
{
    switch (magic) {
    case fourCC("ping"): return QuickTimePacketKind::Ping;
    case fourCC("sync"): return QuickTimePacketKind::Sync;
    case fourCC("asyn"): return QuickTimePacketKind::Asyn;
    case fourCC("rply"): return QuickTimePacketKind::Reply;
    default: return QuickTimePacketKind::Other;
    }
}

} // namespace

QuickTimePacket parseQuickTimePacket(std::span<const std::uint8_t> body)
{
    if (body.size() < 4) {
        throw std::runtime_error("QuickTime packet payload is shorter than its magic");
    }
    QuickTimePacket packet;
    packet.magic = readU32Le(body, 0);
    packet.kind = kindOfMagic(packet.magic);
    packet.body.assign(body.begin(), body.end());
    const bool carriesSubtype =
        packet.kind == QuickTimePacketKind::Sync || packet.kind == QuickTimePacketKind::Asyn;
    // A body too short for its fields does not throw; id and subtype stay 0. The subtype ends at
    // byte 16, while a reply needs only 12 bytes for its id.
    if (carriesSubtype && body.size() >= 16) {
        packet.id = readU64Le(body, 4);
        packet.subtype = readU32Le(body, 12);
    } else if (packet.kind == QuickTimePacketKind::Reply && body.size() >= 12) {
        packet.id = readU64Le(body, 4);
    }
    return packet;
}

// Tests the kind and subtype only. The rest of the envelope, such as the sample buffer length, is
// checked by parseMediaEnvelope.
bool isFeedPacket(const QuickTimePacket& packet)
{
    return packet.kind == QuickTimePacketKind::Asyn && packet.subtype == fourCC("feed");
}

bool isEatPacket(const QuickTimePacket& packet)
{
    return packet.kind == QuickTimePacketKind::Asyn && packet.subtype == fourCC("eat!");
}

} // namespace capture
