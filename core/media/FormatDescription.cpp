/*
 * Parses a serialized format description as a strict chunk sequence: mdia first, then asbd for
 * sound, or vdim, codc and extn for video, and nothing after. One CoreMediaChunkReader is passed
 * along and consumed in that order, so a chunk out of place is reported as missing. For H.264 and
 * HEVC the half-filled format then goes to the codec's parameter set extractor. Errors leave as
 * exceptions, so a caller never receives a partial description.
 */
#include "media/FormatDescription.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "media/CoreMediaChunkReader.h"
#include "media/ParameterSetExtraction.h"

#include <stdexcept>

namespace media {

namespace {

using capture::fourCC;

// The next chunk when it exists and has the given code and a fitting length, else a failure
// with the given text.
CoreMediaChunk expectChunk(CoreMediaChunkReader& reader, std::uint32_t code, const char* missing)
{
    // Without this test an absent chunk would surface as next()'s truncated-header error instead
    // of the caller's text. A malformed header still throws the reader's own message.
    if (reader.atEnd()) {
        throw std::runtime_error(missing);
    }
    CoreMediaChunk chunk = reader.next();
    if (chunk.code != code) {
        throw std::runtime_error(missing);
    }
    return chunk;
}

void readVideo(CoreMediaChunkReader& reader, FormatDescription& format)
{
    const CoreMediaChunk dimensions = expectChunk(reader, fourCC("vdim"), "missing video dimensions");
    // Two u32 values are needed; extra bytes after them are accepted, unlike in codc below.
    if (dimensions.data.size() < 8) {
        throw std::runtime_error("missing video dimensions");
    }
    format.width = capture::readU32Le(dimensions.data, 0);
    format.height = capture::readU32Le(dimensions.data, 4);
    const CoreMediaChunk codec = expectChunk(reader, fourCC("codc"), "missing video codec");
    // 8 header bytes plus one u32, which guarantees the four bytes read next.
    if (codec.length != 12) {
        throw std::runtime_error("missing video codec");
    }
    format.codecType = capture::readU32Le(codec.data, 0);
    const CoreMediaChunk extensions = expectChunk(reader, fourCC("extn"), "missing video extensions");
    // The chunk only points into the caller's bytes, so they are copied. The extractors receive
    // nothing but the format, so codecType and extensions must be set before the switch.
    format.extensions.assign(extensions.data.begin(), extensions.data.end());
    switch (format.codec()) {
    case VideoCodec::H264: extractAvcParameterSets(format); break;
    case VideoCodec::Hevc: extractHevcParameterSets(format); break;
    // An unknown codec is not an error: the description is returned with its parameter sets empty
    // and its other decoder fields at their defaults.
    case VideoCodec::Unknown: break;
    }
}

} // namespace

bool FormatDescription::isVideo() const
{
    return mediaType == fourCC("vide");
}

VideoCodec FormatDescription::codec() const
{
    // The paired codes differ in where parameter sets may be carried, not in the codec, so each
    // pair maps to one value.
    switch (codecType) {
    case fourCC("avc1"):
    case fourCC("avc3"): return VideoCodec::H264;
    case fourCC("hvc1"):
    case fourCC("hev1"): return VideoCodec::Hevc;
    default: return VideoCodec::Unknown;
    }
}

FormatDescription parseFormatDescription(std::span<const std::uint8_t> bytes)
{
    FormatDescription format;
    CoreMediaChunkReader reader(bytes);
    if (reader.atEnd()) {
        throw std::runtime_error("invalid CoreMedia media-type chunk");
    }
    const CoreMediaChunk mediaType = reader.next();
    if (mediaType.code != fourCC("mdia") || mediaType.length != 12) {
        throw std::runtime_error("invalid CoreMedia media-type chunk");
    }
    format.mediaType = capture::readU32Le(mediaType.data, 0);
    if (format.mediaType == fourCC("soun")) {
        const CoreMediaChunk description = expectChunk(reader, fourCC("asbd"), "missing asbd audio format");
        format.audioDescription = parseAudioStreamBasicDescription(description.data);
    } else if (format.mediaType == fourCC("vide")) {
        readVideo(reader, format);
    } else {
        throw std::runtime_error("unsupported CoreMedia media type");
    }
    // Catches a repeated or unexpected extra chunk, which would otherwise be dropped silently.
    if (!reader.atEnd()) {
        throw std::runtime_error("trailing bytes in CoreMedia format description");
    }
    return format;
}

} // namespace media
