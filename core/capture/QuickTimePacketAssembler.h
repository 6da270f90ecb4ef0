#pragma once
// Cuts the bulk IN byte stream into packets. Whole packets at the front of a read are parsed
// in place; only a packet that straddles reads is copied into the carry.
#include "capture/QuickTimePacket.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace capture {

constexpr std::uint32_t kMinimumQuickTimePacketLength = 8;
constexpr std::uint32_t kMaximumQuickTimePacketLength = 0x4000000;

class QuickTimePacketAssembler {
public:
    // The packets these bytes complete, in stream order. A length word outside 8..64 MiB empties
    // the carry and throws std::runtime_error; packets completed earlier in the call are dropped.
    std::vector<QuickTimePacket> push(std::span<const std::uint8_t> bytes);
    void clear() noexcept;
    std::size_t carriedBytes() const noexcept { return carry_.size(); }

private:
    std::uint32_t checkedLength(std::span<const std::uint8_t> lengthWord);

    std::vector<std::uint8_t> carry_;
};

} // namespace capture
