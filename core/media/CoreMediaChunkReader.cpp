/*
 * Cuts the next chunk off the unread bytes; the offset moves only after both header checks pass,
 * so a throw leaves the reader where it was.
 */
#include "media/CoreMediaChunkReader.h"

#include "capture/LittleEndian.h"

#include <stdexcept>

namespace media {

CoreMediaChunk CoreMediaChunkReader::next()
{
    const std::size_t left = bytes_.size() - offset_;
    if (left < 8) {
        throw std::runtime_error("truncated CoreMedia chunk header");
    }
    const std::uint32_t length = capture::readU32Le(bytes_, offset_);
    // Exactly 8 is a chunk with empty data; anything less would make length - 8 wrap around.
    if (length < 8 || length > left) {
        throw std::runtime_error("invalid CoreMedia chunk length");
    }
    CoreMediaChunk chunk{length, capture::readU32Le(bytes_, offset_ + 4),
                         bytes_.subspan(offset_ + 8, length - 8)};
    offset_ += length;
    return chunk;
}

} // namespace media
