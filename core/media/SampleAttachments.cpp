/*
 * Walks a run of serialized CoreMedia attachment chunks and pulls out the orientation number. The
 * data of a key/value chunk goes to a helper that expects two nested chunks back to back, key then
 * value, and yields a number only when both have the expected shape. Entries of another shape are
 * passed over, while a broken nested header throws.
 */
#include "media/SampleAttachments.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "media/CoreMediaChunkReader.h"

#include <stdexcept>

namespace media {

namespace {

constexpr std::uint16_t kOrientationAttachmentIndex = 29;
constexpr std::uint8_t kNumberTypeSInt32 = 3;
constexpr std::uint32_t kOrientationCount = 8;

// The length of the chunk at the front of an entry's data, checked against the data.
std::uint32_t checkedInnerLength(std::span<const std::uint8_t> data)
{
    if (data.size() < 8) {
        throw std::runtime_error("truncated CoreMedia chunk header");
    }
    const std::uint32_t length = capture::readU32Le(data, 0);
    // The length counts its own 8-byte header, so 8 means an empty chunk, and the upper bound
    // keeps the caller's subspan inside the data.
    if (length < 8 || length > data.size()) {
        throw std::runtime_error("invalid CoreMedia chunk length");
    }
    return length;
}

std::optional<std::uint32_t> orientationOfEntry(std::span<const std::uint8_t> entry)
{
    const std::uint32_t keyLength = checkedInnerLength(entry);
    // 8 header bytes and a 16-bit index make 10; testing the length first keeps the read at offset
    // 8 inside the key chunk.
    const bool isOrientationKey = keyLength == 10 && capture::readU32Le(entry, 4) == capture::fourCC("idxk") &&
                                  capture::readU16Le(entry, 8) == kOrientationAttachmentIndex;
    if (!isOrientationKey) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> value = entry.subspan(keyLength);
    const std::uint32_t valueLength = checkedInnerLength(value);
    // 8 header bytes, one type byte and a 32-bit number make 13, with nothing allowed after them.
    if (valueLength != value.size() || valueLength != 13 ||
        capture::readU32Le(value, 4) != capture::fourCC("nmbv") || value[8] != kNumberTypeSInt32) {
        return std::nullopt;
    }
    const std::uint32_t orientation = capture::readU32Le(value, 9);
    if (orientation >= kOrientationCount) {
        return std::nullopt;
    }
    return orientation;
}

} // namespace

std::optional<std::uint32_t> parseSampleAttachments(std::span<const std::uint8_t> bytes)
{
    std::optional<std::uint32_t> orientation;
    CoreMediaChunkReader reader(bytes);
    while (!reader.atEnd()) {
        const CoreMediaChunk chunk = reader.next();
        if (chunk.code != capture::fourCC("keyv")) {
            continue;
        }
        if (const std::optional<std::uint32_t> found = orientationOfEntry(chunk.data)) {
            // A later orientation entry replaces an earlier one.
            orientation = found;
        }
    }
    return orientation;
}

} // namespace media
