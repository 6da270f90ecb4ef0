#pragma once
// Walks a sequence of CoreMedia chunks (u32 length counting itself, code, data), checking
// every header against the bytes that are left.
#include <cstdint>
#include <span>

namespace media {

struct CoreMediaChunk {
    std::uint32_t length = 0;
    std::uint32_t code = 0;
    std::span<const std::uint8_t> data;
};

class CoreMediaChunkReader {
public:
    explicit CoreMediaChunkReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return offset_ >= bytes_.size(); }
    // Throws std::runtime_error for a truncated header or a length that does not fit.
    CoreMediaChunk next();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace media
