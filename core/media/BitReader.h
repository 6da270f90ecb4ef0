#pragma once
// Reads bits most significant first from a byte buffer (an SPS's RBSP).
#include <cstddef>
#include <cstdint>
#include <span>

namespace media {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool hasBits() const { return position_ < bytes_.size() * 8; }
    // Throws std::runtime_error "truncated SPS" when no bit is left.
    unsigned readBit();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// An unsigned Exp-Golomb code: n leading zeros, a one, then n bits; 2^n - 1 plus those bits.
// Throws "truncated SPS" when the bits run out and "oversized SPS value" above 16 zeros.
std::uint32_t readExpGolomb(BitReader& reader);

} // namespace media
