/*
 * Decodes the little-endian record field by field at fixed offsets, after one length check that
 * covers all of the reads. Bytes past the fortieth are ignored.
 */
#include "media/AudioStreamBasicDescription.h"

#include "capture/LittleEndian.h"

#include <cmath>
#include <stdexcept>

namespace media {

AudioStreamBasicDescription parseAudioStreamBasicDescription(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < AudioStreamBasicDescription::kWireSize) {
        throw std::runtime_error("AudioStreamBasicDescription requires 40 bytes");
    }
    AudioStreamBasicDescription description;
    description.sampleRate = capture::readF64Le(bytes, 0);
    // NaN is not <= 0.0, so the comparison alone would let it through; isfinite stops it and the
    // infinities.
    if (!std::isfinite(description.sampleRate) || description.sampleRate <= 0.0) {
        throw std::runtime_error("invalid CoreAudio sample rate");
    }
    // The integer fields are stored as received, so a caller can still meet zero channels or zero
    // bytes per frame.
    description.formatId = capture::readU32Le(bytes, 8);
    description.formatFlags = capture::readU32Le(bytes, 12);
    description.bytesPerPacket = capture::readU32Le(bytes, 16);
    description.framesPerPacket = capture::readU32Le(bytes, 20);
    description.bytesPerFrame = capture::readU32Le(bytes, 24);
    description.channelsPerFrame = capture::readU32Le(bytes, 28);
    description.bitsPerChannel = capture::readU32Le(bytes, 32);
    description.reserved = capture::readU32Le(bytes, 36);
    return description;
}

} // namespace media
