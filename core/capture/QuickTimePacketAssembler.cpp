/*
 * Reassembles packets from reads that may begin or end anywhere. A packet opens with a
 * little-endian length word that counts its own four bytes, and checkedLength vets that word
 * before it is used to slice or copy. A partial packet waits in carry_ from one push to the next,
 * so clear has to come before the bytes of an unrelated stream.
 */
#include "capture/QuickTimePacketAssembler.h"

#include "capture/LittleEndian.h"

#include <algorithm>
#include <stdexcept>

namespace capture {

std::uint32_t QuickTimePacketAssembler::checkedLength(std::span<const std::uint8_t> lengthWord)
{
    const std::uint32_t length = readU32Le(lengthWord, 0);
    if (length < kMinimumQuickTimePacketLength || length > kMaximumQuickTimePacketLength) {
        carry_.clear();
        carry_.shrink_to_fit();
        throw std::runtime_error("invalid QuickTime USB packet length");
    }
    return length;
}

std::vector<QuickTimePacket> QuickTimePacketAssembler::push(std::span<const std::uint8_t> bytes)
{
    std::vector<QuickTimePacket> packets;
    while (!bytes.empty()) {
        // An empty carry means bytes starts on a packet boundary. With 10 bytes and a length of 16
        // the code below carries 4, then the other 6, and returns.
        if (carry_.empty() && bytes.size() >= 4) {
            const std::uint32_t length = checkedLength(bytes);
            if (bytes.size() >= length) {
                packets.push_back(parseQuickTimePacket(bytes.subspan(4, length - 4)));
                bytes = bytes.subspan(length);
                continue;
            }
        }
        if (carry_.size() < 4) {
            const std::size_t take = std::min(bytes.size(), 4 - carry_.size());
            carry_.insert(carry_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (carry_.size() < 4) {
                return packets;
            }
        }
        const std::uint32_t length = checkedLength(carry_);
        // The carry holds at least 4 bytes here and never more than length, so the subtraction
        // cannot wrap.
        const std::size_t take = std::min<std::size_t>(bytes.size(), length - carry_.size());
        carry_.insert(carry_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (carry_.size() < length) {
            return packets;
        }
        packets.push_back(parseQuickTimePacket(std::span(carry_).subspan(4)));
        carry_.clear();
    }
    return packets;
}

void QuickTimePacketAssembler::clear() noexcept
{
    carry_.clear();
}

} // namespace capture
